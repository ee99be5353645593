// Fixed recordings near the limit of the noise, whose text and figures are
// pinned: a change in any stage of the receiver (the onset threshold, the
// timing loop, the clock search, the DC removal, the confidence) moves one
// of them out of its band. And what becomes of copies of one message heard
// in several channels, and of frames of spaces alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;

namespace {

const std::string Text32 = "Thirty-two bytes, sent as sound!";
constexpr double Amplitude = 0.05;  // so that the noise fits below full scale

// What one message must measure: its text, where it lies, its clock, and a
// band for each figure the receiver gives.
struct Figures {
    std::string text;
    double startSeconds;
    double clock;
    double snrDb;  // within 1 dB
    double lowestConfidence, highestConfidence;
    double meanMargin;  // within 0.04
    double minMargin;   // within 0.12
};

struct NearCase {
    const char* name;
    Samples (*make)();
    std::vector<Figures> expected;
};

// The 34-byte frame 4567 samples in, white noise at `snrDb`, from `seed`.
Samples InNoise(double snrDb, uint64_t seed) {
    const Samples clean = Joined({Silence(4567), ModelSignal(FrameOf(Text32), 8000, 1.0, Amplitude), Silence(8000)});
    return WithNoise(clean, Amplitude, snrDb, 8000, seed);
}

// The same with a DC offset of 0.2 of full scale and 50 Hz hum at 0.1.
Samples WithDcAndHum(double snrDb, uint64_t seed) { return PlusHum(PlusDc(InNoise(snrDb, seed), 0.2), 8000, 50.0, 0.1); }

// Two senders back to back, 2 % fast then 2 % slow, at -9 dB.
Samples BackToBackInNoise(uint64_t seed) {
    const Samples clean = Joined({Silence(4000), ModelSignal(FrameOf("first sender"), 8000, 1.02, Amplitude),
                                  ModelSignal(FrameOf("and the second one"), 8000, 0.98, Amplitude), Silence(8000)});
    return WithNoise(clean, Amplitude, -9.0, 8000, seed);
}

const double Start = 4567 / 8000.0;
const double SecondStart = 4000 / 8000.0 + 14 * 8 * 0.02 / 1.02;

const NearCase Cases[] = {
    {"minus_9_db", [] { return InNoise(-9.0, 702); }, {{Text32, Start, 1.0, -8.7, 0.8, 1.0, 0.869, 0.37}}},
    {"minus_9_5_db", [] { return InNoise(-9.5, 702); }, {{Text32, Start, 1.0, -9.2, 0.7, 1.0, 0.860, 0.33}}},
    {"minus_10_db", [] { return InNoise(-10.0, 702); }, {{Text32, Start, 1.0, -9.7, 0.5, 0.85, 0.845, 0.29}}},
    {"minus_10_5_db", [] { return InNoise(-10.5, 702); }, {{Text32, Start, 1.0, -10.2, 0.25, 0.65, 0.833, 0.24}}},
    {"minus_10_db_other_seed", [] { return InNoise(-10.0, 703); }, {{Text32, Start, 1.0, -10.2, 0.1, 0.45, 0.840, 0.10}}},
    {"dc_and_hum_minus_9_5_db", [] { return WithDcAndHum(-9.5, 702); },
     {{Text32, Start, 1.0, -9.0, 0.7, 1.0, 0.842, 0.33}}},
    {"dc_and_hum_minus_10_db", [] { return WithDcAndHum(-10.0, 703); },
     {{Text32, Start, 1.0, -10.3, 0.1, 0.45, 0.842, 0.15}}},
    // Frames whose text came out of the tracker as invalid UTF-8, mended by
    // the second pass's flip of their least sure bits, at the confidence
    // the flips leave.
    {"second_pass_minus_8_5_db", [] { return InNoise(-8.5, 186); }, {{Text32, Start, 1.0, -8.3, 0.45, 0.8, 0.857, 0.065}}},
    {"second_pass_minus_8_5_db_other_seed", [] { return InNoise(-8.5, 104); },
     {{Text32, Start, 1.0, -8.65, 0.5, 0.85, 0.876, 0.06}}},
    {"back_to_back_clocks_4_percent_apart", [] { return BackToBackInNoise(803); },
     {{"first sender", 0.5, 1.02, -9.1, 0.75, 1.0, 0.833, 0.22},
      {"and the second one", SecondStart, 0.98, -8.7, 0.8, 1.0, 0.867, 0.28}}},
    {"back_to_back_clocks_other_seed", [] { return BackToBackInNoise(805); },
     {{"first sender", 0.5, 1.02, -9.3, 0.75, 1.0, 0.871, 0.30},
      {"and the second one", SecondStart, 0.98, -9.1, 0.7, 1.0, 0.876, 0.29}}},
};

class NearTheLimitTest : public ::testing::TestWithParam<NearCase> {};

TEST_P(NearTheLimitTest, TextAndFiguresAsPinned) {
    const NearCase& c = GetParam();
    const Reception heard = ReceiveFloat(c.make(), 8000);
    std::vector<std::string> texts;
    for (const Figures& f : c.expected) texts.push_back(f.text);
    ASSERT_EQ(TextsOf(heard), texts) << Describe(heard);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QuorvelReceivedMessage& m = heard.messages[i].fields;
        const Figures& f = c.expected[i];
        const double seconds = 0.02 * 8.0 * static_cast<double>(f.text.size() + 2) / f.clock;
        EXPECT_NEAR(static_cast<double>(m.startFrame) / 8000.0, f.startSeconds, 0.002) << Describe(heard);
        EXPECT_NEAR(static_cast<double>(m.endFrame) / 8000.0, f.startSeconds + seconds, 0.002) << Describe(heard);
        EXPECT_NEAR(m.rateRatio, f.clock, 0.0005) << Describe(heard);
        EXPECT_NEAR(m.snrDb, f.snrDb, 1.0) << Describe(heard);
        EXPECT_GE(m.confidence, f.lowestConfidence) << Describe(heard);
        EXPECT_LE(m.confidence, f.highestConfidence) << Describe(heard);
        EXPECT_NEAR(m.meanMargin, f.meanMargin, 0.04) << Describe(heard);
        EXPECT_NEAR(m.minMargin, f.minMargin, 0.12) << Describe(heard);
        EXPECT_NEAR(m.toneLevelDbfs, -26.0, 1.0) << Describe(heard);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NearTheLimitTest, ::testing::ValuesIn(Cases), quorvel_test::CaseName());

// One message in a clean channel and, the same sound, in a noisy one: the
// copy reported is the clean channel's, with its SNR and confidence, which
// ever channel comes first; and the stretch counts once.
TEST(CopiesBetweenChannelsTest, TheSurerCopyWinsAndTheStretchCountsOnce) {
    const Samples clean = Joined({Silence(4000), ModelSignal(FrameOf(Text32), 8000, 1.0, Amplitude), Silence(6000)});
    const Samples noisy = WithNoise(clean, Amplitude, -4.0, 8000, 77);
    const Samples quiet = WithNoise(clean, Amplitude, 25.0, 8000, 78);
    for (const uint32_t cleanChannel : {0u, 1u}) {
        const Samples frames = cleanChannel == 0 ? Interleaved({quiet, noisy}) : Interleaved({noisy, quiet});
        const Reception heard = ReceiveFloat(frames, 8000, 2);
        ASSERT_EQ(TextsOf(heard), std::vector<std::string>{Text32}) << Describe(heard);
        const QuorvelReceivedMessage& m = heard.messages[0].fields;
        EXPECT_EQ(m.channel, cleanChannel) << Describe(heard);
        EXPECT_GT(m.snrDb, 20.0) << Describe(heard);
        EXPECT_GT(m.confidence, 0.999) << Describe(heard);
        EXPECT_EQ(heard.summary.signalsHeard, 1u) << Describe(heard);
        EXPECT_EQ(heard.summary.messagesFound, 1u) << Describe(heard);
    }
}

// A user may send spaces: a frame of them alone is reported when it is
// sure; one of control characters, or of them and spaces, never.
TEST(InvisibleTextTest, SpacesAloneAreReportedWhenSureControlsNever) {
    struct Case {
        std::string text;
        double snrDb;
        bool reported;
    };
    const Case cases[] = {
        {" ", 30.0, true},
        {"     ", 30.0, true},
        {"\t", 30.0, false},
        {" \x01 ", 30.0, false},
        {"\r\n", 30.0, false},
        // Deep in noise, spaces alone are too unsure to say.
        {"                ", -9.5, false},
    };
    for (const Case& c : cases) {
        const Samples clean = Joined({Silence(3000), ModelSignal(FrameOf(c.text), 8000, 1.0, Amplitude), Silence(6000)});
        const Reception heard = ReceiveFloat(WithNoise(clean, Amplitude, c.snrDb, 8000, 91), 8000);
        if (c.reported) {
            EXPECT_EQ(TextsOf(heard), std::vector<std::string>{c.text}) << Describe(heard);
        } else {
            EXPECT_TRUE(heard.messages.empty()) << Describe(heard);
            EXPECT_EQ(heard.summary.signalsRejected, 1u) << Describe(heard);
        }
    }
}

}  // namespace

namespace {

// Clicks in a frame near the limit of the noise: a run of samples at full
// scale, alternating in sign (20 times the tones' amplitude), at one of 11
// places spread over the frame, in noise of a fixed seed. What the impulse rules make of each is
// pinned as the near-limit figures are: how many frames come out right, and
// their confidences and margins summed.
struct ClickTally {
    int right;
    double confidence;  // summed over the frames that came out right
    double meanMargin;
    double minMargin;
};

ClickTally ClicksNearTheLimit(double snrDb, uint64_t seed, std::size_t length) {
    const Samples noisy = InNoise(snrDb, seed);
    ClickTally tally{0, 0.0, 0.0, 0.0};
    const double slots = 8.0 * static_cast<double>(Text32.size() + 2);
    for (int i = 0; i < 11; ++i) {
        Samples heard = noisy;
        const auto at = static_cast<std::size_t>(4567 + ((0.4 + i) * slots / 11.0 + 0.29 * (i % 3)) * 160.0);
        for (std::size_t k = at; k < at + length; ++k) heard[k] = (k % 2 == 0) ? 1.0f : -1.0f;
        const Reception reception = ReceiveFloat(heard, 8000);
        if (TextsOf(reception) != std::vector<std::string>{Text32}) continue;
        const QuorvelReceivedMessage& m = reception.messages[0].fields;
        ++tally.right;
        tally.confidence += m.confidence;
        tally.meanMargin += m.meanMargin;
        tally.minMargin += m.minMargin;
    }
    return tally;
}

}  // namespace

TEST(NearTheLimitClicksTest, ClicksInNoiseAsPinned) {
    const struct {
        const char* name;
        double snrDb;
        uint64_t seed;
        std::size_t length;  // samples of each click
        ClickTally expected;
    } cases[] = {
        {"minus_8_db", -8.0, 702, 3, {11, 10.893, 9.707, 4.778}},
        {"minus_9_db", -9.0, 702, 3, {11, 9.945, 9.547, 4.038}},
        {"minus_9_5_db", -9.5, 702, 3, {11, 8.553, 9.442, 3.630}},
        {"minus_9_db_other_seed", -9.0, 703, 3, {11, 7.005, 9.532, 2.099}},
        {"minus_10_db_other_seed", -10.0, 703, 3, {11, 2.006, 9.238, 1.114}},
        {"minus_8_db_24_samples", -8.0, 702, 24, {11, 10.834, 9.688, 3.926}},
        {"minus_9_db_24_samples", -9.0, 703, 24, {11, 6.885, 9.513, 2.098}},
        {"minus_8_db_100_samples", -8.0, 702, 100, {11, 10.337, 9.689, 3.654}},
        {"minus_6_db_100_samples", -6.0, 703, 100, {11, 10.455, 9.985, 3.564}},
    };
    for (const auto& c : cases) {
        const ClickTally got = ClicksNearTheLimit(c.snrDb, c.seed, c.length);
        EXPECT_EQ(got.right, c.expected.right) << c.name;
        EXPECT_NEAR(got.confidence, c.expected.confidence, 0.03) << c.name;
        EXPECT_NEAR(got.meanMargin, c.expected.meanMargin, 0.01) << c.name;
        EXPECT_NEAR(got.minMargin, c.expected.minMargin, 0.03) << c.name;
    }
}
