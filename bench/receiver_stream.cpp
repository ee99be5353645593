#include "bench/receiver_stream.h"

#include <cmath>
#include <cstring>
#include <random>

namespace quorvel_bench {

std::vector<int16_t> RecordingPeriod(uint32_t sampleRate, uint32_t channels) {
    const char text[] = "Thirty-two bytes, sent as sound!";
    std::vector<int> bits;
    const auto push = [&bits](unsigned byte) {
        for (int b = 7; b >= 0; --b) bits.push_back((byte >> b) & 1u);
    };
    push(0x02);
    for (std::size_t i = 0; i < std::strlen(text); ++i) push(static_cast<unsigned char>(text[i]));
    push(0x03);
    const auto frames = static_cast<std::size_t>(PeriodSeconds * sampleRate);
    const auto lead = static_cast<std::size_t>(sampleRate);
    std::vector<int16_t> samples(frames * channels);
    std::mt19937 noise(1);
    for (std::size_t n = 0; n < frames; ++n) {
        double x = static_cast<double>(noise() % 201) - 100.0;  // about -50 dBFS
        if (n >= lead) {
            // Slot k from phase zero, 20 ms a bit, 1200 Hz a 1 and 600 Hz a 0.
            const double t = static_cast<double>(n - lead) / sampleRate;
            const auto slot = static_cast<std::size_t>(t * 50.0);
            if (slot < bits.size()) {
                const double frequency = bits[slot] != 0 ? 1200.0 : 600.0;
                x += 20000.0 * std::sin(6.283185307179586 * frequency * (t - static_cast<double>(slot) / 50.0));
            }
        }
        for (uint32_t c = 0; c < channels; ++c) samples[n * channels + c] = static_cast<int16_t>(x);
    }
    return samples;
}

}  // namespace quorvel_bench
