// Recordings as they arrive from real equipment, each made here from the
// format's own signal and degraded one way at a time: the receiver finds
// every message in them, where it was sent, and measures the sender's clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;

namespace {

// The frame's payload is 32 bytes: a 34-byte frame.
const std::string Text32 = "Thirty-two bytes, sent as sound!";
const std::string Hello = "hello, world";

struct Expected {
    std::string text;
    double startSeconds;
    double clock;
    int channel;  // -1: any
};

struct Recording {
    Samples frames;
    uint32_t rate;
    uint32_t channels;
    std::vector<Expected> expected;
};

struct DegradedCase {
    const char* name;
    Recording (*make)();
    double startTolerance;  // seconds
    bool asInt16;           // pushed as 16-bit samples
};

// `signal` after `lead` seconds of `before` and followed by `after`.
Samples Around(const Samples& before, const Samples& signal, const Samples& after) {
    return Joined({before, signal, after});
}

Recording Mono(uint32_t rate, const Samples& frames, std::vector<Expected> expected) {
    return {frames, rate, 1, std::move(expected)};
}

// The exact encoder output, `offset` samples into a stream of silence.
Recording ExactAfter(std::size_t offset) {
    return Mono(8000, Around(Silence(offset), ExactSignal(FrameOf(Hello)), Silence(4000)),
                {{Hello, static_cast<double>(offset) / 8000.0, 1.0, 0}});
}

// The model signal at `rate`, 0.3 s plus 7 samples in.
Recording AtRate(uint32_t rate) {
    const std::size_t lead = rate * 3 / 10 + 7;
    return Mono(rate, Around(Silence(lead), ModelSignal(FrameOf(Hello), rate), Silence(rate / 2)),
                {{Hello, static_cast<double>(lead) / rate, 1.0, 0}});
}

// A 34-byte frame, sent with the sender's clock `clock` times the nominal.
Recording WithClock(double clock) {
    const uint32_t rate = 44100;
    const std::size_t lead = 12345;
    return Mono(rate, Around(Silence(lead), ModelSignal(FrameOf(Text32), rate, clock), Silence(rate)),
                {{Text32, static_cast<double>(lead) / rate, clock, 0}});
}

// The exact signal at `gain` times its amplitude, in float.
Recording AtGain(double gain, double limit) {
    return Mono(8000, Around(Silence(3001), Clipped(Scaled(ExactSignal(FrameOf(Hello)), gain), limit), Silence(4000)),
                {{Hello, 3001 / 8000.0, 1.0, 0}});
}

// The 34-byte frame in white noise at `snrDb` on the 0-4 kHz band, noise
// before and after it too. The signal is attenuated so that the noise fits
// below full scale.
Recording InNoise(double snrDb, uint64_t seed) {
    const double amplitude = 0.05;
    const Samples clean = Around(Silence(4567), ModelSignal(FrameOf(Text32), 8000, 1.0, amplitude), Silence(8000));
    return Mono(8000, WithNoise(clean, amplitude, snrDb, 8000, seed), {{Text32, 4567 / 8000.0, 1.0, 0}});
}

// Three messages in one recording, with different clocks and levels.
Recording ThreeMessages(const Samples& gap) {
    const uint32_t rate = 22050;
    const Samples a = ModelSignal(FrameOf("first"), rate, 1.0, 0.5);
    const Samples b = ModelSignal(FrameOf("second message"), rate, 1.012, 0.1);
    const Samples c = ModelSignal(FrameOf("third, and last"), rate, 0.99, 0.8);
    const Samples frames = Joined({gap, a, gap, b, gap, c, gap});
    const double g = static_cast<double>(gap.size()) / rate;
    const double as = static_cast<double>(a.size()) / rate, bs = static_cast<double>(b.size()) / rate;
    return Mono(rate, frames,
                {{"first", g, 1.0, 0}, {"second message", 2 * g + as, 1.012, 0},
                 {"third, and last", 3 * g + as + bs, 0.99, 0}});
}

// Two senders back to back, the second starting at the first's last sample.
Recording BackToBack(uint32_t rate, double first, double second) {
    const std::size_t lead = rate / 3;
    const Samples a = ModelSignal(FrameOf("first sender"), rate, first, 0.4);
    const Samples b = ModelSignal(FrameOf("and the second one"), rate, second, 0.4);
    const double as = static_cast<double>(a.size()) / rate;
    return Mono(rate, Around(Silence(lead), Joined({a, b}), Silence(rate)),
                {{"first sender", static_cast<double>(lead) / rate, first, 0},
                 {"and the second one", static_cast<double>(lead) / rate + as, second, 0}});
}

// The frame at half scale starting where a DC offset of `offset` sets in,
// its gain halved in the middle of the frame.
Recording DcStep(double clockOffset, double offset) {
    const Samples frame = ModelSignal(FrameOf(Text32), 8000, 1.0 + clockOffset, 0.5);
    Samples changed = Joined({frame, Silence(4000)});
    for (std::size_t i = frame.size() / 2; i < changed.size(); ++i) changed[i] = changed[i] * 0.5f;
    return Mono(8000, Around(Silence(3000), PlusDc(changed, offset), {}), {{Text32, 3000 / 8000.0, 1.0 + clockOffset, 0}});
}

// Eight channels, each with a message of its own, 50 ms after the one before.
Recording EightMessages() {
    std::vector<Samples> channels;
    std::vector<Expected> expected;
    for (std::size_t c = 0; c < 8; ++c) {
        const std::string text = "channel " + std::to_string(c);
        channels.push_back(Around(Silence(3000 + 400 * c), ModelSignal(FrameOf(text), 8000, 1.0, 0.5), Silence(8000 - 400 * c)));
        expected.push_back({text, static_cast<double>(3000 + 400 * c) / 8000.0, 1.0, static_cast<int>(c)});
    }
    return {Interleaved(channels), 8000, 8, expected};
}

const DegradedCase Cases[] = {
    // Offsets of any number of samples, not only whole slots.
    {"exact_at_sample_zero", [] { return ExactAfter(0); }, 0.002, true},
    {"offset_1_sample", [] { return ExactAfter(1); }, 0.002, true},
    {"offset_37_samples", [] { return ExactAfter(37); }, 0.002, true},
    {"offset_half_a_slot", [] { return ExactAfter(80); }, 0.002, true},
    {"offset_159_samples", [] { return ExactAfter(159); }, 0.002, true},
    {"offset_161_samples", [] { return ExactAfter(161); }, 0.002, true},
    {"offset_12345_samples", [] { return ExactAfter(12345); }, 0.002, true},
    {"ends_the_stream",
     [] { return Mono(8000, Around(Silence(1000), ExactSignal(FrameOf(Hello)), {}), {{Hello, 0.125, 1.0, 0}}); },
     0.002, true},
    {"between_noise",
     [] {
         const double sigma = NoiseSigmaFor(EncoderAmplitude, 10.0, 8000);
         const Samples frames =
             Around(WhiteNoise(11111, sigma, 1), ExactSignal(FrameOf(Hello)), WhiteNoise(9000, sigma, 2));
         return Mono(8000, WithNoise(frames, EncoderAmplitude, 20.0, 8000, 3), {{Hello, 11111 / 8000.0, 1.0, 0}});
     },
     0.002, true},
    // Sample rates.
    {"rate_8000", [] { return AtRate(8000); }, 0.002, false},
    {"rate_11025", [] { return AtRate(11025); }, 0.002, false},
    {"rate_16000", [] { return AtRate(16000); }, 0.002, false},
    {"rate_22050", [] { return AtRate(22050); }, 0.002, false},
    {"rate_32000", [] { return AtRate(32000); }, 0.002, false},
    {"rate_44100", [] { return AtRate(44100); }, 0.002, true},
    {"rate_48000", [] { return AtRate(48000); }, 0.002, true},
    {"rate_88200", [] { return AtRate(88200); }, 0.002, false},
    {"rate_96000", [] { return AtRate(96000); }, 0.002, true},
    // Channels.
    {"stereo_both_channels",
     [] {
         const Samples s = AtRate(44100).frames;
         return Recording{Interleaved({s, s}), 44100, 2, {{Hello, (44100 * 3 / 10 + 7) / 44100.0, 1.0, -1}}};
     },
     0.002, true},
    {"stereo_left_only_right_silent",
     [] {
         const Samples s = AtRate(48000).frames;
         return Recording{Interleaved({s, Silence(s.size())}), 48000, 2, {{Hello, (48000 * 3 / 10 + 7) / 48000.0, 1.0, 0}}};
     },
     0.002, true},
    {"stereo_right_only_left_noise",
     [] {
         const Samples s = AtRate(48000).frames;
         const Samples noise = WhiteNoise(s.size(), NoiseSigmaFor(EncoderAmplitude, 0.0, 48000), 4);
         return Recording{Interleaved({noise, s}), 48000, 2, {{Hello, (48000 * 3 / 10 + 7) / 48000.0, 1.0, 1}}};
     },
     0.002, false},
    {"six_channels_signal_in_the_fifth",
     [] {
         const Samples s = AtRate(16000).frames;
         std::vector<Samples> channels(6, Silence(s.size()));
         channels[1] = WhiteNoise(s.size(), 0.01, 5);
         channels[4] = s;
         return Recording{Interleaved(channels), 16000, 6, {{Hello, (16000 * 3 / 10 + 7) / 16000.0, 1.0, 4}}};
     },
     0.002, false},
    // Levels, from quiet to clipped, with a DC offset or mains hum.
    {"level_minus_40_dbfs", [] { return AtGain(0.01 / EncoderAmplitude, 1.0); }, 0.002, true},
    {"level_minus_40_dbfs_float", [] { return AtGain(0.01 / EncoderAmplitude, 1.0); }, 0.002, false},
    {"level_minus_20_dbfs", [] { return AtGain(0.1 / EncoderAmplitude, 1.0); }, 0.002, true},
    {"level_full_scale", [] { return AtGain(1.0 / EncoderAmplitude, 1.0); }, 0.002, true},
    {"float_beyond_full_scale", [] { return AtGain(4.0, 10.0); }, 0.002, false},
    {"clipped_6_db", [] { return AtGain(2.0 / EncoderAmplitude, 1.0); }, 0.002, true},
    {"clipped_hard_to_a_square", [] { return AtGain(30.0 / EncoderAmplitude, 1.0); }, 0.002, true},
    {"dc_offset",
     [] {
         const Recording r = AtGain(0.5 / EncoderAmplitude, 1.0);
         return Recording{PlusDc(r.frames, 0.3), r.rate, 1, r.expected};
     },
     0.002, true},
    {"mains_hum_50_hz",
     [] {
         const Recording r = AtGain(0.3 / EncoderAmplitude, 1.0);
         return Recording{PlusHum(r.frames, 8000, 50.0, 0.3), r.rate, 1, r.expected};
     },
     0.002, true},
    {"mains_hum_60_hz_at_48000",
     [] {
         const Recording r = AtRate(48000);
         return Recording{PlusHum(r.frames, 48000, 60.0, 0.3), r.rate, 1, r.expected};
     },
     0.002, false},
    // Clock differences between sender and recorder.
    {"clock_minus_2_percent", [] { return WithClock(0.98); }, 0.003, false},
    {"clock_minus_1_percent", [] { return WithClock(0.99); }, 0.003, false},
    {"clock_plus_0_3_percent", [] { return WithClock(1.003); }, 0.003, false},
    {"clock_plus_1_percent", [] { return WithClock(1.01); }, 0.003, false},
    {"clock_plus_2_percent", [] { return WithClock(1.02); }, 0.003, false},
    // White noise: -6 dB on the 0-4 kHz band, a 34-byte frame.
    {"noise_minus_6_db_seed_1", [] { return InNoise(-6.0, 101); }, 0.003, false},
    {"noise_minus_6_db_seed_2", [] { return InNoise(-6.0, 102); }, 0.003, false},
    {"noise_minus_6_db_seed_3", [] { return InNoise(-6.0, 103); }, 0.003, false},
    {"noise_minus_6_db_seed_4", [] { return InNoise(-6.0, 104); }, 0.003, false},
    {"noise_minus_6_db_seed_5", [] { return InNoise(-6.0, 105); }, 0.003, false},
    {"noise_0_db", [] { return InNoise(0.0, 106); }, 0.003, false},
    // A telephone line, a room, a loudspeaker.
    {"telephone_band_compressed",
     [] {
         const Recording r = AtGain(0.5 / EncoderAmplitude, 1.0);
         return Recording{Compressed(BandLimited(r.frames, 8000, 300.0, 3400.0), 8000), 8000, 1, r.expected};
     },
     0.004, false},
    {"small_room",
     [] {
         const Recording r = AtRate(16000);
         return Recording{Reverberated(r.frames, 16000, 0.3, 6), 16000, 1, r.expected};
     },
     0.004, false},
    {"loudspeaker_room_noise_telephone",
     [] {
         const uint32_t rate = 16000;
         const std::size_t lead = 9876;
         const Samples clean =
             Around(Silence(lead), ModelSignal(FrameOf(Text32), rate, 1.007, 0.4), Silence(rate));
         Samples chain = Reverberated(ThroughLoudspeaker(clean, rate), rate, 0.3, 7);
         chain = WithNoise(chain, 0.25, 10.0, rate, 8);
         chain = PlusHum(chain, rate, 50.0, 0.02);
         chain = QuantisedTo16Bits(Compressed(BandLimited(chain, rate, 300.0, 3400.0), rate));
         return Mono(rate, chain, {{Text32, static_cast<double>(lead) / rate, 1.007, 0}});
     },
     0.008, false},  // the filters' group delay moves the start by about 6 ms
    // Several messages, each once and in order.
    {"three_messages_in_silence", [] { return ThreeMessages(Silence(22050)); }, 0.003, false},
    {"three_messages_in_noise", [] { return ThreeMessages(WhiteNoise(30000, 0.02, 9)); }, 0.003, false},
    {"three_messages_a_fifth_of_a_second_apart", [] { return ThreeMessages(Silence(4410)); }, 0.003, false},
    // Close together: each frame after the first is acquired afresh, with
    // its own clock and level.
    {"three_messages_tenth_of_a_second_apart", [] { return ThreeMessages(Silence(2205)); }, 0.003, false},
    {"three_messages_back_to_back", [] { return ThreeMessages(Silence(0)); }, 0.003, false},
    // Back to back from two senders whose clocks are 4 % apart, each way.
    {"back_to_back_2_percent_fast_then_slow", [] { return BackToBack(8000, 1.02, 0.98); }, 0.003, false},
    {"back_to_back_2_percent_slow_then_fast", [] { return BackToBack(8000, 0.98, 1.02); }, 0.003, false},
    {"back_to_back_fast_then_slow_44100", [] { return BackToBack(44100, 1.02, 0.98); }, 0.003, false},
    {"back_to_back_slow_then_fast_44100", [] { return BackToBack(44100, 0.98, 1.02); }, 0.003, false},
    // The encoder's file as it is: the frame ends at the stream's last sample.
    {"encoder_file_as_it_is", [] { return Mono(8000, ExactSignal(FrameOf(Hello)), {{Hello, 0.0, 1.0, 0}}); }, 0.0,
     true},
    {"ends_the_stream_at_44100",
     [] {
         return Mono(44100, Around(Silence(4410), ModelSignal(FrameOf(Hello), 44100, 1.01), {}), {{Hello, 0.1, 1.01, 0}});
     },
     0.002, false},
    // A DC step where the frame begins, and a gain that changes mid-frame.
    {"dc_step_at_the_frame", [] { return DcStep(0.0, 0.35); }, 0.002, true},
    {"dc_step_at_the_frame_clock_1_3_percent", [] { return DcStep(0.013, 0.2); }, 0.002, false},
    // Different messages at once in different channels: each is reported.
    {"two_channels_two_messages_at_once",
     [] {
         const Samples a = Around(Silence(3000), ModelSignal(FrameOf("left says this"), 8000, 1.0, 0.5), Silence(8000));
         const Samples b = Around(Silence(3100), ModelSignal(FrameOf("right says that"), 8000, 1.0, 0.5), Silence(7900));
         return Recording{Interleaved({a, b}), 8000, 2,
                          {{"left says this", 3000 / 8000.0, 1.0, 0}, {"right says that", 3100 / 8000.0, 1.0, 1}}};
     },
     0.002, true},
    {"eight_channels_eight_messages_50_ms_apart", [] { return EightMessages(); }, 0.002, false},
};

class DegradedRecordingTest : public ::testing::TestWithParam<DegradedCase> {};

TEST_P(DegradedRecordingTest, FindsEveryMessageWhereItWasSent) {
    const DegradedCase& c = GetParam();
    const Recording r = c.make();
    const Reception heard = c.asInt16 ? ReceiveInt16(r.frames, r.rate, r.channels)
                                      : ReceiveFloat(r.frames, r.rate, r.channels);
    ASSERT_EQ(heard.status, QuorvelReceiverOk) << Describe(heard);
    std::vector<std::string> texts;
    for (const Expected& e : r.expected) texts.push_back(e.text);
    ASSERT_EQ(TextsOf(heard), texts) << Describe(heard);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QuorvelReceivedMessage& m = heard.messages[i].fields;
        const Expected& e = r.expected[i];
        const double seconds = 0.02 * 8.0 * static_cast<double>(e.text.size() + 2) / e.clock;
        EXPECT_NEAR(static_cast<double>(m.startFrame) / r.rate, e.startSeconds, c.startTolerance) << Describe(heard);
        EXPECT_NEAR(static_cast<double>(m.endFrame) / r.rate, e.startSeconds + seconds, c.startTolerance)
            << Describe(heard);
        EXPECT_NEAR(m.rateRatio, e.clock, 0.002) << Describe(heard);
        if (e.channel >= 0) {
            EXPECT_EQ(m.channel, static_cast<uint32_t>(e.channel)) << Describe(heard);
        }
        EXPECT_LT(m.channel, r.channels);
        EXPECT_GE(m.confidence, 0.5) << Describe(heard);
        EXPECT_LE(m.confidence, 1.0);
        EXPECT_GE(m.minMargin, 0.0);
        EXPECT_LE(m.minMargin, m.meanMargin);
        EXPECT_LE(m.meanMargin, 1.0);
    }
    EXPECT_EQ(heard.summary.messagesFound, texts.size());
    EXPECT_EQ(heard.summary.framesPushed, r.frames.size() / r.channels);
}

INSTANTIATE_TEST_SUITE_P(Cases, DegradedRecordingTest, ::testing::ValuesIn(Cases), quorvel_test::CaseName());

}  // namespace
