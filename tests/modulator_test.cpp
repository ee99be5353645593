/*
 * Checks the two steps that turn frame bytes into sound: ExpandBits makes one value per bit, and
 * GenerateTones makes a slot of 160 samples from each value. The value tests go through the BitsOf
 * and TonesOf helpers and compare with fixed numbers. The two overflow tests call the functions
 * directly, with outputs preset to junk that the functions have to clear.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/modulator.h"
#include "tests/signals.h"
#include "tests/test_files.h"

using namespace quorvel;
using quorvel_test::BitsOf;
using quorvel_test::TonesOf;

namespace {

TEST(ExpandBitsTest, SendsEachByteMostSignificantBitFirst) {
    const std::vector<int32_t> expected = {0, 0, 0, 0, 0, 0, 1, 0,   // 0x02
                                           0, 1, 0, 0, 0, 0, 0, 1,   // 0x41
                                           0, 0, 0, 0, 0, 0, 1, 1};  // 0x03
    EXPECT_EQ(BitsOf({0x02, 0x41, 0x03}), expected);
    EXPECT_EQ(BitsOf({0x02, 0x03}).size(), 16u);
}

TEST(ExpandBitsTest, CountWhoseBitsDoNotFitIsEmpty) {
    BitArray bits{reinterpret_cast<int32_t*>(1), 7};
    const uint8_t byte = 0;
    // The count is 536,870,912, and 8 bits for each make 2^32, which wraps to 0 in 32 bits. Only
    // one byte is behind the pointer, so the refusal must come before the bytes are read.
    ExpandBits(&byte, UINT32_MAX / 8 + 1, bits);
    EXPECT_EQ(bits.values, nullptr);
    EXPECT_EQ(bits.count, 0u);
}

struct ToneCase {
    const char* name;
    int32_t bit;
    std::vector<int16_t> firstFive;
};

// The samples are 20000 times the sine of steps of 27 degrees for space and 54 for mark, cut
// toward zero: 20000 x sin 27 is 9079.8 and becomes 9079.
const ToneCase ToneCases[] = {
    {"space", 0, {0, 9079, 16180, 19753, 19021}},
    {"mark", 1, {0, 16180, 19021, 6180, -11755}},
    {"any_nonzero_is_mark", -7, {0, 16180, 19021, 6180, -11755}},
};

class GenerateTonesTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(GenerateTonesTest, SlotStartsWithTheTonesSamples) {
    const ToneCase& c = GetParam();
    const std::vector<int16_t> samples = TonesOf({c.bit, c.bit});
    ASSERT_EQ(samples.size(), 320u);
    EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + 5), c.firstFive);
    // The phase restarts in every slot, so both slots are the same.
    EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + 160),
              std::vector<int16_t>(samples.begin() + 160, samples.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, GenerateTonesTest, ::testing::ValuesIn(ToneCases),
                         quorvel_test::CaseName());

TEST(GenerateTonesTest, SignalOfALetterFrame) {
    const std::vector<int16_t> samples = TonesOf(BitsOf({0x02, 0x41, 0x03}));
    // Three bytes are 24 bits, and 24 slots of 160 samples make 3,840.
    ASSERT_EQ(samples.size(), 3840u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i % 160 == 0) {
            EXPECT_EQ(samples[i], 0) << "sample " << i;
        }
        ASSERT_GE(samples[i], -20000) << "sample " << i;
        ASSERT_LE(samples[i], 20000) << "sample " << i;
    }
    // Slot 6 is the 1 bit of 0x02, slot 7 its last 0 bit.
    EXPECT_EQ(samples[6 * 160 + 1], 16180);
    EXPECT_EQ(samples[7 * 160 + 1], 9079);
}

TEST(GenerateTonesTest, CountWhoseSamplesDoNotFitIsEmpty) {
    SampleBuffer samples{reinterpret_cast<int16_t*>(1), 7};
    const int32_t bit = 0;
    // The count is 26,843,546, and 160 times that is 4,294,967,360, which wraps to 64 in 32 bits:
    // a believable size for a far too small block.
    GenerateTones(&bit, UINT32_MAX / 160 + 1, samples);
    EXPECT_EQ(samples.values, nullptr);
    EXPECT_EQ(samples.count, 0u);
}

}  // namespace
