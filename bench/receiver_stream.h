// A recording for the receiver's benchmarks: 10 s periods, each with one
// 34-byte message at the given rate and channel count, then silence, with
// faint noise throughout; 16-bit interleaved samples.
#ifndef QUORVEL_BENCH_RECEIVER_STREAM_H
#define QUORVEL_BENCH_RECEIVER_STREAM_H

#include <cstdint>
#include <vector>

namespace quorvel_bench {

constexpr double PeriodSeconds = 10.0;

std::vector<int16_t> RecordingPeriod(uint32_t sampleRate, uint32_t channels);

}  // namespace quorvel_bench

#endif
