/*
 * Tests encoding from a message to a WAV file, by reading the written file back as bytes. The
 * samples are compared with tones the modem makes from the expected frame, and whole files with
 * fixed digests, so a fault shared by both sides of the first comparison can still show in the
 * second. The rest covers the limits on message and path, and what is left on disk after a refusal
 * or over an older file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/exports.h"
#include "tests/signals.h"
#include "tests/test_files.h"

using namespace quorvel_test;

namespace {

int32_t Encode(const std::u16string& message, const std::string& path) {
    return Text2Sound(message.c_str(), Utf16(path).c_str());
}

// The samples of a file as written, past its 44-byte header.
std::vector<int16_t> SamplesOf(const Bytes& file) {
    std::vector<int16_t> samples;
    // The bound needs both bytes of a sample, so a file no longer than the header gives no samples
    // and an odd last byte is ignored.
    for (std::size_t at = 44; at + 1 < file.size(); at += 2) {
        // The low byte comes first, and the cast restores the sign: FF FF is 65535 and becomes -1.
        samples.push_back(static_cast<int16_t>(file[at] | file[at + 1] << 8));
    }
    return samples;
}

// FNV-1a, 64 bits: a digest of a whole file.
uint64_t Digest(const Bytes& bytes) {
    uint64_t hash = 14695981039346656037ull;
    // The order matters: FNV-1a mixes the byte in before it multiplies. The product wraps modulo 2
    // to the 64th by design.
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    return hash;
}

struct MessageCase {
    const char* name;
    std::u16string message;
    Bytes onTheAir;  // the frame
};

// What goes on the air is the message's UTF-8 form inside 0x02 ... 0x03.
const MessageCase MessageCases[] = {
    {"empty", u"", {0x02, 0x03}},
    {"letter", u"A", {0x02, 0x41, 0x03}},
    {"accented", u"h\u00e9", {0x02, 'h', 0xC3, 0xA9, 0x03}},
    {"outside_the_bmp", u"\U0001F600", {0x02, 0xF0, 0x9F, 0x98, 0x80, 0x03}},
    {"unpaired_surrogate", std::u16string{0xD800}, {0x02, 0xEF, 0xBF, 0xBD, 0x03}},
};

class Text2SoundMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Text2SoundMessageTest, WritesTheFrameAsTones) {
    const MessageCase& c = GetParam();
    const std::string path = ScratchPath(std::string(c.name) + ".wav");
    ASSERT_EQ(Encode(c.message, path), Text2SoundOk);
    const Bytes file = ReadFileBytes(path);
    // For "A" the frame has three bytes, so the file is 44 + 2560 * 3 = 7724 bytes.
    ASSERT_EQ(file.size(), 44 + 2560 * c.onTheAir.size());
    // These header bytes are the sample rate, 0x1F40 = 8000, and the byte rate, 0x3E80 = 16000,
    // which is two bytes for each mono sample.
    EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 32), (Bytes{0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0}));
    EXPECT_EQ(SamplesOf(file), SignalOf(c.onTheAir));
}

INSTANTIATE_TEST_SUITE_P(Cases, Text2SoundMessageTest, ::testing::ValuesIn(MessageCases),
                         quorvel_test::CaseName());

TEST(Text2SoundTest, FileLengthsOfTheShortestMessages) {
    const std::string path = ScratchPath("lengths.wav");
    ASSERT_EQ(Encode(u"", path), Text2SoundOk);
    EXPECT_EQ(ReadFileBytes(path).size(), 5164u);
    ASSERT_EQ(Encode(u"A", path), Text2SoundOk);
    const Bytes file = ReadFileBytes(path);
    EXPECT_EQ(file.size(), 7724u);
    const std::vector<int16_t> start = SamplesOf(file);
    // The first 1280 samples are the eight slots of the start byte. They must equal that byte's
    // signal alone, so what follows has no influence on them.
    EXPECT_EQ(std::vector<int16_t>(start.begin(), start.begin() + 1280), SignalOf({0x02}));
}

TEST(Text2SoundTest, FileIsTheFormatsExactByteStream) {
    // Digests of files computed apart from this code, from the format's
    // definition in IEEE double arithmetic: any change to a single byte of the
    // header, the tones or the bit order shows here, on every target.
    const std::string path = ScratchPath("golden.wav");
    ASSERT_EQ(Encode(u"A", path), Text2SoundOk);
    EXPECT_EQ(Digest(ReadFileBytes(path)), 0x68350b96694130cdull);
    ASSERT_EQ(Encode(u"Hello, w\u00f6rld", path), Text2SoundOk);
    EXPECT_EQ(Digest(ReadFileBytes(path)), 0x42cad116e45f9cedull);
}

TEST(Text2SoundTest, LongestMessageIsAccepted) {
    const std::string path = ScratchPath("longest.wav");
    ASSERT_EQ(Encode(std::u16string(1999, u'x'), path), Text2SoundOk);
    // The two frame bytes come on top of the 1999 allowed for the message, giving 2001 bytes on
    // the air and a file of 5122604.
    EXPECT_EQ(ReadFileBytes(path).size(), 44u + 2u * 1280u * 2001u);
}

struct RefusalCase {
    const char* name;
    bool nullMessage;
    std::u16string message;
    bool nullPath;
    std::string path;
    int32_t status;
};

// The message limit counts UTF-8 bytes: 1000 accented letters of two bytes are refused just as
// 2000 plain ones are. The far larger messages, 7000 and 7500 bytes, must be refused in the same
// way and not overrun anything. All of these refusals share one status.
const RefusalCase RefusalCases[] = {
    {"null_path", false, u"A", true, "", Text2SoundCannotOpen},
    {"null_message", true, u"", false, "null-message.wav", Text2SoundCannotOpen},
    {"empty_path", false, u"A", false, "", Text2SoundCannotOpen},
    {"missing_directory", false, u"A", false, "missing/out.wav", Text2SoundCannotOpen},
    {"message_of_2000_bytes", false, std::u16string(2000, u'x'), false, "long.wav", Text2SoundCannotOpen},
    {"message_of_2000_utf8_bytes", false, std::u16string(1000, u'\u00e9'), false, "long-utf8.wav",
     Text2SoundCannotOpen},
    {"message_far_beyond_the_buffer", false, std::u16string(7000, u'x'), false, "far.wav", Text2SoundCannotOpen},
    {"three_byte_message_far_beyond_the_buffer", false, std::u16string(2500, u'\u20ac'), false, "far-utf8.wav",
     Text2SoundCannotOpen},
    {"path_of_200_bytes", false, u"A", false, std::string(200 - 1, 'p') + "q", Text2SoundCannotOpen},
};

class Text2SoundRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Text2SoundRefusalTest, CreatesNothing) {
    const RefusalCase& c = GetParam();
    // Relative names are placed in the scratch folder; the 200-byte path is
    // built to be exactly 200 bytes there.
    std::string path = c.path;
    if (!path.empty() && path.size() < 100) path = ScratchPath(path);
    // The listed long name only marks the case by its size; the real path is rebuilt so that
    // folder and padding together make 200 bytes.
    if (path.size() >= 200) {
        const std::string folder = ScratchPath("");
        path = folder + std::string(200 - folder.size(), 'p');
    }
    // The wide path is a named variable because the pointer handed to the call below must stay
    // valid throughout it.
    const std::u16string widePath = Utf16(path);
    const int32_t status = Text2Sound(c.nullMessage ? nullptr : c.message.c_str(),
                                      c.nullPath ? nullptr : widePath.c_str());
    EXPECT_EQ(status, c.status);
    // The null and empty path cases have no file to look for.
    if (!path.empty()) {
        EXPECT_FALSE(FileExists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Text2SoundRefusalTest, ::testing::ValuesIn(RefusalCases),
                         quorvel_test::CaseName());

TEST(Text2SoundTest, PathOf199BytesIsAccepted) {
    const std::string folder = ScratchPath("");
    // Four bytes are set aside for ".wav", so that the whole path is 199 bytes, one below the
    // refused length.
    const std::string path = folder + std::string(199 - folder.size() - 4, 'p') + ".wav";
    ASSERT_EQ(path.size(), 199u);
    EXPECT_EQ(Encode(u"A", path), Text2SoundOk);
    EXPECT_TRUE(FileExists(path));
}

TEST(Text2SoundTest, ReplacesAnExistingFile) {
    const std::string path = ScratchPath("existing.wav");
    // The old file is far longer than the 5164 bytes that replace it, so anything left of it would
    // show in the size.
    WriteFileBytes(path, Bytes(50000, 0x55));
    ASSERT_EQ(Encode(u"", path), Text2SoundOk);
    EXPECT_EQ(ReadFileBytes(path).size(), 5164u);
}

TEST(Text2SoundTest, FailedWriteIsReported) {
    // On Linux this device opens normally but fails writes as if the disk were full, which
    // separates a failed write from a failed open.
    if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    EXPECT_EQ(Encode(u"A", "/dev/full"), Text2SoundWriteFailed);
}

}  // namespace
