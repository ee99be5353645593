// The second pass on its own: which bits it flips, and what it leaves.
// Bit indices count from the start byte's first bit, so the payload's
// first byte holds bits 8 to 15, its most significant bit first.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "receiver/second_pass.h"
#include "receiver/tuning.h"
#include "tests/test_files.h"

using quorvel::receiver::SecondPass;
using quorvel::receiver::SecondPassResult;
using quorvel::receiver::WeakBit;

namespace {

// The payload's byte `byte`'s bit of weight `mask`.
uint32_t BitOf(uint32_t byte, uint32_t mask) {
    uint32_t index = 8 * (byte + 1);
    for (uint32_t m = 0x80; m != mask; m >>= 1) ++index;
    return index;
}

struct PassCase {
    const char* name;
    std::string received;
    std::vector<WeakBit> weak;  // least sure first
    std::string expected;
    uint32_t flips;
};

class SecondPassTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(SecondPassTest, MendsOnlyWhatTheChecksShowAndTheBitsAllow) {
    const PassCase& c = GetParam();
    std::vector<uint8_t> payload(c.received.begin(), c.received.end());
    const SecondPassResult result =
        SecondPass(payload.data(), static_cast<uint32_t>(payload.size()), c.weak.data(), static_cast<uint32_t>(c.weak.size()));
    EXPECT_EQ(std::string(payload.begin(), payload.end()), c.expected);
    EXPECT_EQ(result.flips, c.flips);
    if (c.flips == 0) {
        EXPECT_EQ(result.logLikelihood, 0.0);
    }
}

const PassCase Cases[] = {
    // 's' came out 0xF3, its top bit the least sure of the frame.
    {"lost_top_bit", "sent a\xF3 sound", {{BitOf(6, 0x80), 0.5}, {BitOf(2, 0x04), 1.0}}, "sent as sound", 1},
    // The least sure bit would make no valid text; the next one does.
    {"the_flip_that_passes", "sent a\xF3 sound", {{BitOf(1, 0x02), 0.3}, {BitOf(6, 0x80), 1.5}}, "sent as sound", 1},
    // A control character (0x14 from 'T', its 0x40 lost).
    {"control_character", "\x14his", {{BitOf(0, 0x40), 2.0}}, "This", 1},
    // Two bytes each lost their top bit.
    {"two_flips", "\xE1\xE2", {{BitOf(0, 0x80), 0.4}, {BitOf(1, 0x80), 0.6}, {BitOf(0, 0x01), 0.9}}, "ab", 2},
    // Of two flips that pass, the less sure bit's.
    {"the_likelier_candidate", "x\xC3", {{BitOf(1, 0x80), 0.2}, {BitOf(1, 0x40), 0.8}}, "xC", 1},
    // Valid text is left alone, however unsure its bits.
    {"valid_text", "abc", {{BitOf(0, 0x80), 0.1}}, "abc", 0},
    // A text in a sender's code page, decided clearly: no bit is unsure
    // enough to flip ("café" in Latin-1).
    {"code_page_text_decided_clearly", "caf\xE9", {{BitOf(3, 0x80), quorvel::receiver::SecondPassLlr}}, "caf\xE9", 0},
    // Bits of the start and end bytes are no part of the search.
    {"start_and_end_bytes_left_alone", "\xF3", {{2, 0.1}, {BitOf(1, 0x02), 0.2}}, "\xF3", 0},
    // No candidate passes: the frame keeps its bytes.
    {"nothing_passes", "\xF3\xF3", {{BitOf(0, 0x80), 0.5}}, "\xF3\xF3", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, SecondPassTest, ::testing::ValuesIn(Cases), quorvel_test::CaseName());

// What a flip leaves of the frame's likelihood of being intact: the flipped
// bit no longer counts as decided (its likelihood, near a half for an
// unsure bit, comes back), but the candidate has its share only of the
// passing candidates' odds. So the surer the flipped bit, the less likely
// the mended frame, below the frame as decided once the bit was fairly
// sure; and candidates that pass beside it take their share.
TEST(SecondPassLikelihoodTest, FlipsLowerTheConfidence) {
    std::vector<double> likelihoods;
    for (const double llr : {0.2, 1.0, 3.0}) {
        std::vector<uint8_t> payload = {'a', 0xF3};
        const WeakBit weak[] = {{BitOf(1, 0x80), llr}};
        const SecondPassResult result = SecondPass(payload.data(), 2, weak, 1);
        ASSERT_EQ(result.flips, 1u);
        likelihoods.push_back(result.logLikelihood);
    }
    EXPECT_LT(likelihoods[0], std::log(2.0));
    EXPECT_LT(likelihoods[1], likelihoods[0]);
    EXPECT_LT(likelihoods[2], likelihoods[1]);
    EXPECT_LT(likelihoods[2], 0.0);
    // 0x14: 'T' with its 0x40 lost, or '4' with its 0x20 lost.
    std::vector<uint8_t> payload = {0x14};
    const WeakBit weak[] = {{BitOf(0, 0x40), 1.0}, {BitOf(0, 0x20), 1.0}};
    const SecondPassResult shared = SecondPass(payload.data(), 1, weak, 2);
    EXPECT_EQ(shared.flips, 1u);
    EXPECT_LT(shared.logLikelihood, likelihoods[1] - 0.4);
}

}  // namespace

// The end byte's bits, however unsure, take none of the search's places: a
// payload bit behind as many of them as the search flips at most is still
// found.
TEST(SecondPassEndByteTest, TheEndBytesBitsTakeNoPlaceInTheSearch) {
    const std::string received = "sent a\xF3 sound";
    const auto length = static_cast<uint32_t>(received.size());
    // The frame's bytes with its end byte behind them, as the tracker holds them.
    std::vector<uint8_t> frame(received.begin(), received.end());
    frame.push_back(0x03);
    std::vector<WeakBit> weak;
    for (uint32_t i = 0; i < quorvel::receiver::SecondPassBits; ++i) {
        weak.push_back(WeakBit{BitOf(length, 0x80u >> (i % 8)), 0.05 + 0.01 * i});
    }
    weak.push_back(WeakBit{BitOf(6, 0x80), 0.5});
    const SecondPassResult result = SecondPass(frame.data(), length, weak.data(), static_cast<uint32_t>(weak.size()));
    EXPECT_EQ(std::string(frame.data(), frame.data() + length), "sent as sound");
    EXPECT_EQ(result.flips, 1u);
    EXPECT_EQ(frame[length], 0x03) << "the end byte is never flipped";
}
