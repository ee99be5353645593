// From frame bytes to tone bursts.
#ifndef QUORVEL_MODEM_MODULATOR_H
#define QUORVEL_MODEM_MODULATOR_H

#include <cstdint>

#include "modem/signal_format.h"

namespace quorvel {

// Fills `bits` with 8 x count bits, each byte most significant bit first.
// When memory runs out, or 8 x count does not fit a count, `bits` is empty
// (no block, count 0).
void ExpandBits(const uint8_t* bytes, uint32_t count, BitArray& bits);

// Fills `samples` with 160 samples per bit: 1200 Hz for a non-zero bit,
// 600 Hz for a zero bit, each slot starting at phase 0. When memory runs out,
// or 160 x bitCount does not fit a count, `samples` is empty.
void GenerateTones(const int32_t* bits, uint32_t bitCount, SampleBuffer& samples);

// The same samples into the caller's `samples`, which holds 160 x bitCount
// of them.
void GenerateTonesInto(const int32_t* bits, uint32_t bitCount, int16_t* samples);

}  // namespace quorvel

#endif
