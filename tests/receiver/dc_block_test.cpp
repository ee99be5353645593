// The DC block on its own: the same bits wherever the pushes of samples
// end (its groups of four samples split between pushes), an impulse kept
// out of its state, and a step out of digital silence taken as the level
// held.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "receiver/dc_block.h"

using namespace quorvel::receiver;

namespace {

struct Filtered {
    std::vector<float> samples;  // filtered
    std::vector<float> ring;
    DcBlock block;
};

// `input` through a DC block, in pushes whose sizes cycle through `pushes`.
Filtered Filter(const std::vector<float>& input, const std::vector<uint32_t>& pushes) {
    Filtered run{input, std::vector<float>(RingSamples, 0.0f), DcBlock{}};
    run.block.input = input.empty() ? 0.0f : input[0];  // the stream's first sample, as the receiver takes it
    SampleRing ring{run.ring.data(), 0};
    uint64_t at = 0;
    for (std::size_t k = 0; at < input.size(); ++k) {
        const uint64_t left = input.size() - at;
        const uint32_t n = pushes[k % pushes.size()] < left ? pushes[k % pushes.size()] : static_cast<uint32_t>(left);
        const DcChannel channel{&run.block, run.samples.data() + at, &ring};
        RunDcBlocks(&channel, 1, n, at);
        at = at + n;
    }
    return run;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

constexpr std::size_t StepAt = 1003;

// Digital silence, a step to an offset with a tone and noise on it,
// impulses at every place in a group, silence again and a second offset:
// every rule of the block within 20000 samples (under the ring's length).
std::vector<float> Busy() {
    std::vector<float> x(20000, 0.0f);
    uint32_t seed = 12345;
    for (std::size_t i = StepAt; i < 9000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        x[i] = 0.5f + 0.02f * static_cast<float>(std::sin(0.47 * static_cast<double>(i))) + 0.01f * noise;
    }
    for (std::size_t i = 2001; i < 8500; i += 997) x[i] = 40.0f;  // impulses, each at its own place in a group
    for (std::size_t i = 12002; i < 20000; ++i) x[i] = -0.25f + 0.01f * static_cast<float>(std::sin(0.9 * static_cast<double>(i)));
    return x;
}

TEST(DcBlockTest, SplitsOfAGroupBetweenPushesComeOutWithTheSameBits) {
    const std::vector<float> x = Busy();
    const Filtered whole = Filter(x, {static_cast<uint32_t>(x.size())});
    for (const std::vector<uint32_t>& pushes :
         std::vector<std::vector<uint32_t>>{{1}, {2}, {3}, {5, 7, 1}, {20}, {2048, 1, 2}, {13, 4, 6}}) {
        const Filtered split = Filter(x, pushes);
        // A step's first sample goes back to zero in the pushed samples
        // only when it is in the same push as the step's second; in the
        // ring always.
        std::vector<float> samples = split.samples;
        samples[StepAt] = whole.samples[StepAt];
        EXPECT_TRUE(SameBits(whole.samples, samples)) << "pushes of " << pushes[0] << "...";
        EXPECT_TRUE(SameBits(whole.ring, split.ring)) << "pushes of " << pushes[0] << "...";
        // The state (the groups' inputs so far mean nothing at a group's start).
        EXPECT_EQ(std::memcmp(&whole.block, &split.block, offsetof(DcBlock, group)), 0) << "pushes of " << pushes[0] << "...";
    }
}

TEST(DcBlockTest, TheRingTakesEveryOutputAcrossItsEnd) {
    // A tone over more than the ring's length, in pushes that end on
    // either side of its end and across it.
    std::vector<float> x(RingSamples + 5000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.25f + 0.5f * static_cast<float>(std::sin(0.47 * static_cast<double>(i)));
    for (const uint32_t push : {4096u, 4093u, 1000u}) {
        const Filtered run = Filter(x, {push});
        for (std::size_t i = x.size() - RingSamples; i < x.size(); ++i) {
            ASSERT_EQ(run.ring[i % RingSamples], run.samples[i]) << "sample " << i << ", pushes of " << push;
        }
    }
}

TEST(DcBlockTest, AnImpulsePassesButLeavesTheStateAsItWas) {
    const std::vector<float> x = Busy();
    const Filtered run = Filter(x, {256});
    for (std::size_t i = 2001; i < 8500; i += 997) {
        EXPECT_GT(std::fabs(run.samples[i]), 30.0f) << "the impulse at " << i << " passes";
        // Taken into the state, it would ring through the filter at tens
        // of times the tone for hundreds of samples.
        for (std::size_t k = i + 1; k < i + 400; ++k) {
            ASSERT_LT(std::fabs(run.samples[k]), 0.1f) << "after the impulse at " << i << ", sample " << k;
        }
    }
}

TEST(DcBlockTest, AStepOutOfDigitalSilenceIsTakenAsTheLevelHeld) {
    const std::vector<float> x = Busy();
    const Filtered run = Filter(x, {300});
    // The step's first sample goes back to zero; what follows is the tone
    // alone, with no offset ringing through the block.
    for (const std::size_t step : {StepAt}) {
        EXPECT_EQ(run.samples[step], 0.0f) << step;
        EXPECT_EQ(run.ring[step], 0.0f) << step;
        for (std::size_t k = step + 1; k < step + 400; ++k) {
            ASSERT_LT(std::fabs(run.samples[k]), 0.1f) << "after the step at " << step << ", sample " << k;
        }
    }
}

}  // namespace
