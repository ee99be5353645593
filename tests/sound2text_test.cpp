/*
 * Tests decoding from a WAV file to text, both on files the encoder wrote and on signals built by
 * hand. The hand-made ones go from frame bytes through the modem's tones to a file, with silence
 * added, samples cut or the rate changed on the way. The returned text sits in a buffer that the
 * next successful call on the same thread overwrites, so each test compares or copies it before
 * decoding again, except where that reuse is what it checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "interface/exports.h"
#include "tests/signals.h"
#include "tests/test_files.h"
#include "wav/wav_writer.h"

using namespace quorvel;
using namespace quorvel_test;

namespace {

// Writes the signal of `frame` after `leadingZeros` silent samples, as a file
// at `rate`; `keep` cuts the samples to that many (all when negative).
std::string WriteSignal(const std::string& name, const Bytes& frame, uint32_t rate = 8000,
                        std::size_t leadingZeros = 0, long keep = -1) {
    std::vector<int16_t> samples(leadingZeros, 0);
    const std::vector<int16_t> tones = SignalOf(frame);
    samples.insert(samples.end(), tones.begin(), tones.end());
    // The limit counts the leading zeros too. A value above the current length would pad the
    // signal with silence instead of cutting it.
    if (keep >= 0) samples.resize(static_cast<std::size_t>(keep));
    const std::string path = ScratchPath(name);
    // An assertion cannot be used here, because it returns without a value and this function
    // returns a string.
    EXPECT_EQ(WriteWavFile(path.c_str(), samples.data(), static_cast<uint32_t>(samples.size()), rate), WavWriteOk);
    return path;
}

// The converted path is a temporary that lives until the call has returned. The result points into
// the library's buffer and is not to be freed.
const Text2WavChar* Decode(const std::string& path) { return Sound2Text(Utf16(path).c_str()); }

struct RoundTripCase {
    const char* name;
    std::u16string message;
};

// The limit is 1999 UTF-8 bytes, not characters: 666 euro signs of three bytes plus one letter
// make 1998 + 1 = 1999.
const RoundTripCase RoundTripCases[] = {
    {"letter", u"A"},
    {"printable_ascii", u" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~"},
    {"accents", u"h\u00e9llo, w\u00f6rld"},
    {"cjk_and_emoji", u"\u6f22\u5b57 \U0001F600"},
    {"longest_ascii", std::u16string(1999, u'z')},
    {"longest_three_byte", std::u16string(666, u'\u20ac') + u"z"},
};

class Sound2TextRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Sound2TextRoundTripTest, DecodesWhatText2SoundWrote) {
    const RoundTripCase& c = GetParam();
    const std::string path = ScratchPath(std::string(c.name) + ".wav");
    ASSERT_EQ(Text2Sound(c.message.c_str(), Utf16(path).c_str()), Text2SoundOk);
    const Text2WavChar* text = Decode(path);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sound2TextRoundTripTest, ::testing::ValuesIn(RoundTripCases),
                         quorvel_test::CaseName());

struct SignalCase {
    const char* name;
    Bytes frame;
    const char16_t* text;  // null: no text
    uint32_t rate;
    std::size_t leadingZeros;
    long keep;
};

// A bit slot is 160 samples and a byte is eight slots, 1280 samples. Decoding starts at the first
// sample, so 1280 zeros shift the frame by a whole byte and it is still found, while 160 zeros
// move each bit into the wrong place. Keeping 3 * 1280 + 1279 samples leaves the fourth byte one
// sample short, so the end byte is lost and the text runs to the end of what was read.
const SignalCase SignalCases[] = {
    {"zero_byte_ends_the_text", {0x02, 0x48, 0x00, 0x69, 0x03}, u"H", 8000, 0, -1},
    {"empty_text_is_not_null", {0x02, 0x00, 0x41, 0x03}, u"", 8000, 0, -1},
    {"missing_end_byte", {0x02, 0x41, 0x42}, u"AB", 8000, 0, -1},
    {"end_byte_cut_off_mid_byte", {0x02, 0x41, 0x42, 0x03}, u"AB", 8000, 0, 3 * 1280 + 1279},
    {"stray_byte_becomes_replacement", {0x02, 0x41, 0xFF, 0x42, 0x03}, u"A\uFFFDB", 8000, 0, -1},
    {"whole_byte_of_silence_first", {0x02, 0x41, 0x03}, u"A", 8000, 1280, -1},
    {"empty_frame", {0x02, 0x03}, nullptr, 8000, 0, -1},
    {"rate_16000", {0x02, 0x41, 0x03}, nullptr, 16000, 0, -1},
    {"late_by_one_slot", {0x02, 0x41, 0x03}, nullptr, 8000, 160, -1},
    {"silence", {}, nullptr, 8000, 12800, -1},
    {"no_samples", {}, nullptr, 8000, 0, -1},
    {"159_samples", {0x02, 0x41, 0x03}, nullptr, 8000, 0, 159},
    {"1279_samples", {0x02, 0x41, 0x03}, nullptr, 8000, 0, 1279},
};

class Sound2TextSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Sound2TextSignalTest, DecodesOrGivesNull) {
    const SignalCase& c = GetParam();
    const std::string path = WriteSignal(std::string(c.name) + ".wav", c.frame, c.rate, c.leadingZeros, c.keep);
    const Text2WavChar* text = Decode(path);
    // Null and empty text are different results: a payload that begins with a zero byte gives an
    // empty string, while an empty frame gives null.
    if (c.text == nullptr) {
        EXPECT_EQ(text, nullptr);
    } else {
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Sound2TextSignalTest, ::testing::ValuesIn(SignalCases),
                         quorvel_test::CaseName());

TEST(Sound2TextTest, TextOfMoreThan1999CharactersIsRefusedNotCut) {
    Bytes frame = {0x02};
    frame.insert(frame.end(), 1999, 'x');
    frame.push_back(0x03);
    const Text2WavChar* fits = Decode(WriteSignal("1999.wav", frame));
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(std::u16string(fits).size(), 1999u);

    // Inserting behind the start byte keeps the frame whole, with 2000 characters between its two
    // frame bytes.
    frame.insert(frame.begin() + 1, 'x');
    EXPECT_EQ(Decode(WriteSignal("2000.wav", frame)), nullptr);
}

TEST(Sound2TextTest, RefusesBadPaths) {
    EXPECT_EQ(Sound2Text(nullptr), nullptr);
    EXPECT_EQ(Decode(ScratchPath("absent.wav")), nullptr);
    EXPECT_EQ(Decode(""), nullptr);
    // A 200-byte path is refused even where a file of that name exists.
    const std::string folder = ScratchPath("");
    // The scratch path of an empty name is the folder with its trailing slash, so the padding
    // brings the whole path to exactly 200 bytes.
    const std::string path = folder + std::string(200 - folder.size(), 'p');
    ASSERT_EQ(path.size(), 200u);
    // WriteSignal puts the folder in front itself, so only the part after it is passed.
    WriteSignal(path.substr(folder.size()), {0x02, 0x41, 0x03});
    // Without this check, a null result could simply mean that the file was absent.
    ASSERT_TRUE(FileExists(path));
    EXPECT_EQ(Decode(path), nullptr);
}

TEST(Sound2TextTest, TextStaysUntilTheNextCall) {
    const Text2WavChar* first = Decode(WriteSignal("first.wav", {0x02, 'o', 'n', 'e', 0x03}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Decode(ScratchPath("absent.wav")), nullptr);
    EXPECT_EQ(std::u16string(first), u"one") << "a failing call leaves the text";
    const Text2WavChar* second = Decode(WriteSignal("second.wav", {0x02, 't', 'w', 'o', 0x03}));
    // This compares addresses: the second text is written over the first, which is why the old
    // pointer reads "two" below.
    EXPECT_EQ(second, first) << "one buffer on a thread";
    EXPECT_EQ(std::u16string(first), u"two");
}

TEST(Sound2TextTest, ShorterTextAfterALongerOneIsWholeAndTerminated) {
    // The longer text goes first so that its characters are in the buffer. Without a new
    // terminator, "ab" would be followed by what is left of "longer".
    ASSERT_NE(Decode(WriteSignal("longer.wav", {0x02, 'l', 'o', 'n', 'g', 'e', 'r', 0x03})), nullptr);
    const Text2WavChar* text = Decode(WriteSignal("short.wav", {0x02, 'a', 'b', 0x03}));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"ab");
}

TEST(Sound2TextTest, EveryThreadHasItsOwnText) {
    constexpr int Threads = 8;
    std::vector<std::string> paths;
    std::vector<std::u16string> messages;
    for (int i = 0; i < Threads; ++i) {
        // Each message has its own length, from one '#' to eight, so text from another thread
        // cannot compare equal.
        messages.push_back(u"thread " + std::u16string(static_cast<std::size_t>(i + 1), u'#'));
        paths.push_back(ScratchPath("thread-" + std::to_string(i) + ".wav"));
        ASSERT_EQ(Text2Sound(messages.back().c_str(), Utf16(paths.back()).c_str()), Text2SoundOk);
    }
    // Each worker changes only its own element, so no lock is needed; the totals are read after
    // the joins.
    std::vector<int> mismatches(Threads, 0);
    std::vector<std::thread> workers;
    for (int i = 0; i < Threads; ++i) {
        // The index is captured by value because the loop goes on changing it. The vectors are
        // captured by reference and stay alive until the workers are joined.
        workers.emplace_back([&, i] {
            const std::u16string path = Utf16(paths[static_cast<std::size_t>(i)]);
            const std::u16string& message = messages[static_cast<std::size_t>(i)];
            for (int round = 0; round < 20; ++round) {
                const Text2WavChar* text = Sound2Text(path.c_str());
                if (text == nullptr || std::u16string(text) != message) ++mismatches[static_cast<std::size_t>(i)];
                // Yielding between the two comparisons gives other threads a chance to decode, so
                // a buffer shared between threads would show as a changed text.
                std::this_thread::yield();
                if (text == nullptr || std::u16string(text) != message) ++mismatches[static_cast<std::size_t>(i)];
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(mismatches, std::vector<int>(Threads, 0));
}

}  // namespace
