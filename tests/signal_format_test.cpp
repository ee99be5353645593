/*
 * Checks both ends of the framing step: wrapping text between a start byte 0x02 and an end byte
 * 0x03, and finding that payload again in a byte array. Both are driven by tables whose rows give
 * input and exact result. The byte values are not escaped, so text containing 0x03 is framed as it
 * is but would be read back only up to that byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/signal_format.h"
#include "platform/heap.h"
#include "tests/test_files.h"

using namespace quorvel;

namespace {

using Bytes = std::vector<uint8_t>;

struct FrameCase {
    const char* name;
    std::string text;
    Bytes frame;
};

const FrameCase FrameCases[] = {
    {"empty", "", {0x02, 0x03}},
    {"letter", "A", {0x02, 0x41, 0x03}},
    {"end_byte_inside_is_not_escaped", "a\x03" "b", {0x02, 0x61, 0x03, 0x62, 0x03}},
};

class FrameMessageTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameMessageTest, WrapsTextInStartAndEnd) {
    const FrameCase& c = GetParam();
    uint8_t* frame = FrameMessage(c.text.data(), static_cast<uint32_t>(c.text.size()));
    ASSERT_NE(frame, nullptr);
    // An expectation, not an assertion, so that a mismatch still reaches the release of the block
    // below.
    EXPECT_EQ(Bytes(frame, frame + c.text.size() + 2), c.frame);
    ReleaseBlock(frame);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameMessageTest, ::testing::ValuesIn(FrameCases),
                         quorvel_test::CaseName());

TEST(FrameMessageTest, LengthWithoutRoomForTheFrameBytesIsRefused) {
    // Adding the two frame bytes to 4294967294 would wrap a 32-bit length to 0. The text passed is
    // empty, so the refusal has to come before anything is copied from it.
    EXPECT_EQ(FrameMessage("", UINT32_MAX - 1), nullptr);
}

struct PayloadCase {
    const char* name;
    Bytes bytes;
    bool found;
    uint32_t offset;
    uint32_t length;
};

// Offset and length describe the payload without its frame bytes. In the first row the start byte
// is at index 1 and the end byte at 4, so the payload begins at 2 and has length 2. A frame with
// nothing in it counts as not found.
const PayloadCase PayloadCases[] = {
    {"leading_byte_and_second_start", {0x00, 0x02, 0x48, 0x69, 0x03, 0x02}, true, 2, 2},
    {"no_end_runs_to_the_end", {0x02, 0x41, 0x42}, true, 1, 2},
    {"empty_frame", {0x02, 0x03}, false, 0, 0},
    {"no_start", {0x41, 0x42, 0x03}, false, 0, 0},
    {"start_last", {0x41, 0x02}, false, 0, 0},
    {"end_before_start_ignored", {0x03, 0x02, 0x41, 0x03}, true, 2, 1},
    {"start_inside_payload_is_payload", {0x02, 0x41, 0x02, 0x42, 0x03}, true, 1, 3},
    {"first_of_two_end_bytes_ends_it", {0x02, 0x41, 0x03, 0x42, 0x03}, true, 1, 1},
    {"empty_array", {}, false, 0, 0},
};

class FindPayloadTest : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(FindPayloadTest, FindsTheFirstFrame) {
    const PayloadCase& c = GetParam();
    // No row expects 99, so an output left unset on a find shows up as a mismatch.
    uint32_t offset = 99, length = 99;
    ASSERT_EQ(FindPayload(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), offset, length), c.found);
    if (c.found) {
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(length, c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FindPayloadTest, ::testing::ValuesIn(PayloadCases),
                         quorvel_test::CaseName());

}  // namespace
