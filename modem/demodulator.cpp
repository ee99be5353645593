/*
 * Turns samples into bits by comparing the power of two tones in each 160-sample slot, then packs
 * the bits into bytes. DemodulateBits and CountWeakSlots both measure a slot through
 * MeasureTonePair, so a weak slot is judged on the same powers that decide its bit. Blocks handed
 * out belong to the caller, who gives them back through ReleaseBlock.
 */
#include "modem/demodulator.h"

#include <cmath>

#include "platform/heap.h"

namespace quorvel {

void MeasureTonePair(const int16_t* samples, uint32_t start, uint32_t n, double sampleRate, double f1,
                     double f2, double& p1, double& p2) {
    // The order of every operation below is part of the format's arithmetic.
    const double size = static_cast<double>(n);
    const double inverse = 1.0 / sampleRate;
    // Each tone is rounded to the nearest whole number of cycles in the slot: with n = 160 at 8000
    // samples per second, 600 Hz gives bin 12 and 1200 Hz bin 24.
    const double bin1 = std::floor((size * f1) * inverse + 0.5);
    const double bin2 = std::floor((size * f2) * inverse + 0.5);
    const double c1 = std::cos((bin1 * FullTurn) / size) * 2.0;
    const double c2 = std::cos((bin2 * FullTurn) / size) * 2.0;

    double s1a = 0.0, s2a = 0.0;  // previous and second-previous output, tone 1
    double s1b = 0.0, s2b = 0.0;  // the same for tone 2
    const int16_t* slot = samples + start;
    for (uint32_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(slot[i]) * (1.0 / 32768.0);
        const double s0a = ((s1a * c1) + x) - s2a;
        s2a = s1a;
        s1a = s0a;
        const double s0b = ((s1b * c2) + x) - s2b;
        s2b = s1b;
        s1b = s0b;
    }
    // The power follows from the last two filter outputs alone, so no sine or complex value is
    // needed.
    p1 = ((s2a * s2a) + (s1a * s1a)) - ((s2a * s1a) * c1);
    p2 = ((s2b * s2b) + (s1b * s1b)) - ((s2b * s1b) * c2);
}

void DemodulateBits(const int16_t* samples, uint32_t count, BitArray& bits) {
    bits = BitArray{nullptr, 0};
    const uint32_t slots = count / SamplesPerBit;
    auto* values = static_cast<int32_t*>(AllocateBlock(std::size_t{slots} * sizeof(int32_t)));
    if (values == nullptr) return;
    for (uint32_t j = 0; j < slots; ++j) {
        double space = 0.0, mark = 0.0;
        MeasureTonePair(samples, SamplesPerBit * j, SamplesPerBit, static_cast<double>(SampleRate),
                        SpaceFrequency, MarkFrequency, space, mark);
        // A tie, silence included, reads as 0.
        values[j] = mark > space ? 1 : 0;
    }
    bits = BitArray{values, slots};
}

uint32_t CountWeakSlots(const int16_t* samples, uint32_t firstSlot, uint32_t slots) {
    uint32_t weak = 0;
    // Comparing the difference keeps the count right even where firstSlot + slots would wrap.
    for (uint32_t j = firstSlot; j - firstSlot < slots; ++j) {
        double space = 0.0, mark = 0.0;
        MeasureTonePair(samples, SamplesPerBit * j, SamplesPerBit, static_cast<double>(SampleRate),
                        SpaceFrequency, MarkFrequency, space, mark);
        const double stronger = mark > space ? mark : space;
        const double weaker = mark > space ? space : mark;
        // The negation makes silence, 0 against 0, count as weak.
        if (!(stronger > ClearDecisionRatio * weaker)) ++weak;
    }
    return weak;
}

void PackBits(const int32_t* bits, uint32_t bitCount, uint8_t*& bytes, uint32_t& byteCount) {
    bytes = nullptr;
    byteCount = 0;
    const uint32_t count = bitCount / 8;
    auto* packed = static_cast<uint8_t*>(AllocateBlock(count));
    if (packed == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned byte = 0;
        // Bits 0, 0, 0, 0, 0, 0, 1, 0 give 2, the FrameStart byte.
        for (uint32_t j = 0; j < 8; ++j) byte = (byte << 1) | (bits[8 * i + j] != 0 ? 1u : 0u);
        packed[i] = static_cast<uint8_t>(byte);
    }
    bytes = packed;
    byteCount = count;
}

}  // namespace quorvel
