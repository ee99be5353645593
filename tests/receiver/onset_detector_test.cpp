// The onset detector on its own: one onset for each rise of the 0-bit tone
// out of quiet, OnsetRiseHops hops or so after it, and none for the 1-bit
// tone, noise, or a tone that never fell quiet.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "receiver/onset_detector.h"
#include "tests/receiver/stage_signals.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;
using namespace quorvel::receiver;

namespace {

// Every onset that `samples` raise, fed in blocks of `block`.
std::vector<uint64_t> Onsets(const Samples& samples, std::size_t block = 333) {
    auto detector = std::make_unique<OnsetDetector>();  // large
    InitOnsetDetector(*detector);
    std::vector<uint64_t> onsets;
    for (std::size_t done = 0; done < samples.size(); done += block) {
        const std::size_t n = samples.size() - done < block ? samples.size() - done : block;
        FeedOnsetDetector(*detector, samples.data() + done, static_cast<uint32_t>(n));
        uint64_t onset;
        while (TakeOnset(*detector, 0, onset)) onsets.push_back(onset);
    }
    return onsets;
}

constexpr std::size_t Rise = 4000;  // where the tone begins
constexpr uint64_t Delay = uint64_t{OnsetRiseHops} * OnsetHop;

struct OnsetCase {
    const char* name;
    Samples (*make)();
    std::vector<uint64_t> rises;  // where each rise begins: its onset comes at most Delay and a window later
};

const OnsetCase Cases[] = {
    // The start byte's first slots: the 0-bit tone out of silence.
    {"space_tone_out_of_silence", [] { return Joined({Silence(Rise), Sine(8000, 0.5, 600.0, 0.1)}); }, {Rise}},
    // ... and out of noise 12 dB under it.
    {"space_tone_out_of_noise",
     [] {
         const Samples s = Joined({Silence(Rise), Sine(8000, 0.5, 600.0, 0.1)});
         Samples noisy = WhiteNoise(s.size(), 0.025, 5);
         for (std::size_t i = 0; i < s.size(); ++i) noisy[i] += s[i];
         return noisy;
     },
     {Rise}},
    // Two rises with 40 ms of quiet between: two onsets.
    {"two_rises",
     [] { return Joined({Silence(Rise), Sine(8000, 0.3, 600.0, 0.1), Silence(320), Sine(8000, 0.3, 600.0, 0.1)}); },
     {Rise, Rise + 2400 + 320}},
    // A gap of 5 ms is no quiet spell: one onset.
    {"gap_too_short_to_rise_again",
     [] { return Joined({Silence(Rise), Sine(8000, 0.3, 600.0, 0.1), Silence(40), Sine(8000, 0.3, 600.0, 0.1)}); },
     {Rise}},
    // The 1-bit tone and noise alone raise none.
    {"mark_tone", [] { return Joined({Silence(Rise), Sine(8000, 0.5, 1200.0, 0.1)}); }, {}},
    {"noise", [] { return WhiteNoise(8000, 0.1, 6); }, {}},
    // A tone from the stream's first sample: the start of the stream counts
    // as quiet.
    {"tone_from_the_first_sample", [] { return Sine(8000, 0.5, 600.0, 0.1); }, {0}},
};

class OnsetDetectorTest : public ::testing::TestWithParam<OnsetCase> {};

TEST_P(OnsetDetectorTest, OneOnsetForEachRiseOutOfQuiet) {
    const OnsetCase& c = GetParam();
    const Samples samples = c.make();
    const std::vector<uint64_t> onsets = Onsets(samples);
    ASSERT_EQ(onsets.size(), c.rises.size());
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        EXPECT_GE(onsets[i], c.rises[i]) << i;
        EXPECT_LE(onsets[i], c.rises[i] + Delay + uint64_t{OnsetWindowHops} * OnsetHop) << i;
    }
    // Out of silence, the rise takes OnsetRiseHops hops to count.
    if (!onsets.empty() && c.rises[0] == Rise) {
        EXPECT_GE(onsets[0] + OnsetWindowHops * OnsetHop, Rise + Delay);
    }
    // Blocks of any size give the same onsets.
    EXPECT_EQ(Onsets(samples, 1), onsets);
    EXPECT_EQ(Onsets(samples, 4096), onsets);
}

INSTANTIATE_TEST_SUITE_P(Cases, OnsetDetectorTest, ::testing::ValuesIn(Cases), quorvel_test::CaseName());

// A rise soon after a long tone: the tone's hops still in the last
// OnsetHistoryHops count towards the new rise's, so the onset comes as soon
// as the tone is back while they are OnsetRiseHops - 1 or more, and only
// once the new rise's own hops are enough when fewer remain. The gaps lie
// one hop either side of that edge: a history a hop longer or shorter
// moves one case's onset by about OnsetRiseHops hops.
TEST(OnsetHistoryTest, AToneLeavesTheWindowAfterExactlyItsHops) {
    struct GapCase {
        std::size_t gap;  // samples of silence between the tones
        bool early;       // the second rise's onset within two hops of it
    };
    const GapCase cases[] = {{380, true}, {400, false}};
    for (const GapCase& c : cases) {
        const Samples tone = Sine(8000, 0.3, 600.0, 0.1);
        const Samples s = Joined({Silence(Rise), tone, Silence(c.gap), tone});
        const uint64_t second = Rise + 2400 + c.gap;
        const std::vector<uint64_t> onsets = Onsets(s);
        ASSERT_EQ(onsets.size(), 2u) << c.gap;
        EXPECT_GE(onsets[1], second) << c.gap;
        if (c.early) {
            EXPECT_LE(onsets[1], second + 2 * OnsetHop) << c.gap;
        } else {
            EXPECT_GE(onsets[1], second + (OnsetRiseHops - 2) * OnsetHop) << c.gap;
        }
    }
}

// Where a stretch of signal has visibly ended: two slots with neither tone,
// after a stretch as long as a shortest frame. `stretches` are the ends of
// the stretches whose end is marked; the mark comes two slots after the
// end, to a hop and a window.
struct EndCase {
    const char* name;
    Samples (*make)();
    std::vector<uint64_t> stretches;
};

// Both tones, 20 ms each in turn, as a frame sends them.
Samples Alternating(double seconds) {
    Samples s;
    for (int slot = 0; slot < static_cast<int>(seconds * 50.0); ++slot) {
        const Samples tone = Sine(8000, 0.02, slot % 3 == 0 ? 1200.0 : 600.0, 0.1);
        s.insert(s.end(), tone.begin(), tone.end());
    }
    return s;
}

const EndCase Ends[] = {
    // A shortest frame's length of tones, then silence: one end.
    {"after_a_shortest_frame", [] { return Joined({Silence(Rise), Alternating(0.48), Silence(4000)}); },
     {Rise + 3840}},
    // Two, with 60 ms of quiet between: each ends.
    {"two_stretches",
     [] { return Joined({Silence(Rise), Alternating(0.6), Silence(480), Alternating(0.6), Silence(4000)}); },
     {Rise + 4800, Rise + 4800 + 480 + 4800}},
    // 10 ms without either tone is no break (no window of the detector
    // lies inside it): one end, after both.
    {"a_short_break_is_none",
     [] { return Joined({Silence(Rise), Alternating(0.3), Silence(80), Alternating(0.3), Silence(4000)}); },
     {Rise + 2400 + 80 + 2400}},
    // Stretches shorter than a frame between breaks of 40 and 50 ms, as
    // speech's syllables: no end.
    {"short_stretches",
     [] {
         return Joined({Silence(Rise), Alternating(0.3), Silence(320), Alternating(0.3), Silence(400), Alternating(0.3),
                        Silence(4000)});
     },
     {}},
};

std::vector<uint64_t> EndsOf(const Samples& samples, std::size_t block) {
    auto detector = std::make_unique<OnsetDetector>();  // large
    InitOnsetDetector(*detector);
    std::vector<uint64_t> ends;
    for (std::size_t done = 0; done < samples.size(); done += block) {
        const std::size_t n = samples.size() - done < block ? samples.size() - done : block;
        FeedOnsetDetector(*detector, samples.data() + done, static_cast<uint32_t>(n));
        SignalEnd end;
        while (TakeEnd(*detector, 0, UINT64_MAX, end)) ends.push_back(end.at);
    }
    return ends;
}

class SignalEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(SignalEndTest, MarkedTwoSlotsAfterAStretchAsLongAsAFrame) {
    const EndCase& c = GetParam();
    const Samples samples = c.make();
    const std::vector<uint64_t> ends = EndsOf(samples, 333);
    ASSERT_EQ(ends.size(), c.stretches.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
        EXPECT_GE(ends[i], c.stretches[i] + 2 * quorvel::SamplesPerBit) << i;
        EXPECT_LE(ends[i], c.stretches[i] + 2 * quorvel::SamplesPerBit + 2 * OnsetHop) << i;
    }
    EXPECT_EQ(EndsOf(samples, 1), ends);
    EXPECT_EQ(EndsOf(samples, 4096), ends);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalEndTest, ::testing::ValuesIn(Ends), quorvel_test::CaseName());

// An end from `before` on stays for a later window.
TEST(TakeEndTest, KeepsEndsTooLateForTheWindow) {
    const Samples s = Joined({Silence(Rise), Alternating(0.6), Silence(4000)});
    auto detector = std::make_unique<OnsetDetector>();
    InitOnsetDetector(*detector);
    FeedOnsetDetector(*detector, s.data(), static_cast<uint32_t>(s.size()));
    SignalEnd end;
    EXPECT_FALSE(TakeEnd(*detector, 0, Rise + 4800, end));
    ASSERT_TRUE(TakeEnd(*detector, 0, UINT64_MAX, end));
    EXPECT_GT(end.at, Rise + 4800);
    EXPECT_FALSE(TakeEnd(*detector, 0, UINT64_MAX, end));
}

// Onsets before the ones already handled are dropped.
TEST(TakeOnsetTest, DropsOnsetsAlreadyHandled) {
    const Samples s = Joined({Silence(Rise), Sine(8000, 0.3, 600.0, 0.1), Silence(320), Sine(8000, 0.3, 600.0, 0.1)});
    auto detector = std::make_unique<OnsetDetector>();
    InitOnsetDetector(*detector);
    FeedOnsetDetector(*detector, s.data(), static_cast<uint32_t>(s.size()));
    uint64_t onset;
    ASSERT_TRUE(TakeOnset(*detector, Rise + 1000, onset));
    EXPECT_GT(onset, Rise + 2400);
    EXPECT_FALSE(TakeOnset(*detector, 0, onset));
}

}  // namespace
