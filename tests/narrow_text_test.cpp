/*
 * Checks the conversions between UTF-16 and UTF-8 in both directions, and the limit ToNarrow keeps
 * when it fills a fixed buffer. Tables of cases each feed one parameterised test, and single tests
 * cover null, exact fits and the longest message. The two layers fail differently: WideToNarrow
 * and NarrowToWide return 0 and leave an empty string, while ToNarrow returns false and does not
 * touch the buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "interface/to_narrow.h"
#include "platform/narrow_text.h"
#include "tests/test_files.h"

using namespace quorvel;

namespace {

// In WideCases `wide` is the input and `narrow` the expected result; in NarrowCases it is the
// other way round. The input is passed as a C string, so a zero inside it would cut the case
// short.
struct ConversionCase {
    const char* name;
    std::u16string wide;
    std::string narrow;
};

// Wide to narrow: UTF-8, with U+FFFD for every unpaired surrogate.
const ConversionCase WideCases[] = {
    {"empty", u"", ""},
    {"ascii", u"Hello", "Hello"},
    {"two_byte", u"\u00e9", "\xC3\xA9"},
    {"three_byte", u"\u20ac", "\xE2\x82\xAC"},
    {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"lone_high", std::u16string{0xD800}, "\xEF\xBF\xBD"},
    {"lone_low_then_letter", std::u16string{0xDC00, u'A'}, "\xEF\xBF\xBD" "A"},
    {"high_high_low", std::u16string{0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    {"high_at_end", std::u16string{u'x', 0xDBFF}, "x\xEF\xBF\xBD"},
    {"last_two_byte", u"\u07ff", "\xDF\xBF"},
    {"first_three_byte", u"\u0800", "\xE0\xA0\x80"},
    {"last_before_surrogates", u"\ud7ff", "\xED\x9F\xBF"},
    {"first_after_surrogates", u"\ue000", "\xEE\x80\x80"},
    {"last_three_byte", u"\uffff", "\xEF\xBF\xBF"},
    {"first_pair", std::u16string{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
    {"last_pair", std::u16string{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
    {"lone_last_low", std::u16string{u'a', 0xDFFF, u'b'}, "a\xEF\xBF\xBD" "b"},
};

class WideToNarrowTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(WideToNarrowTest, ConvertsToUtf8) {
    const ConversionCase& c = GetParam();
    // A new case must fit in 32 bytes together with its zero, or the call returns 0.
    char narrow[32];
    const uint32_t written = WideToNarrow(c.wide.c_str(), narrow, sizeof narrow);
    // The count includes the terminating zero. In high_high_low the unpaired first surrogate gives
    // three bytes and the pair after it four, so 8 is returned.
    EXPECT_EQ(written, c.narrow.size() + 1);
    EXPECT_EQ(std::string(narrow), c.narrow);
}

INSTANTIATE_TEST_SUITE_P(Cases, WideToNarrowTest, ::testing::ValuesIn(WideCases),
                         quorvel_test::CaseName());

// Narrow to wide: invalid UTF-8 gives one U+FFFD per maximal invalid sequence.
const ConversionCase NarrowCases[] = {
    {"empty", u"", ""},
    {"ascii", u"Hi", "Hi"},
    {"mixed_valid", u"h\u00e9\u20ac\U0001F600", "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"stray_continuation", u"a\uFFFDb", "a\x80" "b"},
    {"cut_two_byte", u"\uFFFD", "\xC3"},
    {"cut_three_byte_is_one_sequence", u"\uFFFD" "A", "\xE2\x82" "A"},
    {"overlong_two_byte", u"\uFFFD\uFFFD", "\xC0\xAF"},
    {"overlong_four_byte", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF0\x80\x80\x80"},
    {"encoded_surrogate", u"\uFFFD\uFFFD\uFFFD", "\xED\xA0\x80"},
    {"beyond_u10ffff", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF4\x90\x80\x80"},
    {"invalid_lead", u"\uFFFD\uFFFD", "\xFF\xFE"},
    {"cut_four_byte_before_letter", u"\uFFFD" "z", "\xF0\x9F\x98" "z"},
    {"last_two_byte", u"\u07ff", "\xDF\xBF"},
    {"first_three_byte", u"\u0800", "\xE0\xA0\x80"},
    {"overlong_three_byte", u"\uFFFD\uFFFD\uFFFD" "a", "\xE0\x80\x80" "a"},
    {"overlong_three_byte_at_the_edge", u"\uFFFD\uFFFD\uFFFD", "\xE0\x9F\xBF"},
    {"last_before_surrogates", u"\ud7ff", "\xED\x9F\xBF"},
    {"encoded_last_low_surrogate", u"\uFFFD\uFFFD\uFFFD", "\xED\xBF\xBF"},
    {"last_three_byte", u"\uffff", "\xEF\xBF\xBF"},
    {"first_four_byte", std::u16string{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
    {"last_four_byte", std::u16string{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
    {"beyond_u10ffff_lead", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF5\x80\x80\x80"},
};

class NarrowToWideTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(NarrowToWideTest, ConvertsFromUtf8) {
    const ConversionCase& c = GetParam();
    Text2WavChar wide[32];
    // The capacity is in units, not bytes: `sizeof wide` would be 64 and would allow writing past
    // the array.
    const uint32_t written = NarrowToWide(c.narrow.c_str(), wide, 32);
    // E2 82 is a proper start of a sequence, so when 'A' cuts it off it becomes a single U+FFFD.
    // In ED A0 80 the second byte already rules the sequence out, so each of the three bytes gives
    // its own U+FFFD and 4 units are returned.
    EXPECT_EQ(written, c.wide.size() + 1);
    EXPECT_EQ(std::u16string(wide), c.wide);
}

INSTANTIATE_TEST_SUITE_P(Cases, NarrowToWideTest, ::testing::ValuesIn(NarrowCases),
                         quorvel_test::CaseName());

TEST(NarrowTextTest, TextThatDoesNotFitGivesTheEmptyString) {
    char narrow[3] = {'x', 'x', 'x'};
    EXPECT_EQ(WideToNarrow(u"\u20ac", narrow, 3), 0u);  // needs 4 bytes
    EXPECT_EQ(narrow[0], 0);
    // Two bytes and the zero fill the buffer exactly, which is still a fit.
    EXPECT_EQ(WideToNarrow(u"\u00e9", narrow, 3), 3u);

    Text2WavChar wide[2] = {u'x', u'x'};
    EXPECT_EQ(NarrowToWide("\xF0\x9F\x98\x80", wide, 2), 0u);  // a pair and the zero need 3
    EXPECT_EQ(wide[0], 0);
    // Two letters leave no room for the zero, so the whole text is refused and not shortened to
    // "a".
    EXPECT_EQ(NarrowToWide("ab", wide, 2), 0u);
}

// The piece is a string because a character beyond U+FFFF takes two units, which the fill
// constructor of u16string cannot repeat.
std::u16string Repeat(const std::u16string& piece, int times) {
    std::u16string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The cases sit on both sides of the limit: 49 pairs and three letters are 196 + 3 = 199 bytes and
// fit, while 50 pairs are 200 bytes and do not, although they are only 100 units.
struct FitCase {
    const char* name;
    std::u16string wide;
    bool fits;
};

// ToNarrow into a 200-byte buffer: at most 199 narrow bytes, whatever the
// mix of one-, two-, three- and four-byte sequences.
const FitCase FitCases[] = {
    {"ascii_199", std::u16string(199, u'a'), true},
    {"ascii_200", std::u16string(200, u'a'), false},
    {"two_byte_99_and_ascii", std::u16string(99, u'\u00e9') + u"a", true},
    {"two_byte_100", std::u16string(100, u'\u00e9'), false},
    {"three_byte_66_and_ascii", std::u16string(66, u'\u20ac') + u"a", true},
    {"three_byte_67", std::u16string(67, u'\u20ac'), false},
    {"pairs_49_and_ascii", Repeat(u"\U0001F600", 49) + u"abc", true},
    {"pairs_50", Repeat(u"\U0001F600", 50), false},
    {"empty", u"", true},
};

class ToNarrowFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(ToNarrowFitTest, FitsOnlyWithinTheBuffer) {
    const FitCase& c = GetParam();
    char buffer[PathBufferBytes];
    // A conversion that ran and did not fit would put a zero here, as WideToNarrow does, so a
    // surviving 'x' shows that the size was checked before anything was written.
    buffer[0] = 'x';
    EXPECT_EQ(ToNarrow(c.wide.c_str(), buffer, sizeof buffer), c.fits);
    if (!c.fits) {
        EXPECT_EQ(buffer[0], 'x') << "a refused text leaves the buffer untouched";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToNarrowFitTest, ::testing::ValuesIn(FitCases),
                         quorvel_test::CaseName());

TEST(ToNarrowTest, RefusesNull) {
    char buffer[PathBufferBytes];
    EXPECT_FALSE(ToNarrow(nullptr, buffer, sizeof buffer));
}

TEST(ToNarrowTest, LongestMessageConvertsWhole) {
    // 666 three-byte characters and one letter: 1,999 bytes from 667 units.
    const std::u16string message = std::u16string(666, u'\u20ac') + u"z";
    // The text and its zero need at least 2,000 bytes; as a static, the buffer takes none of them
    // from the stack.
    static char buffer[MessageBufferBytes];
    ASSERT_TRUE(ToNarrow(message.c_str(), buffer, sizeof buffer));
    EXPECT_EQ(std::string(buffer).size(), 1999u);
    EXPECT_EQ(std::string(buffer).substr(0, 3), "\xE2\x82\xAC");
}

}  // namespace
