// A recording for the receiver's benchmarks: 10 s periods, each with one
// 34-byte message at the given rate and channel count, then silence, with
// faint noise throughout; 16-bit interleaved samples. And the receiver run
// over them, as both the throughput and the peak-memory benchmarks run it.
#ifndef QUORVEL_BENCH_RECEIVER_STREAM_H
#define QUORVEL_BENCH_RECEIVER_STREAM_H

#include <cstdint>
#include <vector>

namespace quorvel_bench {

constexpr double PeriodSeconds = 10.0;

std::vector<int16_t> RecordingPeriod(uint32_t sampleRate, uint32_t channels);

// `frames` frames of faint noise with `text` framed and sent from frame
// `lead` on: RecordingPeriod is one of these. The frame's last slot ends at
// lead + 8 x (bytes + 2) x sampleRate / 50.
std::vector<int16_t> MessageRecording(const char* text, uint32_t sampleRate, uint32_t channels, std::size_t lead,
                                      std::size_t frames);

// Pushes `period` (made by RecordingPeriod for the same rate and channels)
// `periods` times through one receiver, in blocks of 4096 frames, taking
// each message as it comes, and flushes at the end. Returns the messages
// found, or -1 when no receiver could be made.
long ReceivePeriods(const std::vector<int16_t>& period, uint32_t sampleRate, uint32_t channels, long periods);

}  // namespace quorvel_bench

#endif
