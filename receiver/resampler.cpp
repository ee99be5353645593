#include "receiver/resampler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/heap.h"
#include "receiver/portable_math.h"
#include "receiver/working_signal.h"

namespace quorvel {
namespace receiver {
namespace {


uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b) {
    while (b != 0) {
        const uint32_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

// The modified Bessel function of order zero, by its power series.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double quarter = x * x / 4.0;
    for (int k = 1; k < 64; ++k) {
        term = term * quarter / (static_cast<double>(k) * static_cast<double>(k));
        sum = sum + term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// The taps' dot product as eight running sums in a fixed order, lane by
// lane: the same bits on every processor, whether or not it has vector
// lanes. The width is a multiple of 8.
#if defined(__GNUC__)
typedef float Lanes __attribute__((vector_size(16)));

inline float Convolve(const float* taps, const float* x, uint32_t width) {
    Lanes low = {0.0f, 0.0f, 0.0f, 0.0f}, high = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t j = 0; j < width; j += 8) {
        Lanes t0, t1, v0, v1;
        std::memcpy(&t0, taps + j, sizeof t0);
        std::memcpy(&t1, taps + j + 4, sizeof t1);
        std::memcpy(&v0, x + j, sizeof v0);
        std::memcpy(&v1, x + j + 4, sizeof v1);
        low = low + t0 * v0;
        high = high + t1 * v1;
    }
    const Lanes sum = low + high;
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}
#else
inline float Convolve(const float* taps, const float* x, uint32_t width) {
    float low[4] = {0.0f, 0.0f, 0.0f, 0.0f}, high[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t j = 0; j < width; j += 8) {
        for (uint32_t k = 0; k < 4; ++k) {
            low[k] = low[k] + taps[j + k] * x[j + k];
            high[k] = high[k] + taps[j + 4 + k] * x[j + 4 + k];
        }
    }
    float sum[4];
    for (uint32_t k = 0; k < 4; ++k) sum[k] = low[k] + high[k];
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}
#endif

}  // namespace

bool CreateResamplerKernel(ResamplerKernel& kernel, uint32_t inputRate) {
    kernel = ResamplerKernel{inputRate, 0, 0, 1, nullptr};
    if (inputRate == WorkingRateHz) return true;

    // Kaiser's estimate of the length for the stopband and transition.
    const double rate = static_cast<double>(inputRate);
    const double taps = (ResamplerStopbandDb - 8.0) / (2.285 * (TwoPi * ResamplerTransitionHz / rate));
    // A half that is a multiple of 4, so that the taps come in whole groups
    // of eight.
    kernel.halfTaps = (static_cast<uint32_t>(std::ceil(taps / 2.0)) + 4) & ~3u;
    const double beta = 0.1102 * (ResamplerStopbandDb - 8.7);

    // Output m lies at input m * rate / 8000: its fraction takes 8000 / gcd
    // values. Use each exactly when there are few, else the nearest of 512.
    const uint32_t exactPhases = WorkingRateHz / GreatestCommonDivisor(inputRate, WorkingRateHz);
    kernel.phases = exactPhases <= ResamplerMaxPhases ? exactPhases : ResamplerMaxPhases;
    kernel.phaseDivisor = exactPhases <= ResamplerMaxPhases ? WorkingRateHz / exactPhases : 0;

    const uint32_t width = 2 * kernel.halfTaps;
    kernel.table = static_cast<float*>(AllocateBlock(sizeof(float) * kernel.phases * width));
    if (kernel.table == nullptr) return false;
    const double half = static_cast<double>(kernel.halfTaps);
    const double scale = 2.0 * ResamplerCutoffHz / rate;
    const double windowNorm = BesselI0(beta);
    for (uint32_t q = 0; q < kernel.phases; ++q) {
        const double fraction = static_cast<double>(q) / static_cast<double>(kernel.phases);
        float* row = kernel.table + q * width;
        double weights[2 * 64 + 64];
        double sum = 0.0;
        for (uint32_t j = 0; j < width; ++j) {
            // Tap j weighs input base - halfTaps + 1 + j, at distance t.
            const double t = fraction + half - 1.0 - static_cast<double>(j);
            const double x = Pi * scale * t;
            const double sinc = t == 0.0 ? 1.0 : Sin(x) / x;
            const double ratio = t / half;
            const double inside = 1.0 - ratio * ratio;
            const double window = inside <= 0.0 ? 0.0 : BesselI0(beta * std::sqrt(inside)) / windowNorm;
            weights[j] = sinc * window;
            sum = sum + weights[j];
        }
        for (uint32_t j = 0; j < width; ++j) row[j] = static_cast<float>(weights[j] / sum);
    }
    return true;
}

void DestroyResamplerKernel(ResamplerKernel& kernel) {
    ReleaseBlock(kernel.table);
    kernel.table = nullptr;
}

bool CreateResamplerState(ResamplerState& state, const ResamplerKernel& kernel) {
    state = ResamplerState{nullptr, 0, 0, 0, 0, 0};
    if (kernel.table == nullptr) return true;
    state.history = static_cast<float*>(AllocateBlock(sizeof(float) * ResamplerHistoryCapacity));
    if (state.history == nullptr) return false;
    std::memset(state.history, 0, sizeof(float) * ResamplerHistoryCapacity);
    // The silence before the stream, so that the first outputs have taps.
    state.historyCount = kernel.halfTaps - 1;
    state.historyStart = -static_cast<int64_t>(state.historyCount);
    return true;
}

void CopyResamplerState(ResamplerState& to, const ResamplerState& from, const ResamplerKernel& kernel) {
    if (kernel.table != nullptr) std::memcpy(to.history, from.history, sizeof(float) * ResamplerHistoryCapacity);
    to.historyCount = from.historyCount;
    to.historyStart = from.historyStart;
    to.nextOutput = from.nextOutput;
    to.base = from.base;
    to.remainder = from.remainder;
}

void DestroyResamplerState(ResamplerState& state) {
    ReleaseBlock(state.history);
    state.history = nullptr;
}

uint32_t ResamplerChunk(const ResamplerKernel& kernel) {
    return kernel.table == nullptr ? 4096 : ResamplerHistoryCapacity - 4 * kernel.halfTaps;
}

namespace {

// The outputs that the history completes, from the state's position on;
// Width is the kernel's (0: any, read from the kernel), so that the taps'
// loop unrolls whole for the common widths. The position advances in
// locals, stored back once.
template <uint32_t Width>
uint32_t Produce(const ResamplerKernel& kernel, ResamplerState& state, float* output) {
    const int64_t available = state.historyStart + static_cast<int64_t>(state.historyCount);  // one past the newest
    const uint32_t width = Width != 0 ? Width : 2 * kernel.halfTaps;
    const int64_t half = static_cast<int64_t>(kernel.halfTaps);

    // The input advances by rate / 8000 samples per output: whole steps and
    // a remainder, added up without a division per output. With exact rows
    // the remainder counts rows; otherwise 8000ths of a sample.
    const auto step = static_cast<int64_t>(kernel.inputRate / WorkingRateHz);
    const bool exact = kernel.phaseDivisor != 0;
    const uint32_t modulus = exact ? kernel.phases : WorkingRateHz;
    const uint32_t stepRemainder = (kernel.inputRate % WorkingRateHz) / (exact ? kernel.phaseDivisor : 1);
    const float* const history = state.history;
    const int64_t first = state.historyStart;  // the input index of history[0]
    float row[Width != 0 ? Width : 1];
    if (Width != 0 && kernel.phases == 1) {
        // One row (a rate that is a multiple of 8000): its taps held here,
        // where no output written can change them, and every output a whole
        // step on from the one before, in a loop of nothing else.
        std::memcpy(row, kernel.table, sizeof row);
        const int64_t position = state.base;
        const int64_t end = available - half;  // the first position whose last tap has not arrived
        const uint32_t count = position < end ? static_cast<uint32_t>((end - 1 - position) / step + 1) : 0;
        const float* x = history + (position - half + 1 - first);
        for (uint32_t n = 0; n < count; ++n) {
            output[n] = Convolve(row, x, Width);
            x = x + step;
        }
        state.base = position + static_cast<int64_t>(count) * step;
        state.nextOutput = state.nextOutput + count;
        return count;
    }
    int64_t position = state.base;
    uint32_t remainder = state.remainder;
    uint32_t produced = 0;
    if (exact) {
        // Rows that fall exactly on the outputs (44.1 kHz: 80 of them): the
        // remainder is the row, and the next output's position is one test.
        const float* x = history + (position - half + 1 - first);
        for (; position + half < available; ++produced) {
            output[produced] = Convolve(kernel.table + remainder * width, x, width);
            remainder = remainder + stepRemainder;
            const int64_t advance = step + (remainder >= modulus ? 1 : 0);
            remainder = remainder >= modulus ? remainder - modulus : remainder;
            position = position + advance;
            x = x + advance;
        }
        state.base = position;
        state.remainder = remainder;
        state.nextOutput = state.nextOutput + produced;
        return produced;
    }
    // Otherwise the nearest of the rows, the remainder in 8000ths of a
    // sample.
    for (;;) {
        int64_t base = position;
        auto q = static_cast<uint32_t>((static_cast<uint64_t>(remainder) * kernel.phases + WorkingRateHz / 2) /
                                       WorkingRateHz);
        if (q == kernel.phases) {
            q = 0;
            base = base + 1;
        }
        if (base + half >= available) break;  // its last tap has not arrived
        const float* const taps = kernel.table + q * width;
        output[produced++] = Convolve(taps, history + (base - half + 1 - first), width);
        position = position + step;
        remainder = remainder + stepRemainder;
        if (remainder >= modulus) {
            remainder = remainder - modulus;
            position = position + 1;
        }
    }
    state.base = position;
    state.remainder = remainder;
    state.nextOutput = state.nextOutput + produced;
    return produced;
}

}  // namespace

float* ResamplerInput(const ResamplerKernel& kernel, ResamplerState& state, float* output) {
    return kernel.table == nullptr ? output : state.history + state.historyCount;
}

uint32_t Resample(const ResamplerKernel& kernel, ResamplerState& state, const float* input, uint32_t count,
                  float* output) {
    std::memcpy(ResamplerInput(kernel, state, output), input, sizeof(float) * count);
    return ResampleInput(kernel, state, count, output);
}

uint32_t ResampleInput(const ResamplerKernel& kernel, ResamplerState& state, uint32_t count, float* output) {
    if (kernel.table == nullptr) {
        state.nextOutput += count;
        return count;
    }
    state.historyCount += count;
    uint32_t produced;
    switch (2 * kernel.halfTaps) {
        case 16: produced = Produce<16>(kernel, state, output); break;
        case 24: produced = Produce<24>(kernel, state, output); break;
        case 32: produced = Produce<32>(kernel, state, output); break;
        case 40: produced = Produce<40>(kernel, state, output); break;
        case 48: produced = Produce<48>(kernel, state, output); break;
        case 56: produced = Produce<56>(kernel, state, output); break;
        case 64: produced = Produce<64>(kernel, state, output); break;
        default: produced = Produce<0>(kernel, state, output); break;
    }
    const int64_t half = static_cast<int64_t>(kernel.halfTaps);

    // Keep only what the next output's first tap reaches back to.
    const int64_t firstNeeded = state.base - half + 1;
    if (firstNeeded > state.historyStart) {
        const uint32_t drop = static_cast<uint32_t>(firstNeeded - state.historyStart);
        const uint32_t keep = drop < state.historyCount ? state.historyCount - drop : 0;
        std::memmove(state.history, state.history + (state.historyCount - keep), sizeof(float) * keep);
        state.historyStart = state.historyStart + static_cast<int64_t>(state.historyCount - keep);
        state.historyCount = keep;
    }
    return produced;
}

}  // namespace receiver
}  // namespace quorvel
