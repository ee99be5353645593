// Messages through PulseAudio's echo canceller, method webrtc with its noise
// suppressor (fixtures/, made by fixtures/make_echo_cancel_fixtures.sh, as
// the live test tests/live/echo_cancel_test.cpp hears them). The suppressor
// holds the 1200 Hz tone 10 to 20 dB under the 600 Hz one and lowers each
// tone for a few slots after the other was sent: a 0 slot after a 1 comes
// out some 10 dB under the 0 slots after it. Every message must come out,
// in order, at the confidence of the live test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/receiver/reception.h"
#include "tests/receiver/sound_files.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;

namespace {

struct EchoCancelCase {
    const char* name;
    const char* file;
};

const EchoCancelCase Cases[] = {
    {"webrtc_analog_gain", "webrtc_analog_gain.flac"},
    {"webrtc_digital_gain", "webrtc_digital_gain.flac"},
};

class EchoCancelFixtureTest : public ::testing::TestWithParam<EchoCancelCase> {};

TEST_P(EchoCancelFixtureTest, EveryMessageIsHeardSure) {
    Samples frames;
    uint32_t rate = 0, channels = 0;
    ASSERT_TRUE(ReadSoundFileBytes(
        quorvel_test::ReadFileBytes(std::string(QUORVEL_RECEIVER_FIXTURE_DIR "/") + GetParam().file), frames, rate,
        channels));
    const Reception heard = ReceiveFloat(frames, rate, channels);
    EXPECT_EQ(TextsOf(heard), (std::vector<std::string>{"ok 42", "hi", "meet at noon"})) << Describe(heard);
    for (const Heard& m : heard.messages) EXPECT_GT(m.fields.confidence, 0.85) << Describe(heard);
}

INSTANTIATE_TEST_SUITE_P(Cases, EchoCancelFixtureTest, ::testing::ValuesIn(Cases), quorvel_test::CaseName());

}  // namespace
