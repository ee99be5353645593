// Brings a channel from its own rate to the working rate of 8000 Hz: a
// windowed-sinc interpolator (Kaiser window, about 52 dB of stopband) whose
// output sample m lies exactly at input time m * rate / 8000, kept in
// integers so that it never drifts. The passband holds the tones (up to
// 1.3 kHz) flat; everything from 6.7 kHz up, which would fold onto them, is
// stopped. At 8000 Hz the samples pass through unchanged.
#ifndef QUORVEL_RECEIVER_RESAMPLER_H
#define QUORVEL_RECEIVER_RESAMPLER_H

#include <cstdint>

#include "receiver/tuning.h"

namespace quorvel {
namespace receiver {

// The filter for one input rate, shared by all channels of a stream.
struct ResamplerKernel {
    uint32_t inputRate;
    uint32_t halfTaps;  // taps on each side of the output instant
    uint32_t phases;    // rows of the table: fractional positions between inputs
    uint32_t phaseDivisor;  // input rate * position remainder / divisor = row (exact when phases divides)
    float* table;       // phases rows of 2 * halfTaps taps; null when the rate is 8000
};

// CopyResamplerState copies it member by member: a new member goes there
// too.
struct ResamplerState {
    float* history;          // ResamplerHistoryCapacity samples
    uint32_t historyCount;
    int64_t historyStart;    // input index of history[0]; negative indices are the silence before the stream
    uint64_t nextOutput;     // working index of the next output sample
    // Where it lies in the input, kept by additions: nextOutput * rate / 8000
    // is base + remainder / phases where each phase is exact, else base +
    // remainder / 8000.
    int64_t base;
    uint32_t remainder;
};

// The kernel for `inputRate` (8000 ... 96000). False when memory runs out.
bool CreateResamplerKernel(ResamplerKernel& kernel, uint32_t inputRate);
void DestroyResamplerKernel(ResamplerKernel& kernel);

bool CreateResamplerState(ResamplerState& state, const ResamplerKernel& kernel);
void DestroyResamplerState(ResamplerState& state);
// Makes `to` (made with the same kernel) hold what `from` holds.
void CopyResamplerState(ResamplerState& to, const ResamplerState& from, const ResamplerKernel& kernel);

// The largest number of input samples one call of Resample takes.
uint32_t ResamplerChunk(const ResamplerKernel& kernel);

// Takes `count` input samples (at most ResamplerChunk) and writes every
// output sample that they complete to `output`, which has room for
// count * 8000 / inputRate + 2 samples. Returns how many were written.
uint32_t Resample(const ResamplerKernel& kernel, ResamplerState& state, const float* input, uint32_t count,
                  float* output);

// Resample in two halves, for a caller that makes the input samples where
// they are kept, without a copy: where the next input samples go (at most
// ResamplerChunk of them; at 8000 Hz that is `output` itself), and then
// Resample's work on the `count` written there.
float* ResamplerInput(const ResamplerKernel& kernel, ResamplerState& state, float* output);
uint32_t ResampleInput(const ResamplerKernel& kernel, ResamplerState& state, uint32_t count, float* output);

}  // namespace receiver
}  // namespace quorvel

#endif
