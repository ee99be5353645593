#include "bench/floors.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quorvel_bench {

void EncodeFloor(uint32_t bitCount, const std::string& path) {
    const std::size_t count = std::size_t{bitCount} * 160;
    std::vector<int16_t> samples(count);
    const double step = 1200.0 * 0.0007853981633974483;
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(std::sin(static_cast<double>(i % 160) * step) * 20000.0);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    const unsigned char header[44] = {};
    std::fwrite(header, 1, sizeof header, file);
    std::fwrite(samples.data(), 2, count, file);
    std::fclose(file);
}

uint32_t DecodeFloor(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) std::abort();
    std::vector<unsigned char> bytes;
    unsigned char block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);

    const std::size_t count = (bytes.size() - 44) / 2;
    const int16_t* samples = reinterpret_cast<const int16_t*>(bytes.data() + 44);
    const double c1 = 1.7820130483767358, c2 = 1.1755705045849463;
    uint32_t marks = 0;
    for (std::size_t slot = 0; slot + 160 <= count; slot += 160) {
        double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
        for (std::size_t i = slot; i < slot + 160; ++i) {
            const double x = samples[i] * (1.0 / 32768.0);
            const double a0 = a1 * c1 + x - a2;
            a2 = a1;
            a1 = a0;
            const double b0 = b1 * c2 + x - b2;
            b2 = b1;
            b1 = b0;
        }
        const double pa = a2 * a2 + a1 * a1 - a2 * a1 * c1;
        const double pb = b2 * b2 + b1 * b1 - b2 * b1 * c2;
        marks += pb > pa ? 1 : 0;
    }
    return marks;
}

}  // namespace quorvel_bench
