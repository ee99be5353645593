// The least work the format itself imposes, measured beside the library.
#ifndef QUORVEL_BENCH_FLOORS_H
#define QUORVEL_BENCH_FLOORS_H

#include <cstdint>
#include <string>

namespace quorvel_bench {

// Encoding: one sine evaluation per sample, the samples stored as 16-bit
// values, and the same number of bytes written to `path`.
void EncodeFloor(uint32_t bitCount, const std::string& path);

// Decoding: the file at `path` read whole, and one pass of two Goertzel
// filters over every sample. Returns the count of slots where the mark won.
uint32_t DecodeFloor(const std::string& path);

}  // namespace quorvel_bench

#endif
