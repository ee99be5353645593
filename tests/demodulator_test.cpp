/*
 * Checks demodulation step by step, from the tone powers of one slot to a bit for each slot and a
 * byte for each eight bits, and then the whole path on generated signals. A slot is 160 samples at
 * 8000 Hz. The last test fixes that slots are counted from the first sample, with no search for
 * where a signal begins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modem/demodulator.h"
#include "tests/signals.h"
#include "tests/test_files.h"

using namespace quorvel;
using namespace quorvel_test;

namespace {

Bytes Demodulate(const std::vector<int16_t>& samples) { return BytesOf(SlotBitsOf(samples)); }

struct PowerCase {
    const char* name;
    std::vector<int16_t> slot;
    double p600;
    double p1200;
    int32_t bit;
};

// The first slot of the signal of one byte: a space for 0x00, a mark for 0xFF.
std::vector<int16_t> FirstSlot(uint8_t byte) {
    const std::vector<int16_t> signal = SignalOf({byte});
    return std::vector<int16_t>(signal.begin(), signal.begin() + 160);
}

// In silence both powers are zero and the bit is 0: a tie counts as a space.
const PowerCase PowerCases[] = {
    {"space", FirstSlot(0x00), 2384.0731, 0.0, 0},
    {"mark", FirstSlot(0xFF), 0.0, 2384.0982, 1},
    {"silence", std::vector<int16_t>(160, 0), 0.0, 0.0, 0},
};

class MeasureTonePairTest : public ::testing::TestWithParam<PowerCase> {};

TEST_P(MeasureTonePairTest, CleanSlotPowers) {
    const PowerCase& c = GetParam();
    ASSERT_EQ(c.slot.size(), 160u);
    // No power is negative, so an output left unwritten fails the comparison.
    double p600 = -1, p1200 = -1;
    MeasureTonePair(c.slot.data(), 0, 160, 8000.0, 600.0, 1200.0, p600, p1200);
    EXPECT_NEAR(p600, c.p600, 0.00005);
    EXPECT_NEAR(p1200, c.p1200, 0.00005);
    EXPECT_EQ(SlotBitsOf(c.slot), std::vector<int32_t>{c.bit});
}

INSTANTIATE_TEST_SUITE_P(Cases, MeasureTonePairTest, ::testing::ValuesIn(PowerCases),
                         quorvel_test::CaseName());

TEST(MeasureTonePairTest, SilenceGivesExactlyZero) {
    const std::vector<int16_t> silence(160, 0);
    double p600 = -1, p1200 = -1;
    MeasureTonePair(silence.data(), 0, 160, 8000.0, 600.0, 1200.0, p600, p1200);
    EXPECT_EQ(p600, 0.0);
    EXPECT_EQ(p1200, 0.0);
}

TEST(MeasureTonePairTest, MeasuresFromStart) {
    std::vector<int16_t> signal = SignalOf({0x01});  // seven spaces, then a mark
    double p600, p1200;
    // Sample 1120 begins the eighth slot, the one mark in 0x01; measuring from sample 0 would find
    // a space.
    MeasureTonePair(signal.data(), 7 * 160, 160, 8000.0, 600.0, 1200.0, p600, p1200);
    EXPECT_GT(p1200, p600);
}

struct CountCase {
    uint32_t samples;
    uint32_t slots;
};

TEST(DemodulateBitsTest, OneBitPerWholeSlot) {
    // A part of a slot gives no bit: 319 samples are one slot and 159 samples left over.
    for (const CountCase c : {CountCase{159, 0}, {160, 1}, {319, 1}, {320, 2}}) {
        EXPECT_EQ(SlotBitsOf(std::vector<int16_t>(c.samples, 0)).size(), c.slots) << c.samples << " samples";
    }
}

TEST(PackBitsTest, OneBytePerWholeEightBits) {
    EXPECT_EQ(BytesOf(std::vector<int32_t>(7, 1)).size(), 0u);
    EXPECT_EQ(BytesOf(std::vector<int32_t>(15, 1)), Bytes{0xFF});
    // The bits read 10000011, first bit highest, which is 0x83.
    EXPECT_EQ(BytesOf({1, 0, 0, 0, 0, 0, 1, 5}), Bytes{0x83}) << "any non-zero element is a 1";
}

TEST(DemodulatorTest, GeneratedSignalGivesItsFrameBack) {
    EXPECT_EQ(Demodulate(SignalOf({0x02, 0x41, 0x03})), (Bytes{0x02, 0x41, 0x03}));
    Bytes all;
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<uint8_t>(value));
    EXPECT_EQ(Demodulate(SignalOf(all)), all);
}

TEST(DemodulatorTest, NoSynchronisationToALateSignal) {
    const std::vector<int16_t> signal = SignalOf({0x02, 0x41, 0x03});
    std::vector<int16_t> late(160, 0);
    late.insert(late.end(), signal.begin(), signal.end());
    // The silent slot reads as a 0 bit in front and shifts the frame right by one: 02 41 03
    // becomes 01 20 81, and the last bit is left over, too few for a byte.
    EXPECT_EQ(Demodulate(late), (Bytes{0x01, 0x20, 0x81}));

    std::vector<int16_t> byteLate(1280, 0);
    byteLate.insert(byteLate.end(), signal.begin(), signal.end());
    // 1280 samples are eight slots, a whole byte, so the frame stays aligned behind one 0x00.
    EXPECT_EQ(Demodulate(byteLate), (Bytes{0x00, 0x02, 0x41, 0x03}));
}

}  // namespace
