// A recording that begins inside a frame's start byte: the signal is there
// from the stream's first sample, and the start byte has lost some of its
// six leading 0 slots (the first slot left perhaps only in part). The frame
// is found at any cut, rate and clock; elsewhere in a stream, a start byte
// that lacks its first slots is no start byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;

namespace {

const std::string Text = "cut at the front";

Samples CutFront(const Samples& signal, std::size_t cut) { return Samples(signal.begin() + static_cast<std::ptrdiff_t>(cut), signal.end()); }

struct CutCase {
    const char* name;
    uint32_t rate;
    double clock;
    double cutSlots;  // of the start byte, at the sender's clock
    double gain;
    double dc;
};

class CutStartTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutStartTest, FindsTheFrame) {
    const CutCase& c = GetParam();
    const Samples whole =
        Joined({ModelSignal(FrameOf(Text), c.rate, c.clock, c.gain * EncoderAmplitude), Silence(c.rate / 2)});
    const auto cut = static_cast<std::size_t>(std::lround(c.cutSlots * 0.02 / c.clock * c.rate));
    const Samples heard = PlusDc(QuantisedTo16Bits(CutFront(whole, cut)), c.dc);
    const Reception reception = ReceiveInt16(heard, c.rate);
    ASSERT_EQ(TextsOf(reception), std::vector<std::string>{Text}) << Describe(reception);
    const QuorvelReceivedMessage& m = reception.messages[0].fields;
    EXPECT_EQ(m.startFrame, 0u);
    const double end = (8.0 * static_cast<double>(Text.size() + 2) - c.cutSlots) * 0.02 / c.clock;
    EXPECT_NEAR(static_cast<double>(m.endFrame) / c.rate, end, 0.002);
    EXPECT_NEAR(m.rateRatio, c.clock, 0.002);
    EXPECT_GT(m.confidence, 0.9);
}

const CutCase CutCases[] = {
    {"four_samples_8000", 8000, 1.0, 4.0 / 160, 1.0, 0.0},
    {"ten_samples_8000", 8000, 1.0, 10.0 / 160, 1.0, 0.0},
    {"forty_samples_8000", 8000, 1.0, 40.0 / 160, 1.0, 0.0},
    {"one_slot_8000", 8000, 1.0, 1.0, 1.0, 0.0},
    {"two_and_a_third_slots_8000", 8000, 1.0, 2.33, 1.0, 0.0},
    {"five_and_a_half_slots_8000", 8000, 1.0, 5.5, 1.0, 0.0},
    {"five_and_nine_tenths_slots_8000", 8000, 1.0, 5.9, 1.0, 0.0},
    {"three_tenths_slot_44100", 44100, 1.0, 0.3, 1.0, 0.0},
    {"four_and_a_quarter_slots_48000_fast", 48000, 1.02, 4.25, 1.0, 0.0},
    {"one_and_seven_tenths_slots_22050_slow", 22050, 0.98, 1.7, 0.5, 0.0},
    {"three_slots_16000_quiet", 16000, 1.0, 3.0, 0.02, 0.0},
    {"half_a_slot_8000_with_dc", 8000, 1.0, 0.5, 0.3, 0.35},
    {"five_and_a_tenth_slots_8000_with_dc", 8000, 1.013, 5.1, 0.1, -0.3},
};

INSTANTIATE_TEST_SUITE_P(Cases, CutStartTest, ::testing::ValuesIn(CutCases), quorvel_test::CaseName());

// The same cut frame after a quiet spell inside a stream is no frame: only
// the stream's own beginning may have cut its start byte.
TEST(CutStartTest, OnlyTheStreamsBeginningCutsAStartByte) {
    const Samples whole = ModelSignal(FrameOf(Text), 8000);
    for (const std::size_t cut : {320u, 650u}) {
        const Reception reception = ReceiveFloat(Joined({Silence(8000), CutFront(whole, cut), Silence(4000)}), 8000);
        EXPECT_TRUE(reception.messages.empty()) << cut << ": " << Describe(reception);
    }
}

}  // namespace

// A cut start byte must be as loud as its frame, within StartSlotLevel
// (6 dB): what is left of it quieter than that is no start byte of this
// frame (another sender's tail, say), and one a little quieter is.
TEST(CutStartTest, TheCutStartBytesLevelIsCheckedAgainstItsFrame) {
    const struct {
        const char* name;
        double startByteDb;  // the cut start byte against the rest of the frame
        bool found;
    } cases[] = {
        {"level", 0.0, true},
        {"4.4_dB_under", -4.4, true},
        {"7.5_dB_under", -7.5, false},
        {"9_dB_under", -9.0, false},
        {"14_dB_under", -14.0, false},
    };
    const Samples whole = Joined({ModelSignal(FrameOf(Text), 8000), Silence(4000)});
    const std::size_t cut = 2 * 160 + 53;  // 2.33 slots of the eight
    for (const auto& c : cases) {
        Samples heard = CutFront(whole, cut);
        const auto gain = static_cast<float>(std::pow(10.0, c.startByteDb / 20.0));
        for (std::size_t i = 0; i < 8 * 160 - cut; ++i) heard[i] *= gain;
        const Reception reception = ReceiveFloat(heard, 8000);
        const bool found = TextsOf(reception) == std::vector<std::string>{Text};
        EXPECT_EQ(found, c.found) << c.name << ": " << Describe(reception);
    }
}
