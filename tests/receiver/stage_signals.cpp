/*
 * Builds test input for single stages: a zero-padded ring filled from index 0, and a sine starting
 * at phase zero.
 */
#include "tests/receiver/stage_signals.h"

#include <cmath>

namespace quorvel_receiver_test {

StageRing RingOf(const Samples& samples) {
    StageRing r;
    r.values.assign(quorvel::receiver::RingSamples, 0.0f);
    for (std::size_t i = 0; i < samples.size() && i < r.values.size(); ++i) r.values[i] = samples[i];
    // Points into the vector's own buffer: moving the StageRing keeps it valid, while a copy would
    // still point at the original's.
    r.ring.values = r.values.data();
    r.ring.end = samples.size() < r.values.size() ? samples.size() : r.values.size();
    return r;
}

Samples Sine(uint32_t rate, double seconds, double frequency, double amplitude) {
    Samples out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < out.size(); ++n) {
        out[n] = static_cast<float>(amplitude * std::sin(quorvel::receiver::TwoPi * frequency * static_cast<double>(n) / rate));
    }
    return out;
}

}  // namespace quorvel_receiver_test
