/*
 * Does the bare arithmetic and file transfer of an encode and a decode in plain loops. The two
 * functions share no state and are no round trip: EncodeFloor writes one constant tone after 44
 * zero bytes, while DecodeFloor skips the first 44 bytes and takes the rest as 16-bit samples. A
 * failed open or a short read or write aborts, so it yields no timing.
 */
#include "bench/floors.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quorvel_bench {

void EncodeFloor(uint32_t bitCount, const std::string& path) {
    // One sine per sample, its argument kept within one turn, as any tone
    // generator must; no slots, no choice of tone.
    const std::size_t count = std::size_t{bitCount} * 160;
    std::unique_ptr<int16_t[]> samples(new int16_t[count]);
    // The factor is 2 pi / 8000, so this is 1200 Hz at 8000 samples a second, about 0.942 radians.
    // Being under one turn, it needs only a single subtraction to bring the phase back.
    const double step = 1200.0 * 0.0007853981633974483;
    double phase = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(std::sin(phase) * 20000.0);
        phase += step;
        if (phase > 6.283185307179586) phase -= 6.283185307179586;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    const unsigned char header[44] = {};
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) std::abort();
    if (std::fwrite(samples.get(), 2, count, file) != count) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

uint32_t DecodeFloor(const std::string& path) {
    // The whole file in one read, then both filters over every sample.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) std::abort();
    std::fseek(file, 0, SEEK_END);
    const auto size = static_cast<std::size_t>(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
    if (std::fread(bytes.get(), 1, size, file) != size) std::abort();
    std::fclose(file);

    const std::size_t count = (size - 44) / 2;
    // 2 cos(2 pi f / 8000) for f = 600 (c1) and f = 1200 (c2).
    const double c1 = 1.7820130483767358, c2 = 1.1755705045849463;
    uint32_t marks = 0;
    for (std::size_t slot = 0; slot + 160 <= count; slot += 160) {
        double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
        for (std::size_t i = slot; i < slot + 160; ++i) {
            int16_t sample;
            std::memcpy(&sample, bytes.get() + 44 + 2 * i, 2);
            const double x = sample * (1.0 / 32768.0);
            const double a0 = a1 * c1 + x - a2;
            a2 = a1;
            a1 = a0;
            const double b0 = b1 * c2 + x - b2;
            b2 = b1;
            b1 = b0;
        }
        const double pa = a2 * a2 + a1 * a1 - a2 * a1 * c1;
        const double pb = b2 * b2 + b1 * b1 - b2 * b1 * c2;
        // A tie, such as a silent slot, does not count as a mark.
        marks += pb > pa ? 1 : 0;
    }
    return marks;
}

}  // namespace quorvel_bench
