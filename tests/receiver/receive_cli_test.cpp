// text2wav receive as a person uses it: files of any format, standard input
// as a stream, plain and JSON lines, exit status and the words on standard
// error; and the decoder's hint that the receiver finds a message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/receiver_hint.h"
#include "tests/program_run.h"
#include "tests/receiver/recordings.h"
#include "tests/receiver/sound_files.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;
using quorvel_test::Bytes;
using quorvel_test::ScratchPath;

namespace {

using quorvel_test::ExpectOneErrorLine;
using quorvel_test::Outcome;

// Runs text2wav with `arguments`, the bytes of `input` on its standard input.
Outcome RunText2wav(const std::vector<std::string>& arguments, const Bytes& input = {}) {
    return quorvel_test::RunProgram(TEXT2WAV_FILE, arguments, std::string(input.begin(), input.end()));
}

const std::string Hello = "hello, world";

// A recording of `texts` at `rate` in `channels`, 0.4 s apart, as a file
// of `format`.
Bytes RecordingFile(const std::vector<std::string>& texts, uint32_t rate, uint32_t channels, int format,
                    double clock = 1.0) {
    std::vector<Samples> parts = {Silence(rate / 3)};
    for (const std::string& text : texts) {
        parts.push_back(ModelSignal(FrameOf(text), rate, clock, 0.5));
        parts.push_back(Silence(rate * 2 / 5));
    }
    const Samples mono = Joined(parts);
    return SoundFileBytes(Interleaved(std::vector<Samples>(channels, mono)), rate, channels, format);
}

std::string WriteScratch(const std::string& name, const Bytes& bytes) {
    const std::string path = ScratchPath(name);
    quorvel_test::WriteFileBytes(path, bytes);
    return path;
}

constexpr int Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

TEST(ReceiveCliTest, PrintsEveryMessageOfAFileInOrder) {
    const std::string path = WriteScratch("two.wav", RecordingFile({"first", "second one"}, 44100, 2, Wav16, 1.01));
    const Outcome outcome = RunText2wav({"receive", path});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "first\nsecond one\n");
    EXPECT_EQ(outcome.err, "");
}

TEST(ReceiveCliTest, JsonLinesCarryWhatWasMeasured) {
    const std::string path = WriteScratch("json.wav", RecordingFile({"first", "second one"}, 22050, 1, Wav16, 0.99));
    const Outcome outcome = RunText2wav({"receive", "--json", path});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::vector<nlohmann::json> lines;
    std::size_t from = 0, end;
    while ((end = outcome.out.find('\n', from)) != std::string::npos) {
        lines.push_back(nlohmann::json::parse(outcome.out.substr(from, end - from)));
        from = end + 1;
    }
    ASSERT_EQ(from, outcome.out.size()) << "every line ends: " << outcome.out;
    ASSERT_EQ(lines.size(), 2u) << outcome.out;
    EXPECT_EQ(lines[0]["text"], "first");
    EXPECT_EQ(lines[1]["text"], "second one");
    const double firstSeconds = 0.02 * 8 * 7 / 0.99;
    EXPECT_NEAR(lines[0]["start_seconds"].get<double>(), 22050 / 3 / 22050.0, 0.003);
    EXPECT_NEAR(lines[0]["end_seconds"].get<double>(), 22050 / 3 / 22050.0 + firstSeconds, 0.003);
    for (const nlohmann::json& line : lines) {
        for (const char* key : {"text", "start_seconds", "end_seconds", "confidence", "snr_db", "rate_ratio", "channel",
                                "tone_level_dbfs", "mean_margin", "min_margin"}) {
            EXPECT_TRUE(line.contains(key)) << key << " in " << line.dump();
        }
        EXPECT_NEAR(line["rate_ratio"].get<double>(), 0.99, 0.002);
        EXPECT_EQ(line["channel"], 0);
        EXPECT_GE(line["confidence"].get<double>(), 0.9);
        EXPECT_LE(line["confidence"].get<double>(), 1.0);
        EXPECT_GT(line["snr_db"].get<double>(), 20.0);
        EXPECT_NEAR(line["tone_level_dbfs"].get<double>(), -6.0, 1.0);
    }
}

// Bytes that are not UTF-8 become U+FFFD; in plain lines control
// characters do too, so that one message stays one line and a recording
// cannot send a terminal its commands. JSON keeps them, escaped.
TEST(ReceiveCliTest, BytesThatAreNoTextArePrintedAsReplacementCharacters) {
    const std::string path =
        WriteScratch("odd.wav", RecordingFile({"ok\xFFok", "a\x1B[31mb", "two\nlines", "del\x7Fhere"}, 8000, 1, Wav16));
    const Outcome plain = RunText2wav({"receive", path});
    EXPECT_EQ(plain.out, "ok\uFFFDok\na\uFFFD[31mb\ntwo\uFFFDlines\ndel\uFFFDhere\n") << plain.err;
    const Outcome json = RunText2wav({"receive", "--json", path});
    EXPECT_NE(json.out.find("\"text\":\"ok\uFFFDok\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"text\":\"a\\u001b[31mb\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"text\":\"two\\nlines\""), std::string::npos) << json.out;
}

struct FormatCase {
    const char* name;
    int format;
    uint32_t rate;
    uint32_t channels;
};

class ReceiveCliFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ReceiveCliFormatTest, ReadsTheFile) {
    const FormatCase& c = GetParam();
    if (!CanWrite(c.rate, c.channels, c.format)) GTEST_SKIP() << "this libsndfile does not write the format";
    const std::string path = WriteScratch(std::string(c.name) + ".sound", RecordingFile({Hello}, c.rate, c.channels, c.format));
    const Outcome outcome = RunText2wav({"receive", path});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, Hello + "\n");
}

const FormatCase Formats[] = {
    {"wav_24_bit_96000", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 1},
    {"wave_format_extensible_float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 48000, 2},
    {"wav_a_law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 1},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
    {"ogg_opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
    {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 11025, 1},
    {"wav_8_channels", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 8},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReceiveCliFormatTest, ::testing::ValuesIn(Formats), quorvel_test::CaseName());

// The file encode writes has no silence after its frame: the frame ends at
// the file's last sample, and the end of the stream completes it.
TEST(ReceiveCliTest, ReadsTheEncodersFileAsItIs) {
    const std::string path = ScratchPath("encoded.wav");
    const Outcome encoded = RunText2wav({"encode", Hello, path});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const Outcome plain = RunText2wav({"receive", path});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, Hello + "\n");
    const Outcome json = RunText2wav({"receive", "--json", path});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json line = nlohmann::json::parse(json.out.substr(0, json.out.find('\n')));
    EXPECT_EQ(line["text"], Hello);
    EXPECT_NEAR(line["start_seconds"].get<double>(), 0.0, 1e-9) << json.out;
    EXPECT_NEAR(line["end_seconds"].get<double>(), 14 * 8 * 0.02, 1e-9) << json.out;
}

// 16-bit PCM is read as it is stored and handed over as 16-bit samples: what
// is measured is the same, to the last digit, as for the same samples
// stored as floats.
TEST(ReceiveCliTest, SixteenBitSamplesAreMeasuredAsTheSameSamplesAsFloats) {
    const Samples noisy = QuantisedTo16Bits(
        WithNoise(Joined({Silence(7000), ModelSignal(FrameOf(Hello), 44100, 1.004, 0.3), Silence(9000)}), 0.3, 8.0,
                  44100, 77));
    const std::string pcm = WriteScratch("pcm16.wav", SoundFileBytes(noisy, 44100, 1, Wav16));
    const std::string floats =
        WriteScratch("float.wav", SoundFileBytes(noisy, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const Outcome a = RunText2wav({"receive", "--json", pcm}), b = RunText2wav({"receive", "--json", floats});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.out.find(Hello), std::string::npos) << a.out;
    EXPECT_EQ(a.out, b.out);
}

TEST(ReceiveCliTest, ReadsAWavStreamFromStandardInput) {
    const Outcome outcome = RunText2wav({"receive", "-"}, RecordingFile({"piped", "in"}, 16000, 2, Wav16));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "piped\nin\n");
    EXPECT_EQ(outcome.err, "");
}

// Runs text2wav with `arguments` on a pipe that `bytes` are written into,
// as a recorder or a converter writes to it (RunText2wav's standard input is
// a file).
Outcome RunOnAPipe(const std::vector<std::string>& arguments, const Bytes& bytes) {
    const std::string path = WriteScratch("piped-input", bytes);
    std::string command = "cat '" + path + "' | '" TEXT2WAV_FILE "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    return quorvel_test::RunProgram("/bin/sh", {"-c", command});
}

void PutLittleEndian(Bytes& bytes, std::size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Where the data chunk's size field is in a WAV file's bytes.
std::size_t DataSizeAt(const Bytes& wav) {
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const uint32_t size = uint32_t{wav[at + 4]} | uint32_t{wav[at + 5]} << 8 | uint32_t{wav[at + 6]} << 16 |
                              uint32_t{wav[at + 7]} << 24;
        if (std::equal(wav.begin() + static_cast<long>(at), wav.begin() + static_cast<long>(at) + 4, "data")) return at + 4;
        at += 8 + size + (size & 1);
    }
    return 0;
}

// The two messages of a stream: the second one ends past the middle of it.
const std::vector<std::string> StreamTexts = {"one", "the second message, a longer one"};
const Bytes StreamWav = RecordingFile(StreamTexts, 16000, 1, Wav16);

// `StreamWav` with its RIFF and data sizes as a writer to a pipe leaves
// them: `data` in the data chunk's size, `riff` in the RIFF size.
Bytes WithSizes(uint32_t riff, uint32_t data) {
    Bytes wav = StreamWav;
    PutLittleEndian(wav, 4, riff, 4);
    PutLittleEndian(wav, DataSizeAt(wav), data, 4);
    return wav;
}

// `StreamWav` as RF64: a ds64 chunk after WAVE holding the sizes (`known`),
// or zeros where they were not known when the header was written; the
// RIFF and data sizes 0xFFFFFFFF.
Bytes AsRf64(bool known) {
    const std::size_t dataSize = DataSizeAt(StreamWav);
    const uint64_t samplesBytes = StreamWav.size() - dataSize - 4;
    Bytes ds64 = {'d', 's', '6', '4', 28, 0, 0, 0};
    ds64.resize(8 + 28, 0);
    if (known) {
        PutLittleEndian(ds64, 8, StreamWav.size() + 36 - 8, 8);
        PutLittleEndian(ds64, 16, samplesBytes, 8);
        PutLittleEndian(ds64, 24, samplesBytes / 2, 8);
    }
    Bytes rf64 = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
    rf64.insert(rf64.end(), ds64.begin(), ds64.end());
    rf64.insert(rf64.end(), StreamWav.begin() + 12, StreamWav.end());
    PutLittleEndian(rf64, DataSizeAt(rf64), 0xFFFFFFFF, 4);
    return rf64;
}

const uint32_t HalfTheData = static_cast<uint32_t>((StreamWav.size() - DataSizeAt(StreamWav) - 4) / 2);

struct StreamCase {
    const char* name;
    Bytes bytes;
};

const StreamCase Streams[] = {
    {"sox_placeholder", WithSizes(0x7FFFF000 + 36, 0x7FFFF000)},
    {"all_ones", WithSizes(0xFFFFFFFF, 0xFFFFFFFF)},
    {"largest_signed", WithSizes(0x7FFFFFFF, 0x7FFFFFFF)},
    {"zero", WithSizes(0, 0)},
    {"outlived", WithSizes(HalfTheData + 36, HalfTheData)},
    {"rf64_sizes_known", AsRf64(true)},
    {"rf64_sizes_unknown", AsRf64(false)},
    {"flac", SoundFileBytes(Joined({Silence(16000 / 3), ModelSignal(FrameOf(StreamTexts[0]), 16000, 1.0, 0.5),
                                    Silence(6400), ModelSignal(FrameOf(StreamTexts[1]), 16000, 1.0, 0.5),
                                    Silence(6400)}),
                            16000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16)},
};

class StreamTest : public ::testing::TestWithParam<StreamCase> {};

// On a pipe, a WAV stream is read to the stream's end whatever sizes its
// header declares, and RF64 and FLAC streams are read as their files are.
TEST_P(StreamTest, AStreamIsReadToItsEnd) {
    const Outcome outcome = RunOnAPipe({"receive", "-"}, GetParam().bytes);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, StreamTexts[0] + "\n" + StreamTexts[1] + "\n");
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamTest, ::testing::ValuesIn(Streams), quorvel_test::CaseName());

// A regular file's declared size still holds, also as standard input: what
// follows the data chunk is no sound of it.
TEST(StreamTest, AFilesDeclaredSizeHolds) {
    const Bytes halved = WithSizes(HalfTheData + 36, HalfTheData);
    const std::string path = WriteScratch("halved.wav", halved);
    for (const Outcome& outcome : {RunText2wav({"receive", path}), RunText2wav({"receive", "-"}, halved)}) {
        EXPECT_EQ(outcome.out, StreamTexts[0] + "\n") << outcome.err;
    }
}

// Waits up to `seconds` for a whole line on `fd`, appending what comes to
// `text`. False when none came.
bool AwaitLine(int fd, std::string& text, int seconds) {
    for (int waited = 0; text.find('\n') == std::string::npos; ++waited) {
        if (waited == seconds * 10) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// A message is printed once its end byte is in, while the stream goes on:
// the first line comes out before the rest of the stream is written.
TEST(ReceiveCliTest, PrintsEachMessageOfAStreamAsItArrives) {
    const Bytes file = RecordingFile({"early", "late"}, 8000, 1, Wav16);
    // The first frame ends 0.33 + 1.12 s in; 2 s of the stream hold it.
    const std::size_t split = 44 + 2 * 8000 * 2;
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const std::string program = TEXT2WAV_FILE;
    const std::vector<std::string> arguments = {"receive", "-"};
    std::vector<char*> argv = quorvel_test::ProgramArgv(program, arguments);
    const pid_t child = fork();
    if (child == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(write(toChild[1], file.data(), split), static_cast<ssize_t>(split));
    std::string out;
    // The deadline only keeps a broken command from hanging the test.
    const bool early = AwaitLine(fromChild[0], out, 60);
    EXPECT_TRUE(early) << "nothing printed before the stream went on";
    EXPECT_EQ(out, "early\n");
    ASSERT_EQ(write(toChild[1], file.data() + split, file.size() - split), static_cast<ssize_t>(file.size() - split));
    close(toChild[1]);
    char buffer[256];
    ssize_t n;
    while ((n = read(fromChild[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(fromChild[0]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(out, "early\nlate\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ReceiveCliTest, ShowsNoProgressWhenStandardErrorIsNoTerminal) {
    const uint32_t rate = 8000;
    const Samples sound = Joined({Silence(40 * rate), ExactSignal(FrameOf(Hello)), Silence(rate)});
    const std::string path = WriteScratch("long.wav", SoundFileBytes(sound, rate, 1, Wav16));
    const Outcome outcome = RunText2wav({"receive", path});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, Hello + "\n");
    EXPECT_EQ(outcome.err, "");
}

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;  // "FILE" stands for the case's file
    Bytes file;                          // written to FILE, unless empty
    Bytes input;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // a part of the one line on standard error, or empty for none
};

const Bytes NoEndByte = [] {
    const std::vector<uint8_t> frame = {0x02, 'n', 'o', ' ', 'e', 'n', 'd', 0x41, 0x42};
    return SoundFileBytes(Joined({Silence(4000), ExactSignal(frame), Silence(8000)}), 8000, 1, Wav16);
}();

const FailureCase Failures[] = {
    {"help", {"receive", "--help"}, {}, {}, 0, "Usage: text2wav receive [--json] [--jobs N] FILE...", ""},
    {"listed_in_the_usage", {"--help"}, {}, {}, 0, "text2wav receive [--json] [--jobs N] FILE...", ""},
    {"no_operand", {"receive"}, {}, {}, 2, "", "receive takes one FILE or more, or - for standard input"},
    {"standard_input_twice", {"receive", "-", "a.wav", "-"}, {}, {}, 2, "",
     "- (standard input) may stand among the files once"},
    {"no_jobs", {"receive", "--jobs", "0", "a.wav"}, {}, {}, 2, "", "--jobs takes a number of files from 1 to 1024"},
    {"jobs_not_a_number", {"receive", "--jobs=2x", "a.wav"}, {}, {}, 2, "", "--jobs takes a number of files"},
    {"unknown_option", {"receive", "--loud", "a.wav"}, {}, {}, 2, "", "unknown option for receive: --loud"},
    {"missing_file", {"receive", "FILE"}, {}, {}, 1, "", ": cannot open the file (no such file or directory)"},
    {"not_sound", {"receive", "FILE"}, Bytes(1000, 'x'), {}, 1, "", ": not a sound file that libsndfile reads ("},
    {"silence", {"receive", "FILE"}, SoundFileBytes(Silence(24000), 8000, 1, Wav16), {}, 1, "",
     ": no signal in 3.0 s of sound"},
    {"signal_without_a_frame", {"receive", "--json", "FILE"}, NoEndByte, {}, 1, "",
     ": a signal but no frame: 1 stretch of tones in 2.9 s: 1 without an end byte"},
    {"rate_too_low", {"receive", "FILE"}, SoundFileBytes(Silence(4000), 4000, 1, Wav16), {}, 1, "",
     ": the sample rate is 4000 Hz; the receiver takes 8000 to 96000 Hz"},
    {"too_many_channels", {"receive", "FILE"}, SoundFileBytes(Silence(9 * 8000), 8000, 9, Wav16), {}, 1, "",
     ": the sound has 9 channels; the receiver takes 1 to 8"},
    {"standard_input_not_sound", {"receive", "-"}, {}, Bytes(500, 'y'), 1, "",
     "text2wav: standard input: not a sound stream that libsndfile reads ("},
    {"standard_input_silence", {"receive", "-"}, {}, SoundFileBytes(Silence(8000), 8000, 1, Wav16), 1, "",
     "text2wav: standard input: no signal in 1.0 s of sound"},
};

class ReceiveCliFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReceiveCliFailureTest, ExitStatusAndWords) {
    const FailureCase& c = GetParam();
    const std::string file = ScratchPath(std::string(c.name) + ".wav");
    if (!c.file.empty()) quorvel_test::WriteFileBytes(file, c.file);
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        if (argument == "FILE") argument = file;
    }
    const Outcome outcome = RunText2wav(arguments, c.input);
    quorvel_test::ExpectOutcome(outcome, c.status, c.out, c.err);
    if (!c.err.empty() && c.arguments.back() == "FILE") {
        EXPECT_EQ(outcome.err.rfind("text2wav: " + file + ": ", 0), 0u) << outcome.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceiveCliFailureTest, ::testing::ValuesIn(Failures), quorvel_test::CaseName());

TEST(ReceiveCliTest, AFolderIsNoSoundFile) {
    const std::string folder = ScratchPath("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const Outcome outcome = RunText2wav({"receive", folder});
    EXPECT_EQ(outcome.status, 1);
    ExpectOneErrorLine(outcome, folder + ": a folder, not a sound file");
}

// Several files: every one read, the lines in the order the files were
// given, each led by its file's name (escaped as in error lines), whichever
// file was read first; a file that cannot be read or holds no message is one
// line on standard error, and the exit status is 0 when every file was read
// and one message or more found among them. In the arguments and the expected lines, A, B
// and C are files with messages (A the longest, read last of all when files
// are read at once), Q one of silence, X one that does not exist, E one whose
// name holds an escape character, and - standard input (which carries B).
struct ManyFilesCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::vector<std::string> errors;  // the lines on standard error, after "text2wav: "
};

const ManyFilesCase ManyFiles[] = {
    {"in_the_order_given", {"A", "B", "C"}, 0, "A: first\nA: again\nB: second\nC: third\n", {}},
    {"the_same_at_one_job", {"--jobs", "1", "A", "B", "C"}, 0, "A: first\nA: again\nB: second\nC: third\n", {}},
    {"the_same_at_more_jobs_than_files", {"--jobs", "16", "C", "A", "B"}, 0,
     "C: third\nA: first\nA: again\nB: second\n", {}},
    {"an_unreadable_file_among_them", {"--jobs", "3", "X", "C", "A"}, 1, "C: third\nA: first\nA: again\n",
     {"X: cannot open the file (no such file or directory)"}},
    {"a_file_without_a_message", {"C", "Q"}, 0, "C: third\n", {"Q: no signal in 1.0 s of sound"}},
    {"no_message_in_any", {"Q", "Q"}, 1, "", {"Q: no signal in 1.0 s of sound", "Q: no signal in 1.0 s of sound"}},
    {"standard_input_among_them", {"C", "-"}, 0, "C: third\nstandard input: second\n", {}},
    {"a_name_that_would_act_on_a_terminal", {"E", "C"}, 0, "E: third\nC: third\n", {}},
    {"one_file_is_not_named", {"--jobs", "4", "C"}, 0, "third\n", {}},
};

// 20 s at 48 kHz in stereo, a message at either end.
const Bytes LongRecording = [] {
    const Samples mono = Joined({Silence(9000), ModelSignal(FrameOf("first"), 48000, 1.0, 0.5), Silence(20 * 48000),
                                 ModelSignal(FrameOf("again"), 48000, 1.0, 0.5), Silence(9000)});
    return SoundFileBytes(Interleaved({mono, mono}), 48000, 2, Wav16);
}();

class ReceiveManyFilesTest : public ::testing::TestWithParam<ManyFilesCase> {};

TEST_P(ReceiveManyFilesTest, LinesInTheOrderOfTheFiles) {
    const ManyFilesCase& c = GetParam();
    const std::string folder = ScratchPath(c.name);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::map<std::string, std::string> paths = {
        {"A", WriteScratch(std::string(c.name) + "/a.wav", LongRecording)},
        {"B", WriteScratch(std::string(c.name) + "/b.flac", RecordingFile({"second"}, 22050, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16))},
        {"C", WriteScratch(std::string(c.name) + "/c.wav", RecordingFile({"third"}, 8000, 1, Wav16))},
        {"Q", WriteScratch(std::string(c.name) + "/q.wav", SoundFileBytes(Silence(8000), 8000, 1, Wav16))},
        {"X", folder + "/missing.wav"},
        {"E", WriteScratch(std::string(c.name) + "/e\x1b[2J.wav", RecordingFile({"third"}, 8000, 1, Wav16))}};
    // The names as the command prints them.
    const std::map<std::string, std::string> printed = {
        {"A", paths.at("A")}, {"B", paths.at("B")}, {"C", paths.at("C")}, {"Q", paths.at("Q")},
        {"X", paths.at("X")}, {"E", folder + "/e\\x1B[2J.wav"}};
    const auto named = [&](std::string text) {
        for (const auto& [key, name] : printed) {
            for (std::size_t at; (at = text.find(key + ":")) != std::string::npos && (at == 0 || text[at - 1] == '\n');) {
                text.replace(at, key.size(), name);
            }
        }
        return text;
    };
    std::vector<std::string> arguments = {"receive"};
    for (const std::string& argument : c.arguments) {
        arguments.push_back(paths.count(argument) != 0 && argument != "-" ? paths.at(argument) : argument);
    }
    const Outcome outcome = RunText2wav(arguments, RecordingFile({"second"}, 16000, 1, Wav16));
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out, named(c.out));
    std::string errors;
    for (const std::string& line : c.errors) errors += "text2wav: " + named(line) + "\n";
    EXPECT_EQ(outcome.err, errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceiveManyFilesTest, ::testing::ValuesIn(ManyFiles), quorvel_test::CaseName());

// With --json, each line of several files carries its file's name first.
TEST(ReceiveCliTest, JsonLinesOfSeveralFilesNameTheirFile) {
    const std::string a = WriteScratch("json_a.wav", RecordingFile({"first", "again"}, 44100, 1, Wav16));
    const std::string b = WriteScratch("json_b.wav", RecordingFile({"second"}, 8000, 1, Wav16));
    const Outcome outcome = RunText2wav({"receive", "--json", a, b});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t from = 0, end;
    while ((end = outcome.out.find('\n', from)) != std::string::npos) {
        const nlohmann::ordered_json line = nlohmann::ordered_json::parse(outcome.out.substr(from, end - from));
        EXPECT_EQ(line.begin().key(), "file");
        lines.emplace_back(line["file"], line["text"]);
        from = end + 1;
    }
    const std::vector<std::pair<std::string, std::string>> expected = {{a, "first"}, {a, "again"}, {b, "second"}};
    EXPECT_EQ(lines, expected) << outcome.out;
}

// decode stays the exact decoder; when it finds nothing in a file in which
// the receiver finds a message, its one error line says so and names the
// receive command. The whole line is compared, so the cases without a
// message also show that no hint is added.
struct DecodeHintCase {
    const char* name;
    Bytes file;
    std::string words;  // the error line after "text2wav: FILE: "
};

const std::string ReceiveFinds = " (text2wav receive finds a message in it)";
const std::string NoExactFrame = "no message found (the signal must start at the first sample)";

const DecodeHintCase DecodeHints[] = {
    {"at_44100_hz", RecordingFile({Hello}, 44100, 1, Wav16),
     "the sample rate is 44100 Hz; the decoder needs 8000 Hz" + ReceiveFinds},
    {"at_an_offset", RecordingFile({Hello}, 8000, 1, Wav16), NoExactFrame + ReceiveFinds},
    {"in_stereo", RecordingFile({Hello}, 8000, 2, Wav16),
     "unsupported format: the decoder takes one channel (mono) only" + ReceiveFinds},
    {"silence", SoundFileBytes(Silence(24000), 8000, 1, Wav16), NoExactFrame},
    {"silence_at_44100_hz", SoundFileBytes(Silence(44100), 44100, 1, Wav16),
     "the sample rate is 44100 Hz; the decoder needs 8000 Hz"},
    {"signal_without_a_frame", NoEndByte, NoExactFrame},
    {"not_sound", Bytes(1000, 'x'), "not a RIFF/WAVE file"},
};

class DecodeHintTest : public ::testing::TestWithParam<DecodeHintCase> {};

TEST_P(DecodeHintTest, NamesReceiveOnlyWhereTheReceiverFindsAMessage) {
    const DecodeHintCase& c = GetParam();
    const std::string file = WriteScratch(std::string("decode-") + c.name + ".wav", c.file);
    const Outcome outcome = RunText2wav({"decode", file});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "text2wav: " + file + ": " + c.words + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeHintTest, ::testing::ValuesIn(DecodeHints), quorvel_test::CaseName());

// The decoder's hint: only a regular file in which the receiver finds a
// message, and never a wait on a pipe.
TEST(ReceiverHintTest, FindsAMessageOnlyInARegularFileThatHasOne) {
    const std::string found = WriteScratch("hint.wav", RecordingFile({Hello}, 44100, 2, Wav16, 1.01));
    const std::string silent = WriteScratch("hint-silent.wav", SoundFileBytes(Silence(8000), 8000, 1, Wav16));
    const std::string junk = WriteScratch("hint-junk.wav", Bytes(300, 'j'));
    const std::string fifo = ScratchPath("hint-fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(text2wav::ReceiverFindsMessage(found));
    EXPECT_FALSE(text2wav::ReceiverFindsMessage(silent));
    EXPECT_FALSE(text2wav::ReceiverFindsMessage(junk));
    EXPECT_FALSE(text2wav::ReceiverFindsMessage(fifo));
    EXPECT_FALSE(text2wav::ReceiverFindsMessage(ScratchPath("absent.wav")));
    EXPECT_FALSE(text2wav::ReceiverFindsMessage(ScratchPath("")));
    EXPECT_FALSE(text2wav::ReceiverFindsMessage("-"));
    EXPECT_FALSE(text2wav::ReceiverFindsMessage(""));
}

}  // namespace
