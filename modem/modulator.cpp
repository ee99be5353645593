#include "modem/modulator.h"

#include <cmath>

#include "platform/heap.h"

namespace quorvel {
namespace {

// One slot of one tone: sin(phase) x 20000 truncated toward zero, the phase
// advancing by a fixed step and wrapped once past a full turn.
void GenerateSlot(double frequency, int16_t* slot) {
    const double step = frequency * PhaseStepFactor;
    double phase = 0.0;
    for (uint32_t i = 0; i < SamplesPerBit; ++i) {
        double value = std::sin(phase) * ToneAmplitude;
        // Clamping the double keeps the conversion defined; for the tones of
        // this format it never acts.
        if (value < -32768.0) value = -32768.0;
        if (value > 32767.0) value = 32767.0;
        slot[i] = static_cast<int16_t>(value);
        phase = phase + step;
        if (phase > FullTurn) phase = phase - FullTurn;
    }
}

}  // namespace

void ExpandBits(const uint8_t* bytes, uint32_t count, BitArray& bits) {
    bits = BitArray{nullptr, 0};
    if (count > UINT32_MAX / 8) return;
    const uint32_t bitCount = 8 * count;
    if (std::size_t{bitCount} > SIZE_MAX / sizeof(int32_t)) return;
    auto* values = static_cast<int32_t*>(AllocateBlock(std::size_t{bitCount} * sizeof(int32_t)));
    if (values == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = 0; j < 8; ++j) values[8 * i + j] = (bytes[i] >> (7 - j)) & 1;
    }
    bits = BitArray{values, bitCount};
}

void GenerateTones(const int32_t* bits, uint32_t bitCount, SampleBuffer& samples) {
    samples = SampleBuffer{nullptr, 0};
    if (bitCount > UINT32_MAX / SamplesPerBit) return;
    const uint32_t sampleCount = SamplesPerBit * bitCount;
    if (std::size_t{sampleCount} > SIZE_MAX / sizeof(int16_t)) return;
    auto* values = static_cast<int16_t*>(AllocateBlock(std::size_t{sampleCount} * sizeof(int16_t)));
    if (values == nullptr) return;
    GenerateTonesInto(bits, bitCount, values);
    samples = SampleBuffer{values, sampleCount};
}

void GenerateTonesInto(const int32_t* bits, uint32_t bitCount, int16_t* samples) {
    for (uint32_t i = 0; i < bitCount; ++i) {
        GenerateSlot(bits[i] != 0 ? MarkFrequency : SpaceFrequency, samples + std::size_t{SamplesPerBit} * i);
    }
}

}  // namespace quorvel
