// Short messages through Opus at its lowest bit rates, as ffmpeg's libopus
// wrote them (fixtures/, made by fixtures/make_codec_fixtures.sh). The codec
// resynthesises the tones at phases of its own: a slot it turned decides
// coherently against the louder tone, with an LLR of hundreds where the
// codec leaves almost no noise between the tones. Such a frame comes out,
// its text one character wrong, but never at confidence 0.9 or more; a
// frame the codec left whole stays sure.
#include <gtest/gtest.h>

#include <string>

#include "tests/receiver/reception.h"
#include "tests/receiver/sound_files.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;

namespace {

struct CodecCase {
    const char* name;
    const char* file;
    std::string sent;
    bool intact;  // what the receiver gives: the text sent, sure, or a wrong one
};

const CodecCase Cases[] = {
    {"opus_8k_audio_wrong_letter", "opus_8k_audio_seed_8.opus", "Meet 07:23 at gate ✓ 985", false},
    {"opus_8k_audio_wrong_check_mark", "opus_8k_audio_seed_10.opus", "Meet 18:02 at gate ✓ 439", false},
    {"opus_8k_audio_wrong_colon", "opus_8k_audio_seed_14.opus", "Meet 03:39 at gate ✓ 719", false},
    {"opus_6k_voip_wrong_check_mark", "opus_6k_voip_seed_8.opus", "Meet 07:23 at gate ✓ 985", false},
    {"opus_8k_voip_whole", "opus_8k_voip_seed_1.opus", "Meet 04:36 at gate ✓ 867", true},
};

class CodecFixtureTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(CodecFixtureTest, NoWrongTextIsSure) {
    const CodecCase& c = GetParam();
    Samples frames;
    uint32_t rate = 0, channels = 0;
    ASSERT_TRUE(ReadSoundFileBytes(quorvel_test::ReadFileBytes(std::string(QUORVEL_RECEIVER_FIXTURE_DIR "/") + c.file),
                                   frames, rate, channels));
    const Reception heard = ReceiveFloat(frames, rate, channels);
    ASSERT_EQ(heard.messages.size(), 1u) << Describe(heard);
    const Heard& m = heard.messages[0];
    if (c.intact) {
        EXPECT_EQ(m.text, c.sent) << Describe(heard);
        EXPECT_GE(m.fields.confidence, 0.99) << Describe(heard);
    } else if (m.text != c.sent) {
        // The codec turned a tone: the text may come out right (the tones'
        // energies overrule the turned phase), or wrong but never sure.
        EXPECT_LT(m.fields.confidence, 0.9) << Describe(heard);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CodecFixtureTest, ::testing::ValuesIn(Cases), quorvel_test::CaseName());

}  // namespace
