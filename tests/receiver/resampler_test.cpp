// The resampler on its own: the tones come through at their level and in
// time, what would fold onto them is stopped, and how the input is cut into
// calls changes no output sample.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "receiver/resampler.h"
#include "tests/receiver/stage_signals.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;
using namespace quorvel::receiver;

namespace {

// Everything `input` gives at the working rate, fed `block` samples a call.
std::vector<float> Resampled(uint32_t rate, const Samples& input, uint32_t block) {
    ResamplerKernel kernel{};
    ResamplerState state{};
    EXPECT_TRUE(CreateResamplerKernel(kernel, rate));
    EXPECT_TRUE(CreateResamplerState(state, kernel));
    const uint32_t most = ResamplerChunk(kernel) < block ? ResamplerChunk(kernel) : block;
    std::vector<float> out;
    std::vector<float> buffer(most * 8000 / rate + 2);
    for (std::size_t done = 0; done < input.size();) {
        const uint32_t n = input.size() - done < most ? static_cast<uint32_t>(input.size() - done) : most;
        const uint32_t made = Resample(kernel, state, input.data() + done, n, buffer.data());
        out.insert(out.end(), buffer.data(), buffer.data() + made);
        done = done + n;
    }
    DestroyResamplerState(state);
    DestroyResamplerKernel(kernel);
    return out;
}

// The largest difference from a sine of `frequency` at 8000 Hz and
// `amplitude`, after the first `skip` samples (the filter's start from the
// silence before the stream) and before the last `skip`.
double LargestError(const std::vector<float>& out, double frequency, double amplitude, std::size_t skip) {
    double largest = 0.0;
    for (std::size_t m = skip; m + skip < out.size(); ++m) {
        const double expected = amplitude * std::sin(TwoPi * frequency * static_cast<double>(m) / 8000.0);
        largest = std::fmax(largest, std::fabs(out[m] - expected));
    }
    return largest;
}

double Rms(const std::vector<float>& out, std::size_t skip) {
    double sum = 0.0;
    for (std::size_t m = skip; m < out.size(); ++m) sum += static_cast<double>(out[m]) * out[m];
    return std::sqrt(sum / static_cast<double>(out.size() - skip));
}

struct RateCase {
    const char* name;
    uint32_t rate;
};

class ResamplerTest : public ::testing::TestWithParam<RateCase> {};

// Output sample m lies at input time m * rate / 8000: both tones come out
// at their level and phase, to -40 dB of their amplitude.
TEST_P(ResamplerTest, TonesComeThroughInTime) {
    const uint32_t rate = GetParam().rate;
    for (const double frequency : {600.0, 1200.0}) {
        const std::vector<float> out = Resampled(rate, Sine(rate, 0.5, frequency, 0.5), 4096);
        // Every output sample that the input completes: all but the filter's
        // last few, which wait for samples to come.
        ASSERT_LE(out.size(), 4001u);
        ASSERT_GE(out.size(), 3980u);
        EXPECT_LT(LargestError(out, frequency, 0.5, 100), 0.005) << frequency << " Hz";
    }
}

// Blocks of 1, 7 and the largest give the same samples, bit for bit.
TEST_P(ResamplerTest, HowTheInputIsCutChangesNothing) {
    const uint32_t rate = GetParam().rate;
    const Samples input = Joined({Sine(rate, 0.1, 600.0, 0.3), Sine(rate, 0.1, 1200.0, 0.3)});
    const std::vector<float> whole = Resampled(rate, input, 1u << 30);
    EXPECT_EQ(Resampled(rate, input, 1), whole);
    EXPECT_EQ(Resampled(rate, input, 7), whole);
}

const RateCase RateCases[] = {
    {"rate_11025", 11025}, {"rate_44100", 44100}, {"rate_48000", 48000}, {"rate_96000", 96000},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResamplerTest, ::testing::ValuesIn(RateCases), quorvel_test::CaseName());

// At the working rate the samples pass unchanged.
TEST(ResamplerAtWorkingRateTest, PassesSamplesThrough) {
    const Samples input = Sine(8000, 0.05, 600.0, 0.7);
    const std::vector<float> out = Resampled(8000, input, 4096);
    EXPECT_EQ(out, std::vector<float>(input.begin(), input.end()));
}

// 6.8 kHz at 48 kHz would fold onto 1.2 kHz, the 1-bit tone: it is stopped
// (about 52 dB), where 1.2 kHz itself passes at its level.
TEST(ResamplerStopbandTest, WhatWouldFoldOntoATonesIsStopped) {
    const double passed = Rms(Resampled(48000, Sine(48000, 0.5, 1200.0, 0.5), 4096), 100);
    const double folded = Rms(Resampled(48000, Sine(48000, 0.5, 6800.0, 0.5), 4096), 100);
    EXPECT_NEAR(passed, 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_LT(folded, passed * std::pow(10.0, -46.0 / 20.0));
}

}  // namespace
