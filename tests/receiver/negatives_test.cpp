// Sound that carries no frame of the format: the receiver reports nothing,
// never an invented message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;

namespace {

struct Sound {
    Samples frames;
    uint32_t rate;
    uint32_t channels;
};

struct NegativeCase {
    const char* name;
    Sound (*make)();
};

Sound Mono(const Samples& frames, uint32_t rate) { return {frames, rate, 1}; }

const std::string Text32 = "Thirty-two bytes, sent as sound!";

const NegativeCase Cases[] = {
    {"silence", [] { return Mono(Silence(80000), 8000); }},
    {"noise_quiet", [] { return Mono(WhiteNoise(160000, 0.01, 11), 8000); }},
    {"noise_loud", [] { return Mono(WhiteNoise(160000, 0.3, 12), 8000); }},
    {"noise_at_44100_stereo",
     [] { return Sound{Interleaved({WhiteNoise(441000, 0.1, 13), WhiteNoise(441000, 0.1, 14)}), 44100, 2}; }},
    {"clipped_noise", [] { return Mono(Clipped(WhiteNoise(160000, 2.0, 15), 1.0), 8000); }},
    {"speech_like", [] { return Mono(SpeechLike(16000, 30.0, 16), 16000); }},
    {"speech_like_over_a_telephone",
     [] { return Mono(Compressed(BandLimited(SpeechLike(8000, 30.0, 17), 8000, 300.0, 3400.0), 8000), 8000); }},
    {"music_like", [] { return Mono(MusicLike(44100, 15.0, 18), 44100); }},
    {"music_like_other_seed", [] { return Mono(MusicLike(22050, 30.0, 19), 22050); }},
    {"steady_600_hz", [] { return Mono(Tone(8000, 10.0, 600.0, EncoderAmplitude), 8000); }},
    {"steady_1200_hz", [] { return Mono(Tone(48000, 10.0, 1200.0, EncoderAmplitude), 48000); }},
    {"steady_1200_hz_in_noise",
     [] { return Mono(WithNoise(Tone(8000, 10.0, 1200.0, 0.3), 0.3, 0.0, 8000, 20), 8000); }},
    {"tones_alternating_at_25_baud", [] { return Mono(AlternatingTones(8000, 20.0, 25.0, 21), 8000); }},
    {"tones_alternating_at_75_baud", [] { return Mono(AlternatingTones(8000, 20.0, 75.0, 22), 8000); }},
    {"tones_alternating_at_100_baud", [] { return Mono(AlternatingTones(44100, 20.0, 100.0, 23), 44100); }},
    {"tones_alternating_at_300_baud", [] { return Mono(AlternatingTones(8000, 20.0, 300.0, 24), 8000); }},
    {"frame_at_45_45_baud",
     [] { return Mono(Joined({Silence(4000), FrameAtBaud(FrameOf(Text32), 8000, 45.45), Silence(4000)}), 8000); }},
    {"frame_at_45_45_baud_short_text",
     [] { return Mono(Joined({Silence(4000), FrameAtBaud(FrameOf("hi"), 8000, 45.45), Silence(4000)}), 8000); }},
    {"frame_at_55_baud",
     [] { return Mono(Joined({Silence(4000), FrameAtBaud(FrameOf(Text32), 8000, 55.0), Silence(4000)}), 8000); }},
    {"frame_with_clock_10_percent_slow",
     [] { return Mono(Joined({Silence(4000), ModelSignal(FrameOf(Text32), 8000, 0.9), Silence(4000)}), 8000); }},
    {"frame_with_clock_5_percent_fast",
     [] { return Mono(Joined({Silence(4000), ModelSignal(FrameOf(Text32), 8000, 1.05), Silence(4000)}), 8000); }},
};

class NegativeTest : public ::testing::TestWithParam<NegativeCase> {};

TEST_P(NegativeTest, FindsNothing) {
    const Sound sound = GetParam().make();
    const Reception heard = ReceiveFloat(sound.frames, sound.rate, sound.channels);
    EXPECT_EQ(heard.status, QuorvelReceiverOk);
    EXPECT_TRUE(heard.messages.empty()) << Describe(heard);
    EXPECT_EQ(heard.summary.messagesFound, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NegativeTest, ::testing::ValuesIn(Cases), quorvel_test::CaseName());

// Random alternation of the two tones at symbol rates whose symbols straddle
// the slots decodes to frames of the format's structure at -10 to +2 dB;
// these ten minutes at each rate (the seeds of the false-message tool's
// first ten) gave 20 messages at 33.3 baud, 36 at 37.5 and one at 75 before the
// receiver looked at how the other tone's energy falls across the slots.
struct StraddleCase {
    const char* name;
    double baud;
};

class StraddlingTonesTest : public ::testing::TestWithParam<StraddleCase> {};

TEST_P(StraddlingTonesTest, GiveNoMessage) {
    std::size_t messages = 0;
    std::string heard;
    for (uint64_t minute = 0; minute < 10; ++minute) {
        const Reception r = ReceiveFloat(AlternatingTones(8000, 60.0, GetParam().baud, 1000 + minute), 8000);
        messages += r.messages.size();
        if (!r.messages.empty()) heard += Describe(r);
    }
    EXPECT_EQ(messages, 0u) << heard;
}

const StraddleCase StraddleCases[] = {
    {"one_and_a_half_slots_33_3_baud", 100.0 / 3.0},
    {"four_thirds_of_a_slot_37_5_baud", 37.5},
    {"two_thirds_of_a_slot_75_baud", 75.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, StraddlingTonesTest, ::testing::ValuesIn(StraddleCases), quorvel_test::CaseName());

// At 100 baud two symbols share a slot; these four minutes of the tool's
// forty hours each gave a one-byte message at -10 dB before the receiver
// also weighed a fifth of the slots quiet with weak margins.
TEST(StraddlingTonesTest, TwoSymbolsToASlotGiveNoMessage) {
    for (const uint64_t seed : {1355u, 1740u, 2023u, 2539u}) {
        const Reception r = ReceiveFloat(AlternatingTones(8000, 60.0, 100.0, seed), 8000);
        EXPECT_TRUE(r.messages.empty()) << "seed " << seed << ": " << Describe(r);
    }
}

}  // namespace
