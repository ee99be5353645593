// Acquisition on its own, on one window of clean working samples: the
// clock, the first slot and the tones' references of a frame, or why there
// is none.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "receiver/acquisition.h"
#include "tests/receiver/stage_signals.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;
using namespace quorvel::receiver;

namespace {

constexpr double Amplitude = 0.2;
constexpr double QuietFloor = 1e-9;  // the onset detector's floor in silence, near enough

struct Window {
    AcquisitionResult result;
    AcquiredFrame frame;
};

// Acquires over a window from working sample `from` of `samples` (padded
// with silence to a whole window). A window from sample 0 opens at the
// stream's first sample, where a start byte may have been cut short.
Window AcquireFrom(const Samples& samples, uint64_t from = 160) {
    const StageRing r = RingOf(Joined({samples, Silence(AcquisitionSamples)}));
    AcquisitionScratch scratch{};
    EXPECT_TRUE(CreateAcquisitionScratch(scratch));
    Window w{};
    w.result = Acquire(r.ring, from, AcquisitionSamples, 0, QuietFloor, scratch, w.frame);
    DestroyAcquisitionScratch(scratch);
    return w;
}

Samples Sent(const std::vector<uint8_t>& bytes, double clock, std::size_t lead) {
    return Joined({Silence(lead), ModelSignal(bytes, 8000, clock, Amplitude)});
}

struct FoundCase {
    const char* name;
    double clock;
    std::size_t lead;
};

class AcquisitionFindsTest : public ::testing::TestWithParam<FoundCase> {};

// The clock to 0.05 %, the start byte's first slot to a sample, and each
// tone's reference at the tone's correlation, A P / 2.
TEST_P(AcquisitionFindsTest, ClockFirstSlotAndReferences) {
    const FoundCase& c = GetParam();
    const Window w = AcquireFrom(Sent(FrameOf("acquired"), c.clock, c.lead));
    ASSERT_EQ(w.result, AcquisitionResult::Found);
    EXPECT_NEAR(w.frame.rate, c.clock, 0.0005);
    EXPECT_NEAR(w.frame.period, NominalPeriod / c.clock, 0.1);
    EXPECT_NEAR(w.frame.start, static_cast<double>(c.lead), 1.0);
    EXPECT_EQ(w.frame.lostSlots, 0u);
    const double correlation = Amplitude * w.frame.period / 2.0;
    EXPECT_NEAR(std::sqrt(Norm(w.frame.space)), correlation, 0.03 * correlation);
    EXPECT_NEAR(std::sqrt(Norm(w.frame.mark)), correlation, 0.03 * correlation);
    EXPECT_LT(w.frame.noise, 1e-3 * correlation * correlation);
}

const FoundCase FoundCases[] = {
    {"nominal_clock", 1.0, 1234},
    {"clock_2_percent_fast", 1.02, 1000},
    {"clock_2_percent_slow_odd_lead", 0.98, 777},
};

INSTANTIATE_TEST_SUITE_P(Cases, AcquisitionFindsTest, ::testing::ValuesIn(FoundCases), quorvel_test::CaseName());

// Both tones moved off the bit clock by the same offset: the clock and the
// offset apart, to 0.05 % and 0.05 Hz, the first slot to 1.5 samples, and
// references as large as on the clock (the offset's phase turned back).
struct ShiftCase {
    const char* name;
    double offsetHz;
    double clock;
};

class AcquisitionShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(AcquisitionShiftTest, ClockAndOffsetApart) {
    const ShiftCase& c = GetParam();
    PathShape shape;
    shape.offsetHz = c.offsetHz;
    shape.clock = c.clock;
    const Window w = AcquireFrom(Joined({Silence(1000), ShapedSignal(FrameOf("off the bit clock"), 8000, shape, Amplitude)}));
    ASSERT_EQ(w.result, AcquisitionResult::Found);
    EXPECT_NEAR(w.frame.rate, c.clock, 0.0005);
    EXPECT_NEAR(w.frame.shiftTurn * WorkingRate / TwoPi, c.offsetHz, 0.05);
    EXPECT_NEAR(w.frame.start, 1000.0, 1.5);
    const double correlation = Amplitude * w.frame.period / 2.0;
    EXPECT_NEAR(std::sqrt(Norm(w.frame.space)), correlation, 0.05 * correlation);
    EXPECT_NEAR(std::sqrt(Norm(w.frame.mark)), correlation, 0.05 * correlation);
}

const ShiftCase ShiftCases[] = {
    {"minus_27_Hz_1_percent_fast", -27.0, 1.01},
    {"plus_0_6_Hz", 0.6, 1.0},
    {"plus_30_Hz_2_percent_slow", 30.0, 0.98},
};

INSTANTIATE_TEST_SUITE_P(Cases, AcquisitionShiftTest, ::testing::ValuesIn(ShiftCases), quorvel_test::CaseName());

// A speed that wobbles within the window (the slots move by up to 12
// samples off any one grid over it): no shift off the bit clock, the first
// slot to 4 samples (starts are tried 8 apart; the references hold the
// rest), and references as large as a steady clock's, with next to no
// noise: the first bytes followed as the timing turns.
struct WobbleCase {
    const char* name;
    double depth;
    double hz;
};

class AcquisitionWobbleTest : public ::testing::TestWithParam<WobbleCase> {};

TEST_P(AcquisitionWobbleTest, FollowsTheTurningTiming) {
    const WobbleCase& c = GetParam();
    PathShape shape;
    shape.wowDepth = c.depth;
    shape.wowHz = c.hz;
    const Window w = AcquireFrom(Joined({Silence(1000), ShapedSignal(FrameOf("a speed that wobbles"), 8000, shape, Amplitude)}));
    ASSERT_EQ(w.result, AcquisitionResult::Found);
    EXPECT_EQ(w.frame.shiftTurn, 0.0);
    EXPECT_NEAR(w.frame.start, 1000.0, 4.0);
    const double correlation = Amplitude * NominalPeriod / 2.0;
    EXPECT_NEAR(std::sqrt(Norm(w.frame.space)), correlation, 0.05 * correlation);
    EXPECT_NEAR(std::sqrt(Norm(w.frame.mark)), correlation, 0.05 * correlation);
    EXPECT_LT(w.frame.noise, 1e-3 * correlation * correlation);
}

const WobbleCase WobbleCases[] = {
    {"0_3_percent_at_0_3_Hz", 0.003, 0.3},
    {"0_5_percent_at_0_3_Hz", 0.005, 0.3},
    {"0_5_percent_at_1_Hz", 0.005, 1.0},
    {"0_5_percent_at_2_Hz", 0.005, 2.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, AcquisitionWobbleTest, ::testing::ValuesIn(WobbleCases), quorvel_test::CaseName());

// What acquisition says of a window that holds no frame it can take.
struct MissCase {
    const char* name;
    Samples (*make)();
    AcquisitionResult result;
};

const MissCase MissCases[] = {
    // (Alternating bits: the start byte's search takes eight slots with one
    // wrong, which most text holds somewhere.)
    // Two bytes of signal and no start byte: fewer slots than the shortest
    // frame.
    {"two_bytes_too_short", [] { return Sent({0x55, 0x55}, 1.0, 1000); }, AcquisitionResult::TooShort},
    // Bytes of signal without a start byte at their front.
    {"no_start_byte", [] { return Sent({0x55, 0x55, 0x55, 0x55, 0x03}, 1.0, 1000); }, AcquisitionResult::NoStart},
    // A frame whose start byte lies after the first LatestStartSlot slots.
    {"start_byte_too_late",
     [] { return Sent({0x55, 0x55, 0x55, 0x02, 0x41, 0x03}, 1.0, 1000); }, AcquisitionResult::NoStart},
};

class AcquisitionMissesTest : public ::testing::TestWithParam<MissCase> {};

TEST_P(AcquisitionMissesTest, SaysWhy) {
    EXPECT_EQ(AcquireFrom(GetParam().make()).result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Cases, AcquisitionMissesTest, ::testing::ValuesIn(MissCases), quorvel_test::CaseName());

// A window at the stream's first sample that opens inside the start byte
// (3 slots and 40 samples of it cut): the slots before the first whole one
// count as its 0 bits, and the start lies before the stream.
TEST(AcquisitionCutStartTest, LostSlotsOfTheStartByte) {
    const Samples whole = ModelSignal(FrameOf("cut short"), 8000, 1.0, Amplitude);
    const Samples cut(whole.begin() + 3 * 160 + 40, whole.end());
    const Window w = AcquireFrom(cut, 0);
    ASSERT_EQ(w.result, AcquisitionResult::Found);
    EXPECT_EQ(w.frame.lostSlots, 4u);
    EXPECT_NEAR(w.frame.start, -(3.0 * 160 + 40), 1.0);
}

}  // namespace
