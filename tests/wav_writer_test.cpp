/*
 * Checks the bytes the WAV writer puts on disk. The tests that examine content read the scratch
 * file back raw and not through the WAV reader, so a mistake shared by reader and writer would
 * still show. Others check which status a refused or failed write returns and whether it left a
 * file behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_files.h"
#include "wav/wav_writer.h"

using namespace quorvel;
using namespace quorvel_test;

namespace {

// Each byte is widened before the shift, as a plain byte promotes to int and 0x80 shifted by 24
// would not fit it. Needs four bytes from `at` on.
uint32_t Le32At(const Bytes& bytes, std::size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// The three sizes follow from two bytes per sample: 2560 samples make 5120 data bytes, 36 more for
// the RIFF size and 44 more for the file.
struct SizeCase {
    uint32_t samples;
    uint32_t riffSize;
    uint32_t dataSize;
    std::size_t fileLength;
};

TEST(WavWriterTest, SizeFieldsFollowTheSampleCount) {
    for (const SizeCase c : {SizeCase{2560, 5156, 5120, 5164}, {3840, 7716, 7680, 7724}, {0, 36, 0, 44}}) {
        // One path for every pass, so the final 44-byte file must replace one of 7724 bytes.
        const std::string path = ScratchPath("sizes.wav");
        const std::vector<int16_t> samples(c.samples, 0);
        ASSERT_EQ(WriteWavFile(path.c_str(), samples.data(), c.samples, 8000), WavWriteOk);
        const Bytes file = ReadFileBytes(path);
        EXPECT_EQ(file.size(), c.fileLength) << c.samples << " samples";
        EXPECT_EQ(Le32At(file, 4), c.riffSize);
        EXPECT_EQ(Le32At(file, 40), c.dataSize);
    }
}

TEST(WavWriterTest, WritesTheCanonicalHeaderAndLittleEndianSamples) {
    const std::string path = ScratchPath("header.wav");
    const std::vector<int16_t> samples = {0, 1, -1, 0x1234, -32768, 32767};
    ASSERT_EQ(WriteWavFile(path.c_str(), samples.data(), 6, 8000), WavWriteOk);
    const Bytes expected = {
        'R', 'I', 'F', 'F', 48, 0, 0, 0, 'W', 'A', 'V', 'E',             //
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,                     // PCM, mono
        0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0,                 // 8000 Hz, 16000 B/s
        'd', 'a', 't', 'a', 12, 0, 0, 0,                                 //
        0, 0, 1, 0, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F};     // samples
    EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(WavWriterTest, NullSamplesWriteOnlyTheHeaderSizedByTheCount) {
    const std::string path = ScratchPath("null.wav");
    ASSERT_EQ(WriteWavFile(path.c_str(), nullptr, 100, 8000), WavWriteOk);
    const Bytes file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(Le32At(file, 4), 236u);
    EXPECT_EQ(Le32At(file, 40), 200u);
}

TEST(WavWriterTest, SamplesPastAStagingBlockKeepTheirOrder) {
    std::vector<int16_t> samples(10000);
    // The values wrap at 16 bits but do not repeat, since 7 is odd; index 5000 holds 35000, stored
    // as -30536.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7);
    const std::string path = ScratchPath("long.wav");
    ASSERT_EQ(WriteWavFile(path.c_str(), samples.data(), 10000, 8000), WavWriteOk);
    const Bytes file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 44u + 20000u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(static_cast<int16_t>(file[44 + 2 * i] | file[45 + 2 * i] << 8), samples[i]) << i;
    }
}

TEST(WavWriterTest, ReplacesAnExistingFile) {
    const std::string path = ScratchPath("replace.wav");
    WriteFileBytes(path, Bytes(100000, 0xAA));
    ASSERT_EQ(WriteWavFile(path.c_str(), nullptr, 0, 8000), WavWriteOk);
    EXPECT_EQ(ReadFileBytes(path).size(), 44u);
}

TEST(WavWriterTest, MissingDirectoryCreatesNothing) {
    const std::string path = ScratchPath("no-such-dir/out.wav");
    EXPECT_EQ(WriteWavFile(path.c_str(), nullptr, 0, 8000), WavWriteCannotOpen);
    EXPECT_FALSE(FileExists(path));
}

TEST(WavWriterTest, CountBeyondTheSizeFieldsIsRefusedBeforeOpening) {
    const std::string path = ScratchPath("too-large.wav");
    const int16_t sample = 0;
    // The largest count that fits is 2147483629; one more makes 36 + 2 * 2147483630 = 4294967296,
    // which wraps to 0 in 32 bits. Only one sample exists behind the pointer, so the refusal has
    // to come before the samples are read.
    EXPECT_EQ(WriteWavFile(path.c_str(), &sample, (UINT32_MAX - 36) / 2 + 1, 8000), WavWriteTooLarge);
    EXPECT_FALSE(FileExists(path));
}

TEST(WavWriterTest, FailedWriteIsReported) {
    // The device accepts an open and fails each write for lack of space; systems without it skip
    // the test.
    if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::vector<int16_t> samples(3840, 1);
    EXPECT_EQ(WriteWavFile("/dev/full", samples.data(), 3840, 8000), WavWriteFailed);
    EXPECT_EQ(WriteWavFile("/dev/full", nullptr, 0, 8000), WavWriteFailed) << "a header alone fails at the close";
}

}  // namespace
