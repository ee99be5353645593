// A slot whose tone came back at a phase and level of its own, as a speech
// codec that resynthesises the tones gives it: the coherent decision goes
// against the louder tone, with an LLR of hundreds where the noise between
// the tones is low. The tones' sizes, each over its reference, choose the
// bit sent: the wrong bit counts as even odds, so its text comes out under
// 0.9, and the same frame untouched stays sure.
#include <gtest/gtest.h>

#include <string>

#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;

namespace {

const std::string Sent = "Meet at the gate";
constexpr std::size_t Lead = 3000;
// The last letter's bit of value 2 (a 0: 'e', 0x65): turned to a 1 it reads
// 'g', still valid text.
constexpr std::size_t TurnedSlot = 8 * 16 + 6;

struct TurnCase {
    const char* name;
    double level;  // of the turned slot's tone, its phase inverted; 1: untouched
    std::string text;
    double lowest, highest;  // confidence
};

const TurnCase Cases[] = {
    {"untouched", 1.0, Sent, 0.99, 1.01},
    // The tones' energies overrule the turned phase: the right letter, but
    // never sure.
    {"third_level_opposite_phase", -0.3, Sent, 0.1, 0.9},
    {"half_level_opposite_phase", -0.5, Sent, 0.1, 0.9},
};

class ResynthesisedToneTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(ResynthesisedToneTest, AWrongBitAgainstTheLouderToneIsNeverSure) {
    const TurnCase& c = GetParam();
    Samples signal = Joined({Silence(Lead), ExactSignal(FrameOf(Sent)), Silence(6000)});
    for (std::size_t i = 0; i < 160; ++i) signal[Lead + 160 * TurnedSlot + i] *= static_cast<float>(c.level);
    const Reception heard = ReceiveFloat(WithNoise(signal, EncoderAmplitude, 25.0, 8000, 5), 8000);
    ASSERT_EQ(TextsOf(heard), std::vector<std::string>{c.text}) << Describe(heard);
    EXPECT_GE(heard.messages[0].fields.confidence, c.lowest) << Describe(heard);
    EXPECT_LT(heard.messages[0].fields.confidence, c.highest) << Describe(heard);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResynthesisedToneTest, ::testing::ValuesIn(Cases), quorvel_test::CaseName());

}  // namespace
