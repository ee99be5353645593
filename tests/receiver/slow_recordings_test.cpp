// The receiver's limits, measured on minutes of sound: the longest frame
// with the clocks 2 % apart, and frames deep in white noise. Labelled
// "slow" in CTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;

namespace {

const std::string Text32 = "Thirty-two bytes, sent as sound!";

// 1999 bytes of text: the longest payload, 320 s of sound.
std::string LongestText() {
    const std::string words = "The receiver keeps the timing across the whole frame; ";
    std::string text;
    while (text.size() < 1999) text += words;
    text.resize(1999);
    return text;
}

struct LongestCase {
    const char* name;
    uint32_t rate;
    double clock;
};

class LongestFrameTest : public ::testing::TestWithParam<LongestCase> {};

TEST_P(LongestFrameTest, KeepsTheTimingAcrossTheWholeFrame) {
    const LongestCase& c = GetParam();
    const std::string text = LongestText();
    const std::size_t lead = c.rate / 3;
    const Samples clean = Joined({Silence(lead), ModelSignal(FrameOf(text), c.rate, c.clock, 0.3), Silence(c.rate)});
    const Reception heard = ReceiveFloat(WithNoise(clean, 0.3, 10.0, c.rate, 41), c.rate);
    ASSERT_EQ(heard.messages.size(), 1u) << Describe(heard);
    EXPECT_EQ(heard.messages[0].text, text);
    const QuorvelReceivedMessage& m = heard.messages[0].fields;
    EXPECT_NEAR(m.rateRatio, c.clock, 0.0005);
    EXPECT_NEAR(static_cast<double>(m.startFrame) / c.rate, static_cast<double>(lead) / c.rate, 0.003);
    EXPECT_NEAR(static_cast<double>(m.endFrame) / c.rate, static_cast<double>(lead) / c.rate + 320.16 / c.clock, 0.01);
}

const LongestCase LongestCases[] = {
    {"clock_minus_2_percent_8000", 8000, 0.98},
    {"clock_plus_2_percent_22050", 22050, 1.02},
    {"clock_plus_1_5_percent_8000", 8000, 1.015},
};

INSTANTIATE_TEST_SUITE_P(Cases, LongestFrameTest, ::testing::ValuesIn(LongestCases), quorvel_test::CaseName());

// One 34-byte frame in white noise at `snrDb` on the 0-4 kHz band of the
// 8000 Hz signal, at an offset of its own, noise before and after it.
struct Trial {
    bool intact;
    std::size_t invented;  // messages other than the frame sent
};

Trial SendThroughNoise(double snrDb, uint64_t seed) {
    const double amplitude = 0.05;
    const std::size_t lead = 2000 + static_cast<std::size_t>(seed * 7919 % 4000);
    const Samples clean = Joined({Silence(lead), ModelSignal(FrameOf(Text32), 8000, 1.0, amplitude), Silence(6000)});
    const Reception heard = ReceiveFloat(WithNoise(clean, amplitude, snrDb, 8000, seed), 8000);
    Trial trial{false, 0};
    for (const Heard& h : heard.messages) {
        if (h.text == Text32) {
            trial.intact = true;
        } else {
            ++trial.invented;
        }
    }
    return trial;
}

struct NoiseCase {
    const char* name;
    double snrDb;
    int frames;
    int leastIntact;
};

class FramesInNoiseTest : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(FramesInNoiseTest, GetThrough) {
    const NoiseCase& c = GetParam();
    int intact = 0;
    std::size_t invented = 0;
    for (int i = 0; i < c.frames; ++i) {
        const Trial trial = SendThroughNoise(c.snrDb, 1000 + static_cast<uint64_t>(i));
        intact += trial.intact ? 1 : 0;
        invented += trial.invented;
    }
    std::printf("%s: %d of %d 34-byte frames intact at %.1f dB, %zu other messages\n", c.name, intact, c.frames,
                c.snrDb, invented);
    RecordProperty("intact", intact);
    EXPECT_GE(intact, c.leastIntact);
}

const NoiseCase NoiseCases[] = {
    // Every frame at -6 dB.
    {"all_at_minus_6_db", -6.0, 40, 40},
    // Beyond the noncoherent limit (about 80 % there): at least 90 of 100.
    {"ninety_of_a_hundred_at_minus_8_db", -8.0, 100, 90},
};

INSTANTIATE_TEST_SUITE_P(Cases, FramesInNoiseTest, ::testing::ValuesIn(NoiseCases), quorvel_test::CaseName());

// The confidence is honest near the limit: of 2000 fixed-seed frames at
// -8.5 to -9.5 dB, the texts reported at confidence 0.9 or more are right 99
// times in 100 or more, and in every band of confidence the share of right
// texts is no lower than the confidence says.
TEST(ConfidenceTest, NeverPromisesMoreThanItKeeps) {
    struct Band {
        double low, high;
        int reported = 0, right = 0;
        double confidence = 0.0;
    };
    std::vector<Band> bands = {{0.1, 0.3}, {0.3, 0.5}, {0.5, 0.7}, {0.7, 0.9}, {0.9, 1.01}};
    const double amplitude = 0.05;
    for (int i = 0; i < 2000; ++i) {
        const double snrDb = -8.5 - 0.25 * (i % 5);
        const auto seed = static_cast<uint64_t>(60000 + i);
        const std::size_t lead = 2000 + static_cast<std::size_t>(seed * 7919 % 4000);
        const Samples clean =
            Joined({Silence(lead), ModelSignal(FrameOf(Text32), 8000, 1.0, amplitude), Silence(6000)});
        const Reception heard = ReceiveFloat(WithNoise(clean, amplitude, snrDb, 8000, seed), 8000);
        for (const Heard& h : heard.messages) {
            for (Band& band : bands) {
                if (h.fields.confidence < band.low || h.fields.confidence >= band.high) continue;
                ++band.reported;
                band.right += h.text == Text32 ? 1 : 0;
                band.confidence += h.fields.confidence;
            }
        }
    }
    for (const Band& band : bands) {
        if (band.reported == 0) continue;
        const double right = static_cast<double>(band.right) / band.reported;
        std::printf("confidence %.1f-%.1f: %d reported, %.3f right, mean confidence %.3f\n", band.low, band.high,
                    band.reported, right, band.confidence / band.reported);
        EXPECT_GE(right, band.confidence / band.reported - 0.03) << band.low << " to " << band.high;
    }
    const Band& surest = bands.back();
    EXPECT_GE(surest.right * 100, surest.reported * 99) << surest.right << " of " << surest.reported;
    EXPECT_GE(surest.reported, 30) << "the test must see frames reported as sure";
}

// Small rooms: RT60 0.3 s, the listener about a metre from the loudspeaker
// (four strong early reflections, and a diffuse tail 3 dB under the direct
// sound), at two rates and three clocks, eight rooms each. Some rooms put a
// tone in a deep notch of their response, so not every one lets the frame
// through; most must, and none may give a wrong text.
TEST(SmallRoomsTest, MostRoomsLetTheFrameThrough) {
    int found = 0, rooms = 0;
    for (const uint32_t rate : {8000u, 16000u}) {
        for (const double clock : {1.0, 0.992, 1.007}) {
            for (uint64_t seed = 1; seed <= 8; ++seed) {
                const Samples clean =
                    Joined({Silence(rate / 4), ModelSignal(FrameOf(Text32), rate, clock, 0.4), Silence(rate)});
                const Reception heard = ReceiveFloat(Reverberated(ThroughLoudspeaker(clean, rate), rate, 0.3, seed), rate);
                const bool intact = TextsOf(heard) == std::vector<std::string>{Text32};
                found += intact ? 1 : 0;
                ++rooms;
                for (const std::string& text : TextsOf(heard)) {
                    EXPECT_EQ(text, Text32) << rate << " Hz, clock " << clock << ", room " << seed << ": " << Describe(heard);
                }
            }
        }
    }
    EXPECT_GE(found, 40) << "of " << rooms;
    std::printf("small rooms: %d of %d frames intact\n", found, rooms);
}

}  // namespace
