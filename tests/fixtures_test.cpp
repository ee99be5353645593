// WAV files written by independent tools (see tests/fixtures/README.md): what
// the reader and the decoding call make of each.
#include <gtest/gtest.h>

#include <string>

#include "interface/exports.h"
#include "platform/heap.h"
#include "tests/test_files.h"
#include "wav/wav_reader.h"

using namespace quorvel;
using namespace quorvel_test;

namespace {

struct FixtureCase {
    const char* name;
    int32_t result;     // of the reader
    uint32_t rate;      // on success
    uint32_t samples;   // on success
    const char16_t* text;  // of Sound2Text; null for none
};

// A file that the reader accepts may still give no text, as the copies at other rates, the silence
// and the noise do. 5120 samples are 32 slots of 160, the four bytes of the frame around "Hi"; at
// 44100 Hz they become 5120 * 44100 / 8000 = 28224.
const FixtureCase Fixtures[] = {
    {"signal", WavReadOk, 8000, 5120, u"Hi"},
    {"ffmpeg_list_info", WavReadOk, 8000, 5120, u"Hi"},
    {"ffmpeg_title", WavReadOk, 8000, 5120, u"Hi"},
    {"ffmpeg_extensible", WavReadOk, 8000, 5120, u"Hi"},
    {"ffmpeg_44100", WavReadOk, 44100, 28224, nullptr},
    {"sox_quieter", WavReadOk, 8000, 5120, u"Hi"},
    {"sox_16000", WavReadOk, 16000, 10240, nullptr},
    {"sox_stereo", WavReadNotMono, 0, 0, nullptr},
    {"sox_8bit", WavReadNot16Bit, 0, 0, nullptr},
    {"sox_24bit", WavReadNot16Bit, 0, 0, nullptr},
    {"sox_float", WavReadNot16Bit, 0, 0, nullptr},
    {"sox_ulaw", WavReadNot16Bit, 0, 0, nullptr},
    {"sox_silence", WavReadOk, 8000, 2400, nullptr},
    {"sox_noise", WavReadOk, 8000, 2400, nullptr},
    {"cut_mid_data", WavReadShortData, 0, 0, nullptr},
    {"odd_chunk_padded", WavReadNoData, 0, 0, nullptr},
};

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, ReadsAndDecodesAsStated) {
    const FixtureCase& c = GetParam();
    const std::string path = std::string(QUORVEL_FIXTURE_DIR) + "/" + c.name + ".wav";
    // Stops here when a fixture is missing, so that it does not show up as a wrong answer of the
    // reader.
    ASSERT_TRUE(FileExists(path)) << path;

    SampleBuffer samples;
    // Not set here: the reader has to write the rate on failure too, since refused files are
    // compared with 0 below.
    uint32_t rate;
    EXPECT_EQ(ReadWavFile(path.c_str(), samples, rate), c.result);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(samples.count, c.samples);
    // The caller owns the samples and gives them back to the heap they came from.
    ReleaseBlock(samples.values);

    const Text2WavChar* text = Sound2Text(Utf16(path).c_str());
    if (c.text == nullptr) {
        EXPECT_EQ(text, nullptr);
    } else {
        // Building a string from null is undefined, so the test must stop here on null.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::u16string(text), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, FixtureTest, ::testing::ValuesIn(Fixtures), quorvel_test::CaseName());

}  // namespace
