// Impulses in a frame: a click, a run of infinite or NaN float samples. An
// impulse must not decide a slot: the receiver gives the right text, or a
// text it is unsure of, never a wrong text it is sure of.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;

namespace {

const std::string Text = "a click in the frame";
const double Quiet = std::pow(10.0, -30.0 / 20.0);  // -30 dBFS peak
constexpr std::size_t Lead = 4000;

Samples QuietFrame(uint32_t rate) {
    return Joined({Silence(Lead * rate / 8000), ModelSignal(FrameOf(Text), rate, 1.0, Quiet), Silence(rate / 2)});
}

// `count` samples from `at` set to `value`.
Samples With(Samples signal, std::size_t at, std::size_t count, float value) {
    for (std::size_t i = at; i < at + count && i < signal.size(); ++i) signal[i] = value;
    return signal;
}

// Where the 22 clicks fall: spread over the frame's slots, each at its own
// place in its slot.
std::size_t Position(int i, uint32_t rate) {
    const double slots = 8.0 * static_cast<double>(Text.size() + 2);
    const double at = (0.3 + static_cast<double>(i)) * slots / 22.0 + 0.37 * static_cast<double>(i % 3);
    return (Lead + static_cast<std::size_t>(at * 160.0)) * rate / 8000;
}

struct Tally {
    int right = 0;
    int sureWrong = 0;
    std::string wrongs;
};

void Count(const Reception& heard, Tally& tally, int i) {
    if (TextsOf(heard) == std::vector<std::string>{Text}) ++tally.right;
    for (const Heard& h : heard.messages) {
        if (h.text == Text || h.fields.confidence < 0.5) continue;
        ++tally.sureWrong;
        tally.wrongs += "position " + std::to_string(i) + ": " + Describe(heard) + "\n";
    }
}

struct ImpulseCase {
    const char* name;
    uint32_t rate;
    std::size_t length;  // samples of the impulse
    float value;
    int leastRight;  // of 22
};

class ImpulseTest : public ::testing::TestWithParam<ImpulseCase> {};

TEST_P(ImpulseTest, NeverDecidesASlot) {
    const ImpulseCase& c = GetParam();
    const Samples clean = QuietFrame(c.rate);
    Tally tally;
    for (int i = 0; i < 22; ++i) Count(ReceiveFloat(With(clean, Position(i, c.rate), c.length, c.value), c.rate), tally, i);
    EXPECT_GE(tally.right, c.leastRight) << tally.wrongs;
    EXPECT_EQ(tally.sureWrong, 0) << tally.wrongs;
}

const ImpulseCase ImpulseCases[] = {
    {"click_of_three_samples_at_full_scale", 8000, 3, 1.0f, 20},
    {"click_of_three_samples_at_full_scale_44100", 44100, 3, -1.0f, 20},
    {"click_of_three_samples_at_16_times_full_scale", 8000, 3, 16.0f, 20},
    {"run_of_infinite_samples", 8000, 5, std::numeric_limits<float>::infinity(), 20},
    {"run_of_nan_samples", 8000, 40, std::numeric_limits<float>::quiet_NaN(), 20},
    {"run_of_infinite_samples_48000", 48000, 12, -std::numeric_limits<float>::infinity(), 20},
};

INSTANTIATE_TEST_SUITE_P(Cases, ImpulseTest, ::testing::ValuesIn(ImpulseCases), quorvel_test::CaseName());

// The clicks are what the name says: each lands inside the frame, and the
// frame without them is received.
TEST(ImpulseTest, FixtureClicksFallInsideTheFrame) {
    const Samples clean = QuietFrame(8000);
    EXPECT_EQ(TextsOf(ReceiveFloat(clean, 8000)), std::vector<std::string>{Text});
    const std::size_t end = Lead + 8 * (Text.size() + 2) * 160;
    for (int i = 0; i < 22; ++i) {
        EXPECT_GT(Position(i, 8000), Lead);
        EXPECT_LT(Position(i, 8000) + 3, end);
    }
}

}  // namespace
