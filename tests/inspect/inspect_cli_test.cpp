// text2wav inspect as a person uses it: the report's figures on recordings
// whose answers are known, the JSON document, the picture (parsed by
// xmllint, rendered by rsvg-convert), the exit statuses and the words.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/survey/level_overview.h"
#include <string>
#include <vector>

#include "tests/program_run.h"
#include "tests/receiver/recordings.h"
#include "tests/receiver/sound_files.h"
#include "tests/signals.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;
using quorvel_test::Outcome;
using quorvel_test::RunProgram;
using quorvel_test::Bytes;
using quorvel_test::ScratchPath;
using nlohmann::json;

namespace {

// Eight bits at 50 baud: 8 / 50 = 0.16 s, which is 1280 samples at 8000 Hz.
constexpr double SecondsPerByte = 0.16;

// Runs the whole program as a process of its own, so the tests judge it by its exit status,
// standard output and standard error.
Outcome Text2wav(const std::vector<std::string>& arguments, const std::string& input = "") {
    return RunProgram(TEXT2WAV_FILE, arguments, input);
}

// The encoder's own file for `text`, byte for byte.
Bytes EncodedFile(const std::string& text) {
    const std::vector<uint8_t> frame = FrameOf(text);
    // The signal begins at the first sample with nothing in front, which the exact decoder needs;
    // recordings with silence or noise in front are for the receiver.
    return quorvel_test::RiffBuilder().Header().Format(1, 8000, 16).Samples(quorvel_test::SignalOf(frame)).Build();
}

Bytes Wav16(const Samples& samples, uint32_t rate, uint32_t channels = 1) {
    // With more than one channel, `samples` has to be interleaved already: one sample of each
    // channel in turn.
    return SoundFileBytes(samples, rate, channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

std::string Saved(const std::string& name, const Bytes& bytes) {
    const std::string path = ScratchPath(name);
    quorvel_test::WriteFileBytes(path, bytes);
    return path;
}

json InspectJson(const std::string& path) {
    // Fits recordings that inspect reads without a remark: the status must be 0 and standard error
    // empty. Tests that expect a warning or a failure call Text2wav themselves. json::parse throws
    // on output that is not one whole document, which fails the test.
    const Outcome o = Text2wav({"inspect", "--json", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    return json::parse(o.out);
}

// What `decode` makes of the file: its text, or its reason.
std::string DecodeSays(const std::string& path, bool& decoded) {
    const Outcome o = Text2wav({"decode", path});
    decoded = o.status == 0;
    // The line break that decode prints after the text is no part of it.
    if (decoded) return o.out.substr(0, o.out.size() - 1);
    const std::string prefix = "text2wav: " + path + ": ";
    EXPECT_EQ(o.err.rfind(prefix, 0), 0u) << o.err;
    // Cuts the program's name and the path in front and the line break behind, which leaves the
    // bare reason for comparison with the report's own.
    return o.err.substr(prefix.size(), o.err.size() - prefix.size() - 1);
}

// A null level means no power at all, minus infinity in dB. Returned as such it fails a comparison
// with a finite level, where get<double> on null would throw.
double Number(const json& value) { return value.is_null() ? -HUGE_VAL : value.get<double>(); }

// ---------------------------------------------------------------------------
// The figures of the report, on recordings made with known answers.

struct ExpectedStretch {
    double start, end, timeTolerance;
    // The sender's bit clock against the nominal 50 baud: 1.01 is a sender 1 % fast, whose message
    // is shorter by that factor.
    double rateRatio;  // 0: not acquired
    double snrDb, snrTolerance;  // NaN: not checked
    double spaceDbfs, markDbfs, toneTolerance;  // NaN: not checked; -inf: no such tone
    const char* ending;
    std::vector<std::string> frames;  // texts of the frames found
};

struct ReportCase {
    // Also names the scratch file, so two cases of the same name would share one.
    std::string name;
    // A function instead of the bytes themselves: the recording is built when its test runs, not
    // while the table is initialised.
    Bytes (*make)();
    uint32_t sampleRate;
    double seconds;
    double peakDbfs;  // NaN: not checked
    std::vector<ExpectedStretch> stretches;
};

// NaN compares unequal to everything, itself included, so the test has to ask std::isnan to find
// an unchecked figure.
constexpr double Unchecked = NAN;
const double Amplitude = EncoderAmplitude;
// Levels of tones are stated by their amplitude against full scale, not by their RMS, so a clean
// signal's peak and both its tones share this figure.
const double EncoderDbfs = 20.0 * std::log10(EncoderAmplitude);

const std::string Hello = "hello, world";
// 2957 is 18 slots of 160 samples and 77 more, so the signal begins in the middle of a slot
// counted from the start of the file.
constexpr uint32_t NoiseOffset = 2957;  // samples in front: no whole number of slots

Bytes CleanFile() { return EncodedFile(Hello); }

// 0.37 s of noise, then the signal, then noise: 10 dB SNR on 0-4 kHz.
Bytes OffsetAndNoise() {
    const Samples signal = Joined({Silence(NoiseOffset), ExactSignal(FrameOf(Hello)), Silence(3000)});
    // The seed is fixed, so each run hears the same noise and the tolerances in the table can be
    // tight.
    return Wav16(WithNoise(signal, Amplitude, 10.0, 8000, 1234), 8000);
}

// 44.1 kHz, the sender's clock 1 % fast, 0.25 s of silence each side.
Bytes ClockAt44100() {
    const Samples signal = Joined({Silence(11025), ModelSignal(FrameOf(Hello), 44100, 1.01), Silence(11025)});
    return Wav16(signal, 44100);
}

// Tones of the format with no start byte: 0x55 0x55 ... never has six 0 bits.
Bytes NoStartByte() {
    const std::vector<uint8_t> bytes(12, 0x55);
    return Wav16(Joined({Silence(4000), ModelSignal(bytes, 8000), Silence(4000)}), 8000);
}

// A frame cut off before its end byte: the signal stops after 10 of 14 bytes.
Bytes CutShort() {
    Samples signal = ModelSignal(FrameOf(Hello), 8000);
    // Of the start byte, twelve characters and the end byte, the first ten remain: the start byte
    // and "hello, wo" less its last letter's followers, with silence after them.
    signal.resize(10 * 1280);
    return Wav16(Joined({Silence(4000), signal, Silence(8000)}), 8000);
}

// A burst of the 0-bit tone too short for any frame: 0.2 s.
Bytes ShortBurst() {
    // 0.2 s is ten slots, hardly more than one byte.
    return Wav16(Joined({Silence(4000), Tone(8000, 0.2, 600.0, Amplitude), Silence(8000)}), 8000);
}

Bytes OnlyNoise() { return Wav16(WhiteNoise(16000, 0.05, 99), 8000); }

// The start byte, twelve characters and the end byte: 14 * 0.16 = 2.24 s.
const double HelloSeconds = 14 * SecondsPerByte;

// The times follow from how each recording is joined. The offset one lasts (2957 + 17920 + 3000) /
// 8000 = 2.985 s, and a clock 1 % fast shortens the message to 2.24 / 1.01 = 2.218 s. The short
// burst has only the 600 Hz tone, so its mark level is minus infinity. Noise alone must give no
// stretch, so its list is empty.
const ReportCase ReportCases[] = {
    {"Clean", CleanFile, 8000, HelloSeconds, EncoderDbfs,
     {{0.0, HelloSeconds, 0.003, 1.0, Unchecked, 0.0, EncoderDbfs, EncoderDbfs, 0.1, "frames", {Hello}}}},
    {"OffsetAndNoiseAt10Db", OffsetAndNoise, 8000, (NoiseOffset + 14 * 1280 + 3000) / 8000.0, Unchecked,
     {{NoiseOffset / 8000.0, NoiseOffset / 8000.0 + HelloSeconds, 0.003, 1.0, 10.0, 1.0, EncoderDbfs, EncoderDbfs,
       0.5, "frames",
       {Hello}}}},
    {"At44100WithAFastClock", ClockAt44100, 44100, 0.5 + HelloSeconds / 1.01, Unchecked,
     {{0.25, 0.25 + HelloSeconds / 1.01, 0.003, 1.01, Unchecked, 0.0, EncoderDbfs, EncoderDbfs, 0.1, "frames",
       {Hello}}}},
    {"NoStartByte", NoStartByte, 8000, 1.0 + 12 * SecondsPerByte, Unchecked,
     {{0.5, 0.5 + 12 * SecondsPerByte, 0.01, 0.0, Unchecked, 0.0, Unchecked, Unchecked, 0.0, "no_start", {}}}},
    {"CutBeforeTheEndByte", CutShort, 8000, 1.5 + 10 * SecondsPerByte, Unchecked,
     {{0.5, 0.5 + 10 * SecondsPerByte, 0.01, 1.0, Unchecked, 0.0, EncoderDbfs, EncoderDbfs, 0.1, "no_end", {}}}},
    {"TooShortABurst", ShortBurst, 8000, 1.7, Unchecked,
     {{0.5, 0.7, 0.01, 0.0, Unchecked, 0.0, EncoderDbfs, -HUGE_VAL, 0.2, "too_short", {}}}},
    {"NoiseOnly", OnlyNoise, 8000, 2.0, Unchecked, {}},
};

class InspectReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(InspectReportTest, GivesTheKnownFigures) {
    const ReportCase& c = GetParam();
    const std::string path = Saved(c.name + ".wav", c.make());
    const json report = InspectJson(path);

    EXPECT_EQ(report["format"]["sample_rate"], c.sampleRate);
    EXPECT_EQ(report["format"]["channels"], 1);
    EXPECT_EQ(report["format"]["encoding"], "Signed 16 bit PCM");
    // One sample period of tolerance: the stated seconds need not be a whole number of samples, as
    // with the 2.218 s message at 44100 Hz.
    EXPECT_NEAR(report["format"]["duration_seconds"].get<double>(), c.seconds, 1.0 / c.sampleRate);
    if (!std::isnan(c.peakDbfs)) {
        EXPECT_NEAR(report["level"]["peak_dbfs"].get<double>(), c.peakDbfs, 0.02);
        // A sine's RMS is its amplitude over the square root of two, 3.01 dB lower. That holds for
        // the file as a whole only where the signal fills it from end to end, as in the one case
        // that states a peak.
        EXPECT_NEAR(report["level"]["rms_dbfs"].get<double>(), c.peakDbfs - 3.01, 0.05) << "a sine's RMS";
    }

    // The exact decoder's answer, word for word as decode gives it.
    bool decoded;
    const std::string says = DecodeSays(path, decoded);
    // The key to compare depends on the outcome: the text when decode succeeded, the reason when
    // it refused the file.
    EXPECT_EQ(report["exact_decoder"]["decoded"], decoded);
    EXPECT_EQ(report["exact_decoder"][decoded ? "text" : "reason"], says);

    const json& stretches = report["stretches"];
    // The loop below walks both lists by one index, so a difference in length has to stop the test
    // first.
    ASSERT_EQ(stretches.size(), c.stretches.size()) << report.dump(1);
    for (std::size_t i = 0; i < c.stretches.size(); ++i) {
        const ExpectedStretch& e = c.stretches[i];
        const json& s = stretches[i];
        SCOPED_TRACE("stretch " + std::to_string(i));
        EXPECT_NEAR(s["start_seconds"].get<double>(), e.start, e.timeTolerance);
        EXPECT_NEAR(s["end_seconds"].get<double>(), e.end, e.timeTolerance);
        EXPECT_EQ(s["ending"], e.ending);
        // A ratio of 0 in the table demands that the stretch was not acquired, and its rate is
        // then not looked at.
        EXPECT_EQ(s["acquired"], e.rateRatio > 0.0);
        if (e.rateRatio > 0.0) {
            EXPECT_NEAR(s["rate_ratio"].get<double>(), e.rateRatio, 0.001);
        }
        for (const auto& [key, level] : {std::pair<const char*, double>{"space_tone_dbfs", e.spaceDbfs},
                                         std::pair<const char*, double>{"mark_tone_dbfs", e.markDbfs}}) {
            // Infinity in the table demands null in the report, NaN leaves the tone unchecked, and
            // a finite level is compared. A null where a level is expected fails too, since Number
            // turns it into minus infinity.
            if (std::isinf(level)) {
                EXPECT_TRUE(s[key].is_null()) << key;
            } else if (!std::isnan(level)) {
                EXPECT_NEAR(Number(s[key]), level, e.toneTolerance) << key;
            }
        }
        if (!std::isnan(e.snrDb)) {
            EXPECT_NEAR(Number(s["snr_db"]), e.snrDb, e.snrTolerance);
            // The noise floor that the SNR stands on: the tones' power over it.
            const double sigma = NoiseSigmaFor(Amplitude, e.snrDb, 8000);
            // The floor is checked apart from the SNR: the noise's standard deviation is worked
            // out from the tones' amplitude and the SNR the recording was made with, and its level
            // must be what the report gives.
            EXPECT_NEAR(Number(s["noise_floor_dbfs"]), 20.0 * std::log10(sigma), e.snrTolerance);
        }
        ASSERT_EQ(s["frames"].size(), e.frames.size());
        for (std::size_t f = 0; f < e.frames.size(); ++f) {
            const json& frame = s["frames"][f];
            EXPECT_EQ(frame["text"], e.frames[f]);
            EXPECT_TRUE(frame["reported"].get<bool>());
            // Each expected frame is in a recording that is clean or at 10 dB SNR, so the receiver
            // has to be nearly certain of it.
            EXPECT_GT(frame["confidence"].get<double>(), 0.99);
            // In these recordings the frame fills its stretch, so the stretch's times and rate
            // serve for both.
            EXPECT_NEAR(frame["start_seconds"].get<double>(), e.start, e.timeTolerance);
            EXPECT_NEAR(frame["end_seconds"].get<double>(), e.end, e.timeTolerance);
            EXPECT_NEAR(frame["rate_ratio"].get<double>(), e.rateRatio, 0.001);
            if (!std::isnan(e.snrDb)) {
                EXPECT_NEAR(frame["snr_db"].get<double>(), e.snrDb, e.snrTolerance);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, InspectReportTest, ::testing::ValuesIn(ReportCases), quorvel_test::CaseName());

TEST(InspectTextTest, SaysTheSameInWords) {
    const std::string path = Saved("offset.wav", OffsetAndNoise());
    const Outcome o = Text2wav({"inspect", path});
    ASSERT_EQ(o.status, 0) << o.err;
    // 2957 / 8000 = 0.370 s and 2.24 s more is 2.610 s. The last entry stops after the confidence
    // and leaves the rest of its line free.
    const std::string expected[] = {
        "file: " + path + "\n",
        "format: 8000 Hz, 1 channel, WAV (Microsoft), Signed 16 bit PCM, 2.985 s (23877 frames)\n",
        "receiver: 1 stretch of signal, 1 frame found, 1 of them reported\n",
        "stretch 1: 0.370 s to 2.610 s\n",
        "  bit rate: 1.0000 x 50 baud\n",
        "  frame 0.370 s to 2.610 s: \"hello, world\" (12 bytes), confidence 1.000",
    };
    for (const std::string& line : expected) EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
    // Noise in front of the signal decides what the exact decoder says here, so only the presence
    // of its line is checked.
    EXPECT_NE(o.out.find("exact decoder: "), std::string::npos);
}

TEST(InspectTextTest, SaysWhyAStretchGaveNoFrame) {
    struct Case {
        Bytes (*make)();
        const char* words;
    };
    // The words for CutShort have no line break at their end, which leaves room for more on that
    // line; the others must be whole lines.
    for (const Case& c : {Case{NoStartByte, "  no frame: no start byte (0x02) at its front\n"},
                          Case{CutShort, "  no frame: no end byte (0x03)"},
                          Case{ShortBurst, "  no frame: too short for a frame\n"},
                          Case{OnlyNoise, "receiver: no stretch of signal heard\n"}}) {
        const Outcome o = Text2wav({"inspect", Saved("why.wav", c.make())});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(c.words), std::string::npos) << c.words << "\n" << o.out;
    }
}

TEST(InspectTextTest, EscapesControlCharactersInTextsAndNames) {
    // Sent raw to a terminal, this text would set the window's title and ring the bell. The file
    // name has a bell as well, because names and messages are both printed.
    const std::string path = Saved("bell\x07.wav", EncodedFile("ring\x1b]0;title\x07"));
    const Outcome o = Text2wav({"inspect", path});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find('\x07'), std::string::npos) << o.out;
    // The doubled backslash makes this a search for the four visible characters of the escape,
    // while the two searches above look for the raw bytes.
    EXPECT_NE(o.out.find("\"ring\\x1B]0;title\\x07\""), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("bell\\x07.wav"), std::string::npos) << o.out;
}

TEST(InspectTextTest, ReadsStandardInput) {
    const Bytes file = Wav16(Joined({Silence(NoiseOffset), ExactSignal(FrameOf(Hello))}), 8000);
    const Outcome o = Text2wav({"inspect", "--json", "-"}, std::string(file.begin(), file.end()));
    ASSERT_EQ(o.status, 0) << o.err;
    const json report = json::parse(o.out);
    EXPECT_EQ(report["file"], "standard input");
    ASSERT_EQ(report["stretches"].size(), 1u);
    EXPECT_EQ(report["stretches"][0]["frames"][0]["text"], Hello);
    // The silence in front shows the two decoders apart: the receiver finds the message at its
    // offset and the exact decoder refuses the same bytes.
    EXPECT_EQ(report["exact_decoder"]["reason"], "no message found (the signal must start at the first sample)");
}

// A stereo file whose message is in the second channel only; the first holds
// a faint hiss. Which channel the report names is the number under test.
Bytes InTheSecondChannel() {
    const Samples signal = Joined({Silence(3000), ModelSignal(FrameOf(Hello), 8000), Silence(3000)});
    // The order of the list is the order of the channels, so the message is channel 1 counted from
    // zero and channel 2 counted from one.
    return Wav16(Interleaved({WhiteNoise(signal.size(), 0.002, 11), signal}), 8000, 2);
}

TEST(InspectTextTest, NumbersChannelsFromOneInWordsAndFromZeroInJson) {
    const std::string path = Saved("second-channel.wav", InTheSecondChannel());
    const json report = InspectJson(path);
    ASSERT_EQ(report["stretches"].size(), 1u) << report.dump(1);
    EXPECT_EQ(report["stretches"][0]["channel"], 1);
    EXPECT_EQ(report["stretches"][0]["frames"][0]["text"], Hello);

    const std::string svg = ScratchPath("second-channel.svg");
    const Outcome o = Text2wav({"inspect", "--svg", svg, path});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("format: 8000 Hz, 2 channels, "), std::string::npos) << o.out;
    // 3000 samples in front are 0.375 s, and 2.24 s of message end at 2.615 s.
    EXPECT_NE(o.out.find("\nstretch 1 (channel 2): 0.375 s to 2.615 s\n"), std::string::npos) << o.out;
    const Bytes picture = quorvel_test::ReadFileBytes(svg);
    EXPECT_NE(std::string(picture.begin(), picture.end()).find(">Whole recording, channel 2: "), std::string::npos)
        << "the picture names the channel as the words do";
}

// 2.5 s of 16-bit samples: the message, then quiet, then 400 samples held at
// `held` (2 % of the file).
Bytes HeldAt(int16_t held) {
    std::vector<int16_t> samples = quorvel_test::SignalOf(FrameOf(Hello));
    // The message ends at sample 17920. Zeros fill up to 19600, then the held value runs to 20000,
    // so 400 / 20000 = 0.02 of the file is held.
    samples.resize(20000 - 400, 0);
    samples.resize(20000, held);
    return quorvel_test::RiffBuilder().Header().Format(1, 8000, 16).Samples(samples).Build();
}

TEST(InspectTextTest, CountsSamplesAtFullScaleAsClipped) {
    struct Case {
        int16_t held;
        double fraction;
    };
    // 32767 and -32768 are the two ends of the 16-bit range and must count; 32766 and -32766 lie
    // just inside it and must not.
    for (const Case& c : {Case{32767, 0.02}, Case{-32768, 0.02}, Case{32766, 0.0}, Case{-32766, 0.0}}) {
        SCOPED_TRACE("held at " + std::to_string(c.held));
        const std::string path = Saved("held.wav", HeldAt(c.held));
        const json report = InspectJson(path);
        EXPECT_DOUBLE_EQ(report["level"]["clipped_fraction"].get<double>(), c.fraction);
        EXPECT_EQ(report["frames_reported"], 1u) << "the message is still heard";

        const Outcome o = Text2wav({"inspect", path});
        ASSERT_EQ(o.status, 0) << o.err;
        const std::size_t line = o.out.find("\nlevel: peak ");
        ASSERT_NE(line, std::string::npos) << o.out;
        // Takes the level line alone, from behind the line break that was searched for up to the
        // next one, so that words elsewhere in the report cannot satisfy the checks.
        const std::string level = o.out.substr(line + 1, o.out.find('\n', line + 1) - line - 1);
        if (c.fraction > 0.0) {
            const std::string words = " dBFS, 2.00 % of samples at full scale";
            // The words must end the line. On a line shorter than them the subtraction would wrap
            // round, so the whole line is compared instead and shows in the failure.
            EXPECT_EQ(level.size() > words.size() ? level.substr(level.size() - words.size()) : level, words);
        } else {
            EXPECT_EQ(level.find("full scale"), std::string::npos) << level;
        }
    }
}

// Full scale is the encoding's own: the largest code of 8-, 24- and 32-bit
// PCM, and 1.0 in float, count as clipped; a little under them does not.
TEST(InspectTextTest, CountsFullScaleInEachEncodingsOwnSteps) {
    struct Case {
        const char* name;
        int format;
        // The distance depends on the step. With 8 bits a step is about 1/128, so 0.99999 would
        // round to the largest code; 0.97 is nearly four steps below it. With 24 bits 0.99999 is
        // already some 84 steps below.
        float under;  // a few steps under the encoding's full scale
    };
    for (const Case& c : {Case{"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 0.97f},
                          Case{"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0.99999f},
                          Case{"32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 0.99999f},
                          Case{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.99999f}}) {
        for (const float held : {1.0f, -1.0f, c.under}) {
            SCOPED_TRACE(std::string(c.name) + " held at " + std::to_string(held));
            Samples samples = Joined({ModelSignal(FrameOf(Hello), 8000), Silence(2000)});
            // The silence reaches past sample 19600, so the first resize cuts it there and the
            // second appends the 400 held samples.
            samples.resize(20000 - 400, 0.0f);
            samples.resize(20000, held);
            const json report = InspectJson(Saved("held.wav", SoundFileBytes(samples, 8000, 1, c.format)));
            // The exact comparison of floats is sound because `held` is a copy of the same value.
            // For the others the fraction is again 400 / 20000.
            EXPECT_DOUBLE_EQ(report["level"]["clipped_fraction"].get<double>(), held == c.under ? 0.0 : 0.02);
        }
    }
}

// ---------------------------------------------------------------------------
// Exit statuses and the words on standard error.

TEST(InspectExitTest, GivesTheStatusForEachFailure) {
    const std::string good = Saved("good.wav", CleanFile());
    const std::string text = Saved("notes.txt", Bytes{'n', 'o', 't', ' ', 's', 'o', 'u', 'n', 'd', '\n'});
    const std::string missing = ScratchPath("missing.wav");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string errorStart;  // empty: no words expected
    };
    // Status 0 is for success and for help, 1 for a file that cannot be read as sound, and 2 for a
    // command line that is wrong. The first three wrong lines differ in the number of files or an
    // unknown option; the last two leave out the picture's name in both spellings of --svg.
    const Case cases[] = {
        {{"inspect", good}, 0, ""},
        {{"inspect", "--help"}, 0, ""},
        {{"inspect", missing}, 1, "text2wav: " + missing + ": cannot read it as sound: "},
        {{"inspect", text}, 1, "text2wav: " + text + ": cannot read it as sound: "},
        {{"inspect"}, 2, "text2wav: inspect takes one FILE"},
        {{"inspect", good, good}, 2, "text2wav: inspect takes one FILE"},
        {{"inspect", "--loud", good}, 2, "text2wav: unknown option for inspect: --loud"},
        {{"inspect", good, "--svg"}, 2, "text2wav: --svg needs a file name"},
        {{"inspect", "--svg=", good}, 2, "text2wav: --svg needs a file name"},
    };
    for (const Case& c : cases) {
        const Outcome o = Text2wav(c.arguments);
        EXPECT_EQ(o.status, c.status) << c.arguments.back() << o.err;
        if (c.errorStart.empty()) {
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_EQ(o.err.rfind(c.errorStart, 0), 0u) << o.err;
            // For these failures standard output stays empty, so a program reading a report from
            // it gets nothing half made.
            EXPECT_EQ(o.out, "");
        }
    }
}

TEST(InspectExitTest, LeavesNoPictureWhereItCannotWriteOne) {
    const std::string good = Saved("good.wav", CleanFile());
    // The folder is not created, so the picture cannot be opened for writing. That is a failure of
    // the run, status 1, not of the command line.
    const std::string picture = ScratchPath("no-such-folder") + "/picture.svg";
    const Outcome o = Text2wav({"inspect", "--svg", picture, good});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("text2wav: " + picture + ": ", 0), 0u) << o.err;
    EXPECT_FALSE(quorvel_test::FileExists(picture));
    EXPECT_NE(o.out.find("exact decoder: \"hello, world\""), std::string::npos) << "the report still comes";
}

// ---------------------------------------------------------------------------
// The picture.

// Width and height from a PNG's IHDR chunk.
bool PngSize(const Bytes& png, uint32_t& width, uint32_t& height) {
    static const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 24 bytes hold the signature (8), the first chunk's length and type (4 each) and the width
    // and height (4 each), so the reads below stay inside the file.
    if (png.size() < 24 || !std::equal(Signature, Signature + 8, png.begin())) return false;
    if (std::string(png.begin() + 12, png.begin() + 16) != "IHDR") return false;
    // PNG numbers have their highest byte first. Each byte is widened to 32 unsigned bits before
    // the shift, since one of 0x80 or more shifted by 24 would not fit a signed int.
    const auto Be32 = [&png](std::size_t at) {
        return static_cast<uint32_t>(png[at]) << 24 | static_cast<uint32_t>(png[at + 1]) << 16 |
               static_cast<uint32_t>(png[at + 2]) << 8 | static_cast<uint32_t>(png[at + 3]);
    };
    width = Be32(16);
    height = Be32(20);
    return true;
}

struct PictureCase {
    std::string name;
    Bytes (*make)();
    uint32_t height;  // 1200 wide; taller with each row of 16 bytes of slots
    std::vector<std::string> contains;  // in the SVG's text, as XML
};

std::string LongestText() {
    std::string text;
    // The last piece runs past the limit and is cut, which leaves exactly 1999 bytes. With the
    // start and end bytes the frame has the 2001 that the picture's caption states.
    for (int i = 0; text.size() < 1999; ++i) text += "line " + std::to_string(i) + " of the longest frame. ";
    return text.substr(0, 1999);
}

Bytes Longest() { return EncodedFile(LongestText()); }
// Has the five characters that XML reserves and an ESC, which XML 1.0 forbids even as a character
// reference, so the picture must spell it out.
Bytes MarkupText() { return EncodedFile("a<b & \"c\" 'd'> \x1b[31m"); }

// The heights follow 400 + 250 for each row of 16 bytes: 14 bytes take one row (650), the 22 bytes
// of the markup text two (900), and the longest frame's first 64 bytes four (1400). Pictures
// without a frame are 410 high whatever the reason.
const PictureCase PictureCases[] = {
    {"ShortMessage", CleanFile, 650, {"bytes 1-14 of 14", "\u201chello, world\u201d", ">STX<", ">ETX<", ">6C<"}},
    {"LongestFrame", Longest, 1400, {"bytes 1-64 of 2001", "line 0 of the longest frame."}},
    {"NoFrame", OnlyNoise, 410, {"the receiver heard no stretch of signal"}},
    {"AStretchWithoutAStartByte", NoStartByte, 410, {"no start byte was found"}},
    {"TextThatLooksLikeMarkup", MarkupText, 900, {"a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt; \\x1B[31m"}},
    {"At44100WithAFastClock", ClockAt44100, 650, {"44100 Hz", "the sample rate is 44100 Hz"}},
};

class InspectPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(InspectPictureTest, IsWellFormedAndRendersAtItsSize) {
    const PictureCase& c = GetParam();
    const std::string wav = Saved(c.name + ".wav", c.make());
    const std::string svg = ScratchPath(c.name + ".svg"), png = ScratchPath(c.name + ".png");
    const Outcome o = Text2wav({"inspect", "--svg", svg, wav});
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_TRUE(quorvel_test::FileExists(svg));

    // --nonet keeps the parser off the network, and --noout leaves just its complaints.
    const Outcome parsed = RunProgram(XMLLINT_FILE, {"--noout", "--nonet", svg});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    // A mere warning leaves xmllint's status at 0, so its standard error has to be empty as well.
    EXPECT_EQ(parsed.err, "");

    const Bytes picture = quorvel_test::ReadFileBytes(svg);
    const std::string text(picture.begin(), picture.end());
    EXPECT_EQ(text.find("href"), std::string::npos) << "no external resources";
    EXPECT_EQ(text.find("<script"), std::string::npos);
    EXPECT_NE(text.find("time (s)"), std::string::npos);
    EXPECT_NE(text.find("level (dBFS)"), std::string::npos);
    EXPECT_NE(text.find("600 Hz tone (0 bit)"), std::string::npos) << "the legend";
    for (const std::string& part : c.contains) EXPECT_NE(text.find(part), std::string::npos) << part;

    // A second program has to accept the picture: one can be well-formed XML and still not be
    // drawable as SVG.
    const Outcome rendered = RunProgram(RSVG_CONVERT_FILE, {"--format", "png", "--output", png, svg});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(PngSize(quorvel_test::ReadFileBytes(png), width, height));
    EXPECT_EQ(width, 1200u);
    EXPECT_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Pictures, InspectPictureTest, ::testing::ValuesIn(PictureCases), quorvel_test::CaseName());

// The picture's elements, each with its attributes and its text, read from
// an SVG that xmllint has found well formed.
struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    // A missing attribute gives NaN, with which comparisons for equality or order are false. The
    // searches in TimeAxes thus pass over elements that lack a coordinate, without a check of
    // their own.
    double At(const std::string& attribute) const {
        const auto found = attributes.find(attribute);
        return found == attributes.end() ? NAN : std::strtod(found->second.c_str(), nullptr);
    }
    // A missing attribute reads as empty, which equals none of the colours or anchors searched
    // for.
    std::string Of(const std::string& attribute) const {
        const auto found = attributes.find(attribute);
        return found == attributes.end() ? "" : found->second;
    }
};

// A scanner, not a parser: it relies on values in double quotes, no spaces around the equals sign,
// and angle brackets escaped inside values. Other SVG writers' files may break these rules.
std::vector<Element> Elements(const std::string& svg) {
    std::vector<Element> elements;
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        // Passes over end tags, the XML declaration and comments, which all start with the same
        // bracket.
        if (svg[at + 1] == '/' || svg[at + 1] == '?' || svg[at + 1] == '!') continue;
        Element e;
        std::size_t i = svg.find_first_of(" />", at + 1);
        e.name = svg.substr(at + 1, i - at - 1);
        while (i < svg.size() && svg[i] != '>') {
            const std::size_t equals = svg.find('=', i), close = svg.find('>', i);
            // With no equals sign before the tag's end, the attributes are used up.
            if (equals == std::string::npos || equals > close) break;
            const std::size_t nameStart = svg.find_first_not_of(' ', i);
            const std::size_t valueEnd = svg.find('"', equals + 2);
            // The value begins two characters past the equals sign, behind the opening quote, and
            // ends before the closing one.
            e.attributes[svg.substr(nameStart, equals - nameStart)] = svg.substr(equals + 2, valueEnd - equals - 2);
            i = svg.find_first_not_of(' ', valueEnd + 1);
            // Steps over the slash of an element without content, so that `i` rests on the closing
            // bracket and the character before it tells the two kinds apart below.
            if (svg[i] == '/') ++i;
        }
        // Takes the text up to the next tag only, which is all of it for a label without children.
        if (i < svg.size() && svg[i - 1] != '/') e.text = svg.substr(i + 1, svg.find('<', i) - i - 1);
        elements.push_back(e);
    }
    return elements;
}

// The plot's horizontal bounds, in the picture's pixels: the level axis
// stands at the left, the plot runs to 20 px short of the 1200 px width.
constexpr double PlotLeft = 70.0, PlotRight = 1180.0;

// One time axis as drawn: its baseline, the ticks below it, the grid lines
// above it up to its plot's top and the numbers under the ticks.
struct TimeAxisDrawn {
    double y = 0.0, x1 = 0.0, x2 = 0.0;
    std::vector<double> ticks, grid;
    std::vector<std::pair<double, double>> labels;  // x, seconds
};

// Every black horizontal line longer than a level tick is a time axis.
std::vector<TimeAxisDrawn> TimeAxes(const std::vector<Element>& elements) {
    std::vector<TimeAxisDrawn> axes;
    for (const Element& e : elements) {
        // The axis at the left has short black horizontal ticks of its own; the 10 px limit keeps
        // them out. Axes are kept in the order drawn, and the tests rely on the overview's being
        // first.
        if (e.name == "line" && e.Of("stroke") == "#000" && e.At("y1") == e.At("y2") && e.At("x2") - e.At("x1") > 10.0) {
            axes.push_back({e.At("y1"), e.At("x1"), e.At("x2"), {}, {}, {}});
        }
    }
    for (TimeAxisDrawn& axis : axes) {
        for (const Element& e : elements) {
            const bool upright = e.name == "line" && e.At("x1") == e.At("x2");
            // Marks are tied to their axis by exact position: a tick runs 5 px down from the
            // baseline and its number stands 17 px below it. A change to these lengths or to the
            // colours in the picture has to be made here too, or the lists stay empty.
            if (upright && e.Of("stroke") == "#000" && e.At("y1") == axis.y && e.At("y2") == axis.y + 5.0) {
                axis.ticks.push_back(e.At("x1"));
            }
            // A grid line is drawn downwards, so its second end is the one on the baseline.
            if (upright && e.Of("stroke") == "#e4e4e4" && e.At("y2") == axis.y) axis.grid.push_back(e.At("x1"));
            if (e.name == "text" && e.At("y") == axis.y + 17.0 && e.Of("text-anchor") == "middle") {
                axis.labels.push_back({e.At("x"), std::strtod(e.text.c_str(), nullptr)});
            }
        }
    }
    return axes;
}

// A time axis whose left end is `t0` seconds and right end `t0 + span`:
// every tick, grid line and number inside the plot, each number where its
// time is (within `slack` px), and ticks to within a step of either end;
// with `exactEnds`, none missing where one fits, at an end included.
void ExpectTimeAxisInsideThePlot(const TimeAxisDrawn& axis, double t0, double span, double slack, bool exactEnds) {
    EXPECT_EQ(axis.x1, PlotLeft);
    EXPECT_EQ(axis.x2, PlotRight);
    // Fewer numbers would make the axis of little use, and the step below needs two.
    ASSERT_GE(axis.labels.size(), 4u);
    // Each number must have one tick and one grid line, or comparing them by index would mean
    // nothing.
    EXPECT_EQ(axis.ticks.size(), axis.labels.size());
    EXPECT_EQ(axis.grid.size(), axis.labels.size());
    std::vector<double> xs(axis.ticks);
    xs.insert(xs.end(), axis.grid.begin(), axis.grid.end());
    for (const auto& label : axis.labels) xs.push_back(label.first);
    for (const double x : xs) {
        EXPECT_GE(x, PlotLeft) << "a tick or its number left of the plot";
        EXPECT_LE(x, PlotRight) << "a tick or its number right of the plot";
    }
    // The step is taken from the first pair of numbers and every later pair must repeat it.
    const double step = axis.labels[1].second - axis.labels[0].second;
    for (std::size_t i = 0; i < axis.labels.size(); ++i) {
        const auto [x, seconds] = axis.labels[i];
        // Time maps linearly on 70 to 1180 px. On a plot of 2.24 s from zero, 1 s stands at 70 +
        // 1110 / 2.24 = 565.5 px.
        EXPECT_NEAR(x, PlotLeft + (seconds - t0) / span * (PlotRight - PlotLeft), slack) << seconds << " s";
        // The count was checked without stopping the test, so the index still needs its bound.
        if (i < axis.ticks.size()) {
            EXPECT_EQ(axis.ticks[i], x) << "the number under its tick";
        }
        if (i > 0) {
            EXPECT_NEAR(seconds - axis.labels[i - 1].second, step, 1e-9);
        }
    }
    // With exact ends the gap to either end must be less than a step, by a hair: a gap of one
    // whole step would mean that a tick belonging on the end is missing. Otherwise the slack in
    // pixels is turned into seconds and allowed on top; 2 px on a row of 2.56 s are 4.6 ms.
    const double room = exactEnds ? -1e-6 : slack / (PlotRight - PlotLeft) * span;
    EXPECT_LT(axis.labels.front().second - t0, step + room) << "no tick missing at the left";
    EXPECT_LT(t0 + span - axis.labels.back().second, step + room) << "no tick missing at the right";
}

// Two minutes: the message ends 1.04 s before the end, which is on a tick.
Bytes LateInALongRecording() {
    const Samples frame = ModelSignal(FrameOf("late"), 8000);
    // The second silence is shortened by the frame, so the recording is 120 s exactly. The frame's
    // 6 bytes last 0.96 s and end at 118.96 s.
    return Wav16(Joined({Silence(118 * 8000), frame, Silence(2 * 8000 - frame.size())}), 8000);
}

struct TimeAxisCase {
    std::string name;
    Bytes (*make)();
    std::size_t rows;  // of the detail strip, each with a time axis of its own
};

// The longest frame has more bytes than are drawn; its 64 drawn bytes make four rows of 16, and
// the other messages fit in one.
const TimeAxisCase TimeAxisCases[] = {
    {"ShortMessage", CleanFile, 1},
    {"LongestFrame", Longest, 4},
    {"LateInALongRecording", LateInALongRecording, 1},
    {"At44100WithAFastClock", ClockAt44100, 1},
};

class InspectTimeAxisTest : public ::testing::TestWithParam<TimeAxisCase> {};

TEST_P(InspectTimeAxisTest, StaysInsideThePlot) {
    const TimeAxisCase& c = GetParam();
    const std::string wav = Saved("axis-" + c.name + ".wav", c.make());
    const std::string svg = ScratchPath("axis-" + c.name + ".svg");
    ASSERT_EQ(Text2wav({"inspect", "--svg", svg, wav}).status, 0);
    // Elements trusts its input, so the picture must be well formed before it is scanned.
    ASSERT_EQ(RunProgram(XMLLINT_FILE, {"--noout", "--nonet", svg}).status, 0);
    const json report = InspectJson(wav);
    const double seconds = report["format"]["duration_seconds"];
    // The picture's axes are checked against the JSON of the same recording: its length for the
    // overview, and the frame's start and rate for the rows of slots.
    const json& frame = report["stretches"][0]["frames"][0];
    const double start = frame["start_seconds"], rate = frame["rate_ratio"];

    const Bytes picture = quorvel_test::ReadFileBytes(svg);
    const std::vector<Element> elements = Elements(std::string(picture.begin(), picture.end()));
    const std::vector<TimeAxisDrawn> axes = TimeAxes(elements);
    ASSERT_EQ(axes.size(), 1 + c.rows) << "the overview's axis and one for each row of slots";
    {
        SCOPED_TRACE("the overview");
        // The overview runs from 0 to the length of the recording, and a tick that fits on either
        // end must be there.
        ExpectTimeAxisInsideThePlot(axes[0], 0.0, seconds, 0.06, true);
    }
    // Each row of the detail spans 16 bytes' slots from its first slot.
    const double rowSeconds = 16 * SecondsPerByte / rate;
    for (std::size_t row = 0; row < c.rows; ++row) {
        SCOPED_TRACE("row " + std::to_string(row + 1) + " of the slots");
        // Each row starts where the one before ends. At a rate of 1 a row lasts 2.56 s, at 1.01 it
        // lasts 2.535 s. The rows may be off by 2 px and need no tick at their very ends.
        ExpectTimeAxisInsideThePlot(axes[1 + row], start + static_cast<double>(row) * rowSeconds, rowSeconds, 2.0, false);
    }

    // The overview's mark of where the detail lies: inside the plot, at the frame.
    const auto strip = std::find_if(elements.begin(), elements.end(),
                                    [](const Element& e) { return e.name == "rect" && e.Of("fill") == "#555"; });
    ASSERT_NE(strip, elements.end());
    const double x0 = strip->At("x"), x1 = x0 + strip->At("width");
    // The strip's left edge stands at the frame's share of the recording: a start at 118 s of 120
    // is 118 / 120 of the way across the plot.
    EXPECT_NEAR(x0, PlotLeft + start / seconds * (PlotRight - PlotLeft), 0.2);
    EXPECT_GE(x0, PlotLeft);
    EXPECT_LE(x1, PlotRight);
}

INSTANTIATE_TEST_SUITE_P(Pictures, InspectTimeAxisTest, ::testing::ValuesIn(TimeAxisCases), quorvel_test::CaseName());

TEST(InspectPictureFileTest, ReplacesAnOldPictureWhole) {
    const std::string svg = ScratchPath("old.svg");
    // If the new picture is shorter than these 100000 bytes and the file were not cut, old bytes
    // would follow its closing tag and the check of the ending would fail.
    quorvel_test::WriteFileBytes(svg, Bytes(100000, 'x'));
    const Outcome o = Text2wav({"inspect", "--svg", svg, Saved("clean.wav", CleanFile())});
    ASSERT_EQ(o.status, 0) << o.err;
    const Bytes written = quorvel_test::ReadFileBytes(svg);
    const std::string text(written.begin(), written.end());
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");
}

// ---------------------------------------------------------------------------
// inspect tells receive's story: the frames it marks reported are receive's
// messages, and its stretches follow each other in every channel.

struct Message {
    std::string text;
    uint32_t channel;
};

std::vector<Message> Received(const std::string& path) {
    const Outcome o = Text2wav({"receive", "--json", path});
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<Message> messages;
    std::size_t from = 0;
    // receive prints one JSON document to a line. The search is for line breaks, so a last piece
    // without one is not taken as a message.
    for (std::size_t end; (end = o.out.find('\n', from)) != std::string::npos; from = end + 1) {
        const json line = json::parse(o.out.substr(from, end - from));
        messages.push_back({line["text"], line["channel"]});
    }
    return messages;
}

std::vector<Message> ReportedByInspect(const json& report) {
    // Each frame is kept with its start, because the report groups frames by stretch while
    // receive's messages come in order of time.
    std::vector<std::pair<double, Message>> frames;
    for (const json& s : report["stretches"]) {
        for (const json& f : s["frames"]) {
            if (f["reported"]) frames.push_back({f["start_seconds"], {f["text"], s["channel"]}});
        }
    }
    // Sorts by the start alone, since Message has no order of its own; being stable, the sort
    // leaves frames with equal starts as the report lists them.
    std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Message> messages;
    for (const auto& f : frames) messages.push_back(f.second);
    // The report's own count must agree with the frames it marks.
    EXPECT_EQ(report["frames_reported"], messages.size());
    return messages;
}

// Per channel, each stretch begins where the one before ended, or later.
void ExpectNoOverlap(const json& report, const std::string& name) {
    // One list for each channel, indexed by the report's channel number counted from zero.
    // Stretches in different channels may overlap freely.
    std::vector<std::vector<std::pair<double, double>>> channels(report["format"]["channels"].get<std::size_t>());
    for (const json& s : report["stretches"]) {
        EXPECT_LE(s["start_seconds"].get<double>(), s["end_seconds"].get<double>()) << name;
        channels[s["channel"].get<std::size_t>()].push_back({s["start_seconds"], s["end_seconds"]});
    }
    for (auto& spans : channels) {
        // Sorted by start, so the check does not depend on the order in which the report lists the
        // stretches.
        std::sort(spans.begin(), spans.end());
        // Starts at the second span: a channel with none or one has nothing to overlap. Spans that
        // touch are allowed.
        for (std::size_t i = 1; i < spans.size(); ++i) {
            EXPECT_GE(spans[i].first, spans[i - 1].second) << name << ": stretch " << i << " overlaps the one before";
        }
    }
}

// The seed is left to the caller, so copies of a message in two channels can get different noise
// and are not the same samples.
Samples Noisy(const Samples& signal, uint64_t seed) { return WithNoise(signal, Amplitude, 12.0, 8000, seed); }

// One message in both channels of a stereo file, each with noise of its own.
Bytes BothChannels() {
    const Samples signal = Joined({Silence(3000), ModelSignal(FrameOf("in both"), 8000), Silence(4000)});
    return Wav16(Interleaved({Noisy(signal, 1), Noisy(signal, 2)}), 8000, 2);
}

// Two messages in the left channel and one in the right, between them.
Bytes ChannelsTakingTurns() {
    const Samples first = ModelSignal(FrameOf("left one"), 8000), second = ModelSignal(FrameOf("left two"), 8000);
    const Samples right = ModelSignal(FrameOf("right"), 8000);
    // The left channel pauses for the length of the right message and 8000 samples more. The right
    // message starts 4000 samples into that pause and ends 4000 before its end, and both channels
    // come to the same length.
    const Samples left = Joined({Silence(2000), first, Silence(right.size() + 8000), second, Silence(4000)});
    const Samples other = Joined({Silence(2000 + first.size() + 4000), right, Silence(4000 + second.size() + 4000)});
    return Wav16(Interleaved({Noisy(left, 3), Noisy(other, 4)}), 8000, 2);
}

// Three messages back to back at 44.1 kHz, the sender's clock 1 % slow.
Bytes BackToBack() {
    // There is no silence between the three, so the end byte of one is followed at once by the
    // start byte of the next.
    const Samples signal = Joined({Silence(20000), ModelSignal(FrameOf("one"), 44100, 0.99),
                                   ModelSignal(FrameOf("two"), 44100, 0.99), ModelSignal(FrameOf("three"), 44100, 0.99),
                                   Silence(20000)});
    return Wav16(signal, 44100);
}

// Four channels: silence, the same message twice, and hiss.
Bytes FourChannels() {
    const Samples signal = Joined({Silence(4000), ModelSignal(FrameOf("four"), 8000), Silence(4000)});
    const Samples quiet = Silence(signal.size());
    return Wav16(Interleaved({quiet, Noisy(signal, 5), Noisy(signal, 6), WhiteNoise(signal.size(), 0.02, 7)}), 8000, 4);
}

// One message in both channels, the same samples but inverted in the right:
// equally sure copies starting together, of which the left one's is reported.
Bytes EqualCopies() {
    const Samples signal = Joined({Silence(3000), ModelSignal(FrameOf("equal"), 8000), Silence(4000)});
    Samples inverted = signal;
    // Turning the sign leaves the power of both tones as it was, so neither copy is more certain
    // and the choice between them rests on the rule for ties.
    for (float& sample : inverted) sample = -sample;
    return Wav16(Interleaved({signal, inverted}), 8000, 2);
}

// Bursts of the 0-bit tone, 0.7 s each with 50 ms gaps: the detector hears
// each, and their runs of tone bridge the gaps.
Bytes Bursts() {
    std::vector<Samples> parts = {Silence(4000)};
    for (int i = 0; i < 10; ++i) {
        parts.push_back(Tone(8000, 0.7, 600.0, Amplitude));
        parts.push_back(Silence(400));
    }
    parts.push_back(Silence(4000));
    return Wav16(WithNoise(Joined(parts), Amplitude, 30.0, 8000, 8), 8000);
}

struct StoryCase {
    std::string name;
    Bytes (*make)();
    std::size_t messages;  // that receive prints
};

// The counts are what remains after copies are merged: BothChannels, FourChannels and EqualCopies
// give 1 although two channels carry the text. Bursts contains no frame and gives 0.
const StoryCase StoryCases[] = {
    {"BothChannels", BothChannels, 1},
    {"ChannelsTakingTurns", ChannelsTakingTurns, 3},
    {"BackToBack", BackToBack, 3},
    {"FourChannels", FourChannels, 1},
    {"EqualCopies", EqualCopies, 1},
    {"Bursts", Bursts, 0},
};

class InspectStoryTest : public ::testing::TestWithParam<StoryCase> {};

TEST_P(InspectStoryTest, MarksReportedExactlyWhatReceivePrints) {
    const StoryCase& c = GetParam();
    const std::string path = Saved("story-" + c.name + ".wav", c.make());
    // Received demands status 0, so receive is run only where a message is expected. Otherwise the
    // report is compared with an empty list.
    const std::vector<Message> received = c.messages > 0 ? Received(path) : std::vector<Message>{};
    ASSERT_EQ(received.size(), c.messages);
    const json report = InspectJson(path);
    const std::vector<Message> reported = ReportedByInspect(report);
    ASSERT_EQ(reported.size(), received.size());
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(reported[i].text, received[i].text) << c.name << ": message " << i;
        // The channel has to agree as well, so both commands must choose the same copy when a
        // message was heard twice.
        EXPECT_EQ(reported[i].channel, received[i].channel) << c.name << ": message " << i;
    }
    // Checked for each recording here, the bursts included, where no message would show a fault in
    // the stretches.
    ExpectNoOverlap(report, c.name);
}

INSTANTIATE_TEST_SUITE_P(Recordings, InspectStoryTest, ::testing::ValuesIn(StoryCases), quorvel_test::CaseName());

TEST(InspectStoryTest, TellsWhyAFrameHeardTwiceIsReportedOnce) {
    const json report = InspectJson(Saved("story-twice.wav", BothChannels()));
    std::size_t sure = 0, reported = 0;
    for (const json& s : report["stretches"]) {
        for (const json& f : s["frames"]) {
            // Counts the frames that passed the receiver's checks, before copies are merged: two,
            // one from each channel.
            if (!f["too_unsure"]) ++sure;
            if (f["reported"]) ++reported;
        }
    }
    EXPECT_EQ(sure, 2u) << "each channel found the frame";
    EXPECT_EQ(reported, 1u) << "the receiver's merge reported it once";
    const Outcome text = Text2wav({"inspect", Saved("story-twice.wav", BothChannels())});
    EXPECT_NE(text.out.find("not reported: the same frame was reported from another channel"), std::string::npos)
        << text.out;
}

// A frame refused names the check that refused it and its figure, in words
// and in JSON; a frame reported names none. Control characters alone are no
// text anybody sent: the confidence check refuses them at 0.
TEST(InspectStoryTest, NamesTheCheckThatRefusedAFrame) {
    const std::string path = Saved("story-refused.wav", Wav16(Joined({Silence(3000), ExactSignal(FrameOf("\x01\x02\x01")),
                                                                      Silence(3000), ExactSignal(FrameOf(Hello)),
                                                                      Silence(3000)}), 8000));
    const json report = InspectJson(path);
    // Gathers the frames of all stretches in one list, so it does not matter whether the two
    // messages fell in one stretch or in two.
    std::vector<json> frames;
    for (const json& s : report["stretches"]) {
        for (const json& f : s["frames"]) frames.push_back(f);
    }
    ASSERT_EQ(frames.size(), 2u) << report.dump(2);
    EXPECT_TRUE(frames[0]["too_unsure"]);
    // The figure must be over its limit to pass, and 0 is not over 0.1.
    EXPECT_EQ(frames[0]["refused_by"], "confidence");
    EXPECT_EQ(frames[0]["refusal_figure"], 0.0);
    EXPECT_EQ(frames[0]["refusal_limit"], 0.1);
    EXPECT_FALSE(frames[1]["too_unsure"]);
    EXPECT_TRUE(frames[1]["refused_by"].is_null());
    const Outcome text = Text2wav({"inspect", path});
    EXPECT_NE(text.out.find("not reported: too unsure (confidence 0.000, not over 0.100)"), std::string::npos)
        << text.out;
}

TEST(InspectStoryTest, BurstsGiveStretchesThatEndBeforeTheNextBegins) {
    const json report = InspectJson(Saved("story-bursts.wav", Bursts()));
    // Guards the next check: with one long stretch there would be no neighbours to compare, and it
    // would pass without testing anything.
    EXPECT_GE(report["stretches"].size(), 5u) << "the fixture must make several stretches in one run of tone";
    ExpectNoOverlap(report, "bursts");
}

// ---------------------------------------------------------------------------
// What inspect reads, and how: once, as it streams, with a report of what was
// read before a read error.

// A folder of its own for TMPDIR, empty.
std::string EmptyFolder(const std::string& name) {
    const std::string folder = ScratchPath(name);
    // mkdir fails on a folder that exists, and files left by an earlier run would be counted by
    // Entries.
    RunProgram("/bin/rm", {"-rf", folder});
    mkdir(folder.c_str(), 0700);
    return folder;
}

std::size_t Entries(const std::string& folder) {
    // -A lists names that begin with a dot but leaves out the folder itself and its parent, so an
    // empty folder gives no lines at all.
    const Outcome o = RunProgram("/bin/ls", {"-A", folder});
    return static_cast<std::size_t>(std::count(o.out.begin(), o.out.end(), '\n'));
}

// The function handed to RunProgram captures nothing, so it finds the folder through this
// variable. A test has to set it before InspectWithTemporaryFolder runs.
std::string TemporaryFolder;

Outcome InspectWithTemporaryFolder(const std::vector<std::string>& arguments, const std::string& input) {
    // The last argument of setenv makes it replace a TMPDIR that is already set.
    return RunProgram(TEXT2WAV_FILE, arguments, input, [] { setenv("TMPDIR", TemporaryFolder.c_str(), 1); });
}

TEST(InspectStreamTest, ReadsAStreamOnceWithoutACopyOnDisk) {
    TemporaryFolder = EmptyFolder("inspect-tmp");
    const Bytes file = CleanFile();
    const Outcome o = InspectWithTemporaryFolder({"inspect", "--json", "-"}, std::string(file.begin(), file.end()));
    ASSERT_EQ(o.status, 0) << o.err;
    const json report = json::parse(o.out);
    EXPECT_EQ(report["exact_decoder"]["text"], Hello) << "a short stream is kept for the exact decoder";
    EXPECT_EQ(report["frames_reported"], 1u);
    EXPECT_EQ(Entries(TemporaryFolder), 0u);
}

TEST(InspectStreamTest, KeepsNoMoreThanItsBoundOfALongStream) {
    TemporaryFolder = EmptyFolder("inspect-tmp-long");
    // 10 MiB of silence after the message: more than the 8 MiB kept.
    const Bytes file = Wav16(Joined({ModelSignal(FrameOf(Hello), 8000), Silence(5 << 20)}), 8000);
    const Outcome o = InspectWithTemporaryFolder({"inspect", "--json", "-"}, std::string(file.begin(), file.end()));
    ASSERT_EQ(o.status, 0) << o.err;
    const json report = json::parse(o.out);
    // Only the exact decoder is given up for a long stream. The receiver takes the samples as they
    // pass, so the frame is still reported below.
    EXPECT_EQ(report["exact_decoder"]["reason"], "not run: a stream is kept for it up to 8 MiB (text2wav decode reads any length)");
    EXPECT_EQ(report["frames_reported"], 1u);
    EXPECT_EQ(Entries(TemporaryFolder), 0u);
}

TEST(InspectStreamTest, AClosedStandardInputIsSaidToBeClosed) {
    // Closing descriptor 0 is not the same as an empty input: reading fails outright, and the
    // program has to say so in its own words.
    const Outcome o = RunProgram(TEXT2WAV_FILE, {"inspect", "-"}, "", [] { close(0); });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "text2wav: standard input is closed: there is no sound to read\n");
    EXPECT_EQ(o.out, "");
}

TEST(InspectStreamTest, ReportsWhatWasReadThenTheReadError) {
    // Hiss throughout, so that the file's bytes spread evenly over its time.
    const Samples signal = Noisy(Joined({Silence(4000), ModelSignal(FrameOf(Hello), 8000), Silence(60000)}), 9);
    Bytes flac = SoundFileBytes(signal, 8000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    ASSERT_FALSE(flac.empty());
    // The recording lasts 81920 / 8000 = 10.24 s and the message ends at 2.74 s, so losing the
    // last 3 % of the bytes spares the message and leaves the header promising more samples than
    // follow.
    flac.resize(flac.size() * 97 / 100);
    const std::string path = Saved("cut.flac", flac);
    const Outcome o = Text2wav({"inspect", path});
    // The status reports the failure although the report was printed, so a script cannot take a
    // partial reading for a complete one.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("frame 0.500 s"), std::string::npos) << "the report of what was read: " << o.out;
    EXPECT_NE(o.out.find("read: only the first "), std::string::npos) << o.out;
    EXPECT_EQ(o.err.rfind("text2wav: " + path + ": reading failed (", 0), 0u) << o.err;
    // One line break means one line of error: the failure is told once.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1);
    // The document has to parse even after a read error, with the error as a member of it.
    const json report = json::parse(Text2wav({"inspect", "--json", path}).out);
    EXPECT_TRUE(report.contains("read_error"));
}

TEST(InspectStreamTest, ReadsAWavWhoseHeaderWasNeverFinished) {
    Bytes file = CleanFile();
    // The RIFF header takes 12 bytes, the format chunk 24 and the data chunk's name 4, so its size
    // begins at byte 40.
    for (std::size_t i = 40; i < 44; ++i) file[i] = 0;  // the data chunk's size
    const std::string path = Saved("unfinished.wav", file);
    const Outcome o = Text2wav({"inspect", "--json", path});
    // The run succeeds with a remark on standard error, which is why InspectJson does not serve
    // here.
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("the WAV header was never finished"), std::string::npos) << o.err;
    EXPECT_EQ(json::parse(o.out)["frames_reported"], 1u);
}

// ---------------------------------------------------------------------------
// The picture's path.

std::string RecordingOnInput;

TEST(InspectPictureFileTest, NeverReplacesTheRecordingItself) {
    const std::string wav = Saved("itself.wav", CleanFile());
    const std::string link = ScratchPath("itself-link.svg"), hard = ScratchPath("itself-hard.svg");
    // Links from an earlier run must go first, since symlink and link both fail on a name that
    // exists.
    unlink(link.c_str());
    unlink(hard.c_str());
    ASSERT_EQ(symlink(wav.c_str(), link.c_str()), 0);
    // A hard link is a second name for the same file with nothing to follow, so comparing paths,
    // even resolved ones, would not recognise it.
    ASSERT_EQ(::link(wav.c_str(), hard.c_str()), 0);
    const Bytes before = quorvel_test::ReadFileBytes(wav);
    const std::vector<std::vector<std::string>> runs = {
        {"inspect", "--svg", wav, wav}, {"inspect", "--svg", link, wav}, {"inspect", "--svg=" + hard, wav}};
    for (const auto& arguments : runs) {
        const Outcome o = Text2wav(arguments);
        // Refused as a wrong command line, before a report is printed: standard output is empty.
        EXPECT_EQ(o.status, 2) << arguments[2];
        EXPECT_NE(o.err.find("is the recording itself"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
    // The recording itself on standard input.
    RecordingOnInput = wav;
    // With a dash there is no recording path to compare. The program has to recognise the file
    // behind its open standard input as the one that the link leads to.
    const Outcome fromInput = RunProgram(TEXT2WAV_FILE, {"inspect", "--svg", link, "-"}, "", [] {
        const int file = open(RecordingOnInput.c_str(), O_RDONLY);
        // Puts the recording on descriptor 0, where the program reads its standard input.
        dup2(file, 0);
    });
    EXPECT_EQ(fromInput.status, 2) << fromInput.err;
    EXPECT_EQ(quorvel_test::ReadFileBytes(wav), before) << "the recording is untouched";
}

TEST(InspectPictureFileTest, DrawsToStandardOutputForADash) {
    const Outcome o = Text2wav({"inspect", "--svg", "-", Saved("dash.wav", CleanFile())});
    ASSERT_EQ(o.status, 0) << o.err;
    // Standard output must begin and end with the picture, so that it can be piped on as an SVG;
    // the report moves to standard error.
    EXPECT_EQ(o.out.rfind("<?xml", 0), 0u);
    EXPECT_EQ(o.out.substr(o.out.size() - 7), "</svg>\n");
    EXPECT_EQ(o.err.rfind("file: ", 0), 0u) << "the report goes to standard error: " << o.err;
    EXPECT_FALSE(quorvel_test::FileExists("-"));
}

}  // namespace

// The overview of a long recording keeps every window's peak and floor in
// the column where it ended, however often its columns were merged: the
// loudest moment of a two-hour file is still drawn where it happened.
TEST(InspectOverviewTest, ALongRecordingKeepsItsPeaksWhereTheyWere) {
    constexpr double WindowSeconds = 0.0025;
    constexpr double Hours = 2.0;
    // 7200 / 0.0025 = 2,880,000 windows, far more than the overview may have columns, so columns
    // have to be merged on the way.
    const auto windows = static_cast<uint64_t>(Hours * 3600.0 / WindowSeconds);
    // Loud windows at odd and even places: the first, one in the middle, one
    // just past it, the last.
    const uint64_t loud[] = {0, windows / 2 + 1, windows / 2 + 2, windows - 1};
    text2wav::LevelOverview overview = text2wav::EmptyOverview(WindowSeconds);
    for (uint64_t i = 0; i < windows; ++i) {
        const bool peak = std::find(std::begin(loud), std::end(loud), i) != std::end(loud);
        // The middle of the window, half a window away from its borders, so rounding cannot push
        // it into a neighbouring column.
        const double at = (static_cast<double>(i) + 0.5) * WindowSeconds;
        // Loud and quiet windows differ in both tones, while the floor is the same in each, so a
        // column's mean floor is known however many windows it holds.
        text2wav::AddToOverview(overview, at, peak ? -3.0f : -60.0f, peak ? -6.0f : -62.0f, -50.0f);
    }
    ASSERT_LE(overview.columns.size(), text2wav::OverviewColumnsAtMost);
    ASSERT_GE(overview.columns.size(), 1000u) << "the picture draws about a thousand columns";
    uint64_t counted = 0;
    for (const text2wav::OverviewColumn& column : overview.columns) counted += column.windows;
    EXPECT_EQ(counted, windows) << "every window is in a column";
    for (const uint64_t i : loud) {
        const double at = (static_cast<double>(i) + 0.5) * WindowSeconds;
        // Uses the column width as it stands after the last merge, so a window's column can be
        // found only once all windows are in.
        const auto column = static_cast<std::size_t>(at / overview.columnSeconds);
        ASSERT_LT(column, overview.columns.size());
        // Compared exactly: a merge has to keep the larger level unchanged, where averaging would
        // pull it towards -60.
        EXPECT_EQ(overview.columns[column].spaceDb, -3.0f) << "the peak of window " << i;
        EXPECT_EQ(overview.columns[column].markDb, -6.0f) << "the peak of window " << i;
    }
    std::size_t peaks = 0;
    for (const text2wav::OverviewColumn& column : overview.columns) peaks += column.spaceDb == -3.0f ? 1 : 0;
    // Loud windows close together may share a column, so fewer than four is right; more would mean
    // that a merge spread a peak.
    EXPECT_LE(peaks, std::size(loud));
    // The floor is kept as a sum with its count, and the mean of equal values must come out as
    // that value.
    EXPECT_NEAR(overview.columns[overview.columns.size() / 3].floorDbSum / overview.columns[overview.columns.size() / 3].windows,
                -50.0, 1e-9);
}

// A burst of one tone in loud noise, a few dB over it where the detector
// looks: its stretch still spans the whole burst, at the tone's level.
TEST(InspectStoryTest, ABurstInLoudNoiseKeepsItsExtentAndLevel) {
    // The tone fills 0.5 s to 1.5 s, and its amplitude of 0.1 is 20 * log10(0.1) = -20 dBFS, the
    // level expected below.
    const Samples burst = Joined({Silence(4000), Tone(8000, 1.0, 600.0, 0.1), Silence(12000)});
    const Samples noise = WhiteNoise(burst.size(), 0.15, 9);
    Samples heard(burst.size());
    for (std::size_t i = 0; i < heard.size(); ++i) heard[i] = burst[i] + noise[i];
    const json report = InspectJson(Saved("burst-in-noise.wav", Wav16(heard, 8000)));
    // One stretch exactly: noise may neither split the burst nor add a stretch in the silence
    // around it.
    ASSERT_EQ(report["stretches"].size(), 1u) << report.dump(1);
    const json& s = report["stretches"][0];
    EXPECT_NEAR(s["start_seconds"].get<double>(), 0.5, 0.03) << s.dump();
    EXPECT_NEAR(s["end_seconds"].get<double>(), 1.5, 0.03) << s.dump();
    EXPECT_NEAR(s["space_tone_dbfs"].get<double>(), -20.0, 0.5) << s.dump();
}
