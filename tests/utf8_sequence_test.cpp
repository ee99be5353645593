// The one reading of UTF-8: the library's narrow text, and what decode and
// receive print, what encode accepts, and what a terminal is shown escaped
// all rest on it.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8_sequence.h"
#include "tests/test_files.h"

namespace {

struct SequenceCase {
    const char* name;
    std::string bytes;
    std::size_t length;  // 0: no well-formed sequence starts there
    char32_t code;
    std::size_t taken;   // what a reader that replaces it with one U+FFFD moves past
};

const SequenceCase Sequences[] = {
    {"ascii", "a", 1, U'a', 1},
    {"zero", std::string(1, '\0'), 1, 0, 1},
    {"two_bytes", "\xC3\xA9", 2, 0xE9, 2},
    {"three_bytes", "\xE2\x82\xAC", 3, 0x20AC, 3},
    {"four_bytes", "\xF0\x9F\x98\x80", 4, 0x1F600, 4},
    {"highest_code_point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 4},
    {"only_its_own_bytes", "\xC3\xA9z", 2, 0xE9, 2},
    {"lone_continuation", "\x80", 0, 0, 1},
    {"overlong_two_bytes", "\xC0\x80", 0, 0, 1},
    {"overlong_three_bytes", "\xE0\x9F\xBF", 0, 0, 1},
    {"overlong_four_bytes", "\xF0\x8F\xBF\xBF", 0, 0, 1},
    {"surrogate", "\xED\xA0\x80", 0, 0, 1},
    {"last_before_surrogates", "\xED\x9F\xBF", 3, 0xD7FF, 3},
    {"beyond_u10ffff", "\xF4\x90\x80\x80", 0, 0, 1},
    {"lead_f5", "\xF5\x80\x80\x80", 0, 0, 1},
    {"cut_short", "\xE2\x82", 0, 0, 2},
    {"continuation_missing", "\xE2\x82z", 0, 0, 2},
    {"four_cut_after_three", "\xF0\x9F\x98z", 0, 0, 3},
    {"zero_inside", std::string("\xE2\0\x82", 3), 0, 0, 1},
};

class Utf8SequenceTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Utf8SequenceTest, ReadsWellFormedSequencesOnly) {
    const SequenceCase& c = GetParam();
    char32_t code = 0xFFFFFFFF;
    std::size_t taken = 0;
    const std::size_t length =
        quorvel::Utf8SequenceAt(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), code, &taken);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(taken, c.taken);
    if (c.length > 0) {
        EXPECT_EQ(static_cast<uint32_t>(code), static_cast<uint32_t>(c.code));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8SequenceTest, ::testing::ValuesIn(Sequences), quorvel_test::CaseName());

}  // namespace
