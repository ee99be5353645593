// Small fixtures for the receiver's stages on their own: a working ring
// holding a signal, and the tones alone.
#ifndef QUORVEL_TESTS_RECEIVER_STAGE_SIGNALS_H
#define QUORVEL_TESTS_RECEIVER_STAGE_SIGNALS_H

#include <cstdint>
#include <vector>

#include "receiver/working_signal.h"
#include "tests/receiver/recordings.h"

namespace quorvel_receiver_test {

// A ring that holds `samples` from working index 0 on (at most the ring's
// size), as the channel would have written them.
struct StageRing {
    std::vector<float> values;
    quorvel::receiver::SampleRing ring;
};
StageRing RingOf(const Samples& samples);

// `seconds` of a sine of `frequency` at `rate`, peak `amplitude`.
Samples Sine(uint32_t rate, double seconds, double frequency, double amplitude);

}  // namespace quorvel_receiver_test

#endif
