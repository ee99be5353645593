// From tone bursts back to bytes.
//
// The demodulator does no synchronisation: slot j is always samples
// 160j ... 160j + 159 of the buffer and byte i always bits 8i ... 8i + 7, so it
// decodes signals whose first slot starts at the first sample.
#ifndef QUORVEL_MODEM_DEMODULATOR_H
#define QUORVEL_MODEM_DEMODULATOR_H

#include <cstdint>

#include "modem/signal_format.h"

namespace quorvel {

// Goertzel powers at f1 and f2 over samples[start] ... samples[start + n - 1],
// both filters run in one pass; samples are scaled by 1/32768.
void MeasureTonePair(const int16_t* samples, uint32_t start, uint32_t n, double sampleRate, double f1,
                     double f2, double& p1, double& p2);

// One bit per whole 160-sample slot: 1 when the 1200 Hz power is strictly
// greater than the 600 Hz power. Trailing samples are not looked at. When
// memory runs out, or there is no whole slot, `bits` is empty.
void DemodulateBits(const int16_t* samples, uint32_t count, BitArray& bits);

// A slot's decision is weak when the stronger tone's power is not more than
// ClearDecisionRatio times the weaker's (6 dB): noise and silence give such
// slots, a clean burst never does.
constexpr double ClearDecisionRatio = 4.0;

// How many of the `slots` slots from slot `firstSlot` on were decided weakly;
// the caller makes sure that they lie within the samples.
uint32_t CountWeakSlots(const int16_t* samples, uint32_t firstSlot, uint32_t slots);

// Packs bits into floor(bitCount / 8) bytes, most significant bit first;
// trailing bits are dropped. When memory runs out, or there is no whole byte,
// `bytes` is null and `byteCount` 0.
void PackBits(const int32_t* bits, uint32_t bitCount, uint8_t*& bytes, uint32_t& byteCount);

}  // namespace quorvel

#endif
