// text2wav as a person uses it: arguments, standard input, exit status and
// the words on standard error.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/status_words.h"
#include "interface/encode_wav_text.h"
#include "interface/exports.h"
#include "tests/program_run.h"
#include "tests/signals.h"
#include "tests/test_files.h"
#include "wav/wav_reader.h"

// Runs the text2wav program as a child process and checks its exit status, standard output and
// standard error; one test calls the functions that give status words directly. Sound files come
// either from the encode command or from RiffBuilder and SignalOf, which also make files that
// encode refuses to write or that are damaged. They go to scratch paths, and a second run reads
// them back. RunText2wav serves ordinary runs, while its companions put a FIFO, a shell pipe, a
// device or a pseudo-terminal in place of a file or stream. Status 0 means done, 1 a job that
// failed and 2 a wrong call or text that is not acceptable. The receive tests are built where
// TEXT2WAV_RECEIVES is defined.
extern char** environ;

using namespace quorvel_test;

namespace {

// Copies by range, so a zero byte in the program's output does not end the text early.
std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs text2wav with `arguments`, `input` on its standard input; `inChild`
// as RunProgram takes it.
Outcome RunText2wav(const std::vector<std::string>& arguments, const std::string& input = "",
                    void (*inChild)() = nullptr) {
    return RunProgram(TEXT2WAV_FILE, arguments, input, inChild);
}

// Decode adds one newline of its own to the text, so the expected output is the message plus "\n".
// The accented letters take two bytes each in UTF-8 and must come back unchanged.
TEST(CliTest, EncodesAndDecodesAMessage) {
    const std::string path = ScratchPath("hello.wav");
    const Outcome encoded = RunText2wav({"encode", "h\u00e9llo, w\u00f6rld", path});
    EXPECT_EQ(encoded.status, 0);
    EXPECT_EQ(encoded.out, "");
    EXPECT_EQ(encoded.err, "");
    const Outcome decoded = RunText2wav({"decode", path});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.out, "h\u00e9llo, w\u00f6rld\n");
    EXPECT_EQ(decoded.err, "");
}

// Encode takes one line end, "\n" or "\r\n", off piped input, and decode prints one "\n" after the
// text. So "two lines\n\n" is sent as "two lines\n" and comes back with both newlines, while "no
// newline" gains one.
TEST(CliTest, ReadsTheMessageFromStandardInput) {
    struct Case {
        std::string input;
        std::string decoded;
    };
    for (const Case& c : {Case{"from a pipe\n", "from a pipe\n"}, {"two lines\n\n", "two lines\n\n"},
                          {"no newline", "no newline\n"}, {"crlf\r\n", "crlf\n"}, {"", ""}}) {
        const std::string path = ScratchPath("stdin.wav");
        const Outcome encoded = RunText2wav({"encode", "-", path}, c.input);
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        const Outcome decoded = RunText2wav({"decode", path});
        // Empty input still encodes with status 0, since a frame without text is a valid file; it
        // is the decoder that reports failure for it.
        if (c.decoded.empty()) {
            EXPECT_EQ(decoded.status, 1) << "an empty message decodes to no message";
        } else {
            EXPECT_EQ(decoded.out, c.decoded) << c.input;
        }
    }
}

// Without "--" the message "-5 degrees" would look like an option; after it every argument counts
// as an operand.
TEST(CliTest, DashDashLetsAMessageStartWithADash) {
    const std::string path = ScratchPath("dash.wav");
    ASSERT_EQ(RunText2wav({"encode", "--", "-5 degrees", path}).status, 0);
    EXPECT_EQ(RunText2wav({"decode", path}).out, "-5 degrees\n");
}

// One command line and what it must give. The case name becomes part of the test's name, and the
// input is what the program finds on standard input.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // a part of the one line on standard error
};

// One byte more than the 1999 the format carries. It must stand before UsageCases, which copies it
// while both are initialised in the order they are written.
const std::string Long2000(2000, 'x');

// Each row gives name, arguments, standard input, status, part of the output and part of the error
// line. Wrong options, wrong operand counts and text that is not UTF-8 give 2; a file that cannot
// be opened or a message that is too long gives 1. The input "a\0b" needs its explicit length 3,
// or the string would stop at the zero byte. In "ab\xC3(" the byte C3 opens a two-byte character
// that "(" cannot complete.
const UsageCase UsageCases[] = {
    {"help", {"--help"}, "", 0, "Usage: text2wav encode", ""},
    {"encode_help", {"encode", "--help"}, "", 0, "Writes MESSAGE", ""},
    {"decode_help", {"decode", "--help"}, "", 0, "Prints the message", ""},
    {"version", {"--version"}, "", 0, "text2wav 1.0.0.1\n", ""},
    {"no_command", {}, "", 2, "", "no command given"},
    {"unknown_command", {"speak", "x.wav"}, "", 2, "", "unknown command 'speak'"},
    {"encode_one_operand", {"encode", "hi"}, "", 2, "", "encode takes a MESSAGE and an OUT.wav"},
    {"decode_two_operands", {"decode", "a.wav", "b.wav"}, "", 2, "", "decode takes one IN.wav"},
    {"encode_three_operands", {"encode", "hi", "a.wav", "b.wav"}, "", 2, "", "encode takes a MESSAGE and an OUT.wav"},
    {"encode_three_operands_after_dash_dash", {"encode", "--", "hi", "a.wav", "b.wav"}, "", 2, "",
     "encode takes a MESSAGE and an OUT.wav"},
    {"encode_h", {"encode", "-h"}, "", 0, "Writes MESSAGE", ""},
    {"encode_help_after_operands", {"encode", "hi", "help.wav", "--help"}, "", 0, "Writes MESSAGE", ""},
    {"decode_h_after_operand", {"decode", "absent.wav", "-h"}, "", 0, "Prints the message", ""},
    {"unknown_option", {"encode", "--loud", "hi", "x.wav"}, "", 2, "", "unknown option"},
    {"usage_words_name_the_command", {"decode", "--loud", "x.wav"}, "", 2, "",
     "text2wav: unknown option for decode: --loud (see text2wav decode --help)\n"},
    {"flag_takes_no_value", {"decode", "--raw=yes", "x.wav"}, "", 2, "", "unknown option for decode: --raw=yes"},
    {"unknown_option_escaped", {"decode", "--\x1B[2J", "x.wav"}, "", 2, "", "unknown option for decode: --\\x1B[2J"},
    {"help_wins_over_an_unknown_option", {"encode", "--loud", "--help"}, "", 0, "Writes MESSAGE", ""},
    {"help_after_dash_dash_is_an_operand", {"decode", "--", "--help"}, "", 1, "", "--help: cannot open the file"},
    {"raw_after_dash_dash_is_an_operand", {"decode", "--", "--raw"}, "", 1, "", "--raw: cannot open the file"},
    {"dash_alone_is_an_operand", {"decode", "-", "x.wav"}, "", 2, "", "decode takes one IN.wav (see text2wav decode --help)"},
    {"invalid_utf8_argument", {"encode", "caf\xE9", "x.wav"}, "", 2, "", "the message is not valid UTF-8 text"},
    {"invalid_utf8_input", {"encode", "-", "x.wav"}, "ab\xC3(", 2, "", "standard input is not UTF-8 text"},
    {"zero_byte_input", {"encode", "-", "x.wav"}, std::string("a\0b", 3), 2, "", "without zero bytes"},
    {"message_too_long", {"encode", Long2000, "long.wav"}, "", 1, "",
     "the message is 2000 bytes long; the format carries at most 1999"},
    {"missing_folder", {"encode", "hi", "no/such/folder/x.wav"}, "", 1, "", "cannot create the file"},
    {"decode_missing_file", {"decode", "absent.wav"}, "", 1, "", "absent.wav: cannot open the file"},
    {"path_too_long", {"encode", "hi", std::string(200, 'p')}, "", 1, "", "the path is 200 bytes long; at most 199"},
    {"invalid_utf8_path", {"decode", "caf\xE9.wav"}, "", 2, "", "the input path is not valid UTF-8 text"},
    {"file_name_escaped", {"decode", "a\nb\x1B]0;t\x07.wav"}, "", 1, "", "a\\x0Ab\\x1B]0;t\\x07.wav: cannot open the file"},
    {"endless_input_read_bounded", {"encode", "-", "endless.wav"}, std::string(1999, 'x') + "\r\nmore", 1, "",
     "endless.wav: the message on standard input is longer than the 1999 bytes the format carries"},
};

// Has no members of its own: it only ties TEST_P to the parameter type UsageCase.
class CliUsageTest : public ::testing::TestWithParam<UsageCase> {};

// Runs one row of UsageCases. The arguments are copied first, because the row is const and its
// file names have to be rewritten.
TEST_P(CliUsageTest, ExitStatusAndWords) {
    const UsageCase& c = GetParam();
    // Relative file names land in the scratch folder.
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
        // Only names with something before ".wav" are moved, so options, messages and the 200-byte
        // path stay as written. The expected words still match, since the folder goes in front:
        // "absent.wav: cannot open the file" remains a part of the longer line.
        if (argument.size() > 4 && argument.size() < 100 && argument.substr(argument.size() - 4) == ".wav") {
            argument = ScratchPath(argument);
        }
    }
    ExpectOutcome(RunText2wav(arguments, c.input), c.status, c.out, c.err);
    for (const std::string& argument : arguments) {
        // Runs with status 0 are left out, and so is the 200-byte path, which has no ".wav"
        // ending. For decode rows the same check shows that a missing input file was not created.
        if (c.status != 0 && argument.size() > 4 && argument.substr(argument.size() - 4) == ".wav") {
            EXPECT_FALSE(FileExists(argument)) << "a failed job leaves no file";
        }
    }
}

// The last argument makes each test's name from its case. GoogleTest needs these names to be
// unique and made of letters, digits and underscores, which limits what a new row may be called.
INSTANTIATE_TEST_SUITE_P(Cases, CliUsageTest, ::testing::ValuesIn(UsageCases), quorvel_test::CaseName());

// The overview (text2wav --help) and each command's own help give the same
// synopsis, word for word, so that neither can drift from the other. A
// command this build has without its library says so and is left out.
TEST(CliTest, EachCommandsHelpOpensWithTheOverviewsSynopsis) {
    // The overview is the source of the command list here, so a command added to it is checked
    // without a change to this test.
    const Outcome overview = RunText2wav({"--help"});
    ASSERT_EQ(overview.status, 0);
    std::vector<std::string> synopses;
    size_t start = 0;
    while (start < overview.out.size()) {
        const size_t end = overview.out.find('\n', start);
        // On a last line without a newline, end is npos; the count is then larger than what is
        // left, and substr stops at the end of the text.
        std::string line = overview.out.substr(start, end - start);
        start = end == std::string::npos ? overview.out.size() : end + 1;
        const size_t program = line.find("text2wav ");
        // "text2wav " is 9 characters long, so program + 9 is the first character after it. A dash
        // there marks a line such as "text2wav --help", which names no command.
        if (program == std::string::npos || line.compare(program + 9, 1, "-") == 0) continue;
        line = line.substr(program);
        const size_t description = line.find("  ");  // two spaces before a description
        // If no double space follows, description is npos and the whole rest of the line is the
        // synopsis.
        synopses.push_back(line.substr(0, description));
    }
    // The commands a build lists depend on what it was built with (inspect
    // needs libsndfile and a POSIX system): the two exact ones always.
    std::vector<std::string> commands;
    for (const std::string& synopsis : synopses) {
        // Cuts out the command word: in "text2wav encode MESSAGE OUT.wav" it starts at 9 and the
        // next space is at 15, so 6 characters, "encode", are taken. A synopsis without operands
        // gives npos, and substr takes the rest.
        const size_t space = synopsis.find(' ', 9);
        commands.push_back(synopsis.substr(9, space - 9));
    }
    // Has to stop the test when it fails, because the next two checks index the first two entries.
    ASSERT_GE(commands.size(), 2u) << overview.out;
    EXPECT_EQ(commands[0], "encode") << overview.out;
    EXPECT_EQ(commands[1], "decode") << overview.out;
    for (const std::string& synopsis : synopses) {
        const size_t space = synopsis.find(' ', 9);
        const std::string command = synopsis.substr(9, space - 9);
        const Outcome help = RunText2wav({command, "--help"});
        // Such a command is listed but cannot show its help in this build, so there is no synopsis
        // to compare.
        if (help.status == 1 && help.err.find("is not available") != std::string::npos) continue;
        EXPECT_EQ(help.status, 0) << command;
        // Compares the first line only; the text below it is free to differ from the overview.
        EXPECT_EQ(help.out.substr(0, help.out.find('\n')), "Usage: " + synopsis) << command;
    }
}

// On Linux /dev/full can be opened, but each write to it fails for lack of space, so the run gets
// past opening and fails in writing. The last check matters because cleaning up after a failure by
// removing the output path would, with enough rights, delete the device itself.
TEST(CliTest, FailedWriteLeavesNothingHalfMadeAndNeverRemovesADevice) {
    if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const Outcome outcome = RunText2wav({"encode", "hi", "/dev/full"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("/dev/full: writing the file failed"), std::string::npos) << outcome.err;
    EXPECT_TRUE(FileExists("/dev/full"));
}

TEST(CliTest, LongestPathAndMessageWork) {
    const std::string folder = ScratchPath("");
    // Fills the name with 'p' until the whole path is exactly 199 bytes, the most the program
    // takes. The scratch folder's own path must be at most 195 bytes long, or the unsigned
    // subtraction wraps around to a huge count.
    const std::string path = folder + std::string(199 - folder.size() - 4, 'p') + ".wav";
    ASSERT_EQ(path.size(), 199u);
    // 1999 bytes is the longest message; the 2000-byte one in UsageCases is the first to be
    // refused.
    const std::string message(1999, 'm');
    const Outcome encoded = RunText2wav({"encode", message, path});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const Outcome decoded = RunText2wav({"decode", path});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, message + "\n");
}

// The names in `folder`, dot files included.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as an empty folder, so callers
    // make sure that it exists first.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Names that start with a dot are kept, so a hidden temporary file left behind shows
            // up in the comparison.
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives names in no set order; sorting lets callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CliTest, FailedWriteOnARegularFileLeavesNoFile) {
    // A file size limit makes the write fail part way on an ordinary file.
    const std::string folder = ScratchPath("limited");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/out.wav";
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Only the soft limit is lowered. A process may raise its soft limit back up to the hard one
    // without special rights, which the restoring call below relies on.
    rlimit limited = old;
    // "hi" becomes a frame of 4 bytes: 32 bits of 160 samples of 2 bytes are 10,240 bytes, and 44
    // bytes of header make 10,284. A limit of 4096 therefore stops the write after it has begun.
    limited.rlim_cur = 4096;  // the file of "hi" needs 10,284 bytes
    // Writing past the limit raises SIGXFSZ, whose default action ends the process. When it is
    // ignored, the write returns an error instead, and an ignored signal stays ignored in the
    // program the child starts.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Outcome outcome = RunText2wav({"encode", "hi", path});
    // The limit was set on the test process so that the child inherits it. It is lifted before the
    // checks, or later writes by the tests themselves would fail too.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(outcome.status, 1);
    ExpectOneErrorLine(outcome, "writing the file failed");
    EXPECT_FALSE(FileExists(path));
    // Looks at the whole folder and not just at out.wav, so a temporary file under another name is
    // found as well.
    EXPECT_EQ(Listing(folder), std::vector<std::string>{}) << "nothing is left beside it";
}

// Runs text2wav with its standard output on `output` (a device, say) and an
// empty standard input; standard output is not read back.
Outcome RunText2wavWritingTo(const std::string& output, const std::vector<std::string>& arguments) {
    const std::string err = ScratchPath("stderr");
    const std::string program = TEXT2WAV_FILE;
    std::vector<char*> argv = ProgramArgv(program, arguments);
    posix_spawn_file_actions_t actions;
    // The actions run in the child in the order they were added, before the program starts, so
    // descriptors 0, 1 and 2 are in place from its first instruction.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY, 0);
    // Errors go to a file, which can be read after the child has ended without a pipe that someone
    // must empty meanwhile.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Stays -1 if the spawn fails. The low seven bits of -1 are all set, so WIFEXITED is false on
    // Linux and the outcome's status is -1, which no expected status equals.
    int status = -1;
    // The wait must come before the error file is read below, or its words might not be written
    // yet.
    if (spawned == 0) waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", AsText(ReadFileBytes(err))};
}

TEST(CliTest, OutputThatCannotBeWrittenFailsWithAReason) {
    if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::string wav = ScratchPath("to-full.wav");
    // Makes the file with an ordinary standard output, so that the decode job below has a real
    // message to print and fails only when printing it.
    ASSERT_EQ(RunText2wav({"encode", "hi", wav}).status, 0);
    // Covers each kind of output: the overview, the version, a command's help and a decoded
    // message. Where output is buffered, the error may appear only at the flush, so a job that has
    // otherwise finished must still end with status 1.
    const std::vector<std::vector<std::string>> jobs = {{"--help"}, {"--version"}, {"encode", "--help"},
                                                        {"decode", wav}};
    for (const std::vector<std::string>& job : jobs) {
        const Outcome outcome = RunText2wavWritingTo("/dev/full", job);
        EXPECT_EQ(outcome.status, 1) << job.front() << " " << job.back();
        EXPECT_EQ(outcome.err, "text2wav: cannot write to standard output\n") << job.front() << " " << job.back();
    }
}

// Pairs a code with part of its words. Encode statuses and read results share this type, but each
// set goes through its own function.
struct WordsCase {
    int32_t code;
    const char* words;  // a part of the words
};

TEST(FailureWordsTest, EveryCodeHasWordsOfItsOwn) {
    const WordsCase encode[] = {
        {Text2SoundCannotOpen, "cannot create the file"},       {Text2SoundNoMemoryFrame, "out of memory for the frame"},
        {Text2SoundNoMemoryBits, "out of memory for the bits"}, {Text2SoundNoMemorySamples, "out of memory for the samples"},
        {Text2SoundWriteFailed, "writing the file failed"},
    };
    const WordsCase read[] = {
        {quorvel::WavReadCannotOpen, "cannot open the file"},
        {quorvel::WavReadTooShort, "shorter than its 12-byte header"},
        {quorvel::WavReadNotRiffWave, "not a RIFF/WAVE file"},
        {quorvel::WavReadNoMemoryFormat, "out of memory for the format chunk"},
        {quorvel::WavReadShortFormat, "cut short inside its format chunk"},
        {quorvel::WavReadDataBeforeFormat, "data chunk comes before its format chunk"},
        {quorvel::WavReadNot16Bit, "16 bits per sample only"},
        {quorvel::WavReadNotMono, "one channel (mono) only"},
        {quorvel::WavReadNoMemoryData, "out of memory for the data chunk"},
        {quorvel::WavReadShortData, "cut short inside its data chunk"},
        {quorvel::WavReadNoMemorySamples, "out of memory for the samples"},
        {quorvel::WavReadSeekFailed, "cannot skip a chunk"},
        {quorvel::WavReadNoData, "has no data chunk"},
        {quorvel::WavReadMalformedFormat, "format chunk is shorter than 16 bytes"},
    };
    // A part of the words is enough, so the sentence around it may change without breaking the
    // test.
    for (const WordsCase& c : encode) {
        EXPECT_NE(std::string(quorvel::host::EncodeStatusWords(c.code)).find(c.words), std::string::npos) << c.code;
    }
    for (const WordsCase& c : read) {
        EXPECT_NE(std::string(quorvel::host::ReadResultWords(c.code)).find(c.words), std::string::npos) << c.code;
    }
    // A file too short for its header is also described as not being a RIFF/WAVE file, so the two
    // texts share words; this keeps them from becoming identical. The std::string on the left
    // makes it a comparison of characters, not of pointers.
    EXPECT_NE(std::string(quorvel::host::ReadResultWords(quorvel::WavReadTooShort)),
              quorvel::host::ReadResultWords(quorvel::WavReadNotRiffWave));
    const std::string unknown = "failed for an unknown reason";
    // Neither -6 nor -15 may belong to a known code, or the fallback words would not appear. If a
    // code is ever added at one of these values, the number here has to move.
    EXPECT_EQ(quorvel::host::EncodeStatusWords(-6), unknown);
    EXPECT_EQ(quorvel::host::ReadResultWords(-15), unknown);
}

// A file as raw bytes and part of the reason decode must give for refusing it. The name serves
// both for the test and for the scratch file.
struct DecodeFailureCase {
    const char* name;
    Bytes file;
    std::string reason;
};

std::vector<int16_t> Silence(std::size_t count) { return std::vector<int16_t>(count, 0); }

// The signal of a frame whose text is longer than a decoded text may be.
std::vector<int16_t> LongTextSignal() {
    // The frame is built by hand because encode refuses a text of 2000 bytes. Between the start
    // byte 0x02 and the end byte 0x03 the text is one character over the limit of 1999, so only
    // the length check can reject it.
    Bytes frame = {0x02};
    frame.insert(frame.end(), 2000, 'x');
    frame.push_back(0x03);
    return SignalOf(frame);
}

// Each file is meant to fail for one reason. 1279 samples is one less than the 8 × 160 that a
// single byte takes. "cut_short" declares 8000 bytes of data and holds 100, and "data_first" has
// both chunks in the wrong order. "silence" is a well-formed file of sufficient length, so it
// reaches the search for a message and fails there.
const DecodeFailureCase DecodeFailures[] = {
    {"not_riff", Bytes(100, 'x'), "not a RIFF/WAVE file"},
    {"tiny", Bytes(5, 'R'), "not a RIFF/WAVE file (shorter than its 12-byte header)"},
    {"stereo", RiffBuilder().Header().Format(2, 8000, 16).Samples(Silence(4000)).Build(), "one channel (mono) only"},
    {"eight_bit", RiffBuilder().Header().Format(1, 8000, 8).Chunk("data", Bytes(4000, 0x80)).Build(),
     "16 bits per sample only"},
    {"rate_44100", RiffBuilder().Header().Format(1, 44100, 16).Samples(Silence(4000)).Build(),
     "the sample rate is 44100 Hz; the decoder needs 8000 Hz"},
    {"too_short", RiffBuilder().Header().Format(1, 8000, 16).Samples(Silence(1279)).Build(),
     "too short: 1279 samples, and a message needs at least 1280"},
    {"silence", RiffBuilder().Header().Format(1, 8000, 16).Samples(Silence(8000)).Build(), "no message found"},
    {"cut_short", RiffBuilder().Header().Format(1, 8000, 16).Tag("data").Le32(8000).Raw(Bytes(100, 0)).Build(),
     "cut short inside its data chunk"},
    {"no_data", RiffBuilder().Header().Format(1, 8000, 16).Build(), "has no data chunk"},
    {"short_format", RiffBuilder().Header().Chunk("fmt ", Bytes(8, 1)).Samples(Silence(10)).Build(),
     "format chunk is shorter than 16 bytes"},
    {"data_first", RiffBuilder().Header().Samples(Silence(10)).Format(1, 8000, 16).Build(),
     "data chunk comes before its format chunk"},
    {"text_too_long", RiffBuilder().Header().Format(1, 8000, 16).Samples(LongTextSignal()).Build(),
     "the message is longer than the 1999 characters a text may have"},
};

class CliDecodeFailureTest : public ::testing::TestWithParam<DecodeFailureCase> {};

// Standard output must stay empty on failure, so a script that captures it never takes an error
// for a message.
TEST_P(CliDecodeFailureTest, TellsTheReason) {
    const DecodeFailureCase& c = GetParam();
    const std::string path = ScratchPath(std::string(c.name) + ".wav");
    WriteFileBytes(path, c.file);
    const Outcome outcome = RunText2wav({"decode", path});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // line begins with the program's name and the path.
    EXPECT_EQ(outcome.err.rfind("text2wav: " + path + ": ", 0), 0u) << outcome.err;
    ExpectOneErrorLine(outcome, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, CliDecodeFailureTest, ::testing::ValuesIn(DecodeFailures), quorvel_test::CaseName());

}  // namespace

namespace {

// Hostile conditions: inputs that cannot be read twice, endless or missing
// standard input, failing and concurrent writes, and terminals.

// Decodes through a FIFO that a writer fills once with `file`.
Outcome DecodeThroughFifo(const std::string& name, const Bytes& file) {
    // The writer is a thread of this process. When the decoder closes the FIFO early, as it may
    // for a wrong sample rate, SIGPIPE would end the whole test program; ignored, write returns an
    // error and the loop stops. The signal stays ignored afterwards.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string path = ScratchPath(name);
    // mkfifo fails if the name exists, so one left from an earlier run is removed first.
    unlink(path.c_str());
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        // Opening a FIFO for writing waits until someone opens it for reading. That is why the
        // writer has its own thread: the reader is the program started below.
        const int fd = open(path.c_str(), O_WRONLY);
        // A write may take only part of the bytes, so the loop goes on from where the last one
        // stopped. If the open failed, it does not run at all.
        for (std::size_t done = 0; fd >= 0 && done < file.size();) {
            const ssize_t now = write(fd, file.data() + done, file.size() - done);
            if (now <= 0) break;
            done += static_cast<std::size_t>(now);
        }
        if (fd >= 0) close(fd);
        written = true;
    });
    const Outcome outcome = RunText2wav({"decode", path});
    // If the program ended without opening the FIFO, the writer still waits in open. Opening the
    // reading end without blocking releases it, and closing that end at once makes its writes
    // fail, so the join below can finish.
    if (!written) close(open(path.c_str(), O_RDONLY | O_NONBLOCK));  // a writer still waiting goes
    // The thread uses path, file and written by reference, so it has to end before this function
    // returns; destroying a thread that was not joined would also end the process.
    writer.join();
    return outcome;
}

TEST(CliHostileTest, DecodesAFifoInOnePassAndSaysWhyItFails) {
    struct Case {
        const char* name;
        Bytes file;
        int status;
        std::string out;
        std::string err;  // a part of it
    };
    // The empty message has 16 bits, or 2560 samples. That is more than the 1280 a message needs,
    // so it fails for having no text and not for being too short.
    const Case cases[] = {
        {"message", RiffBuilder().Header().Format(1, 8000, 16).Samples(SignalOf({0x02, 'H', 'i', 0x03})).Build(), 0,
         "Hi\n", ""},
        {"empty_message", RiffBuilder().Header().Format(1, 8000, 16).Samples(SignalOf({0x02, 0x03})).Build(), 1, "",
         ": no message found"},
        {"rate_44100", RiffBuilder().Header().Format(1, 44100, 16).Samples(Silence(4000)).Build(), 1, "",
         ": the sample rate is 44100 Hz; the decoder needs 8000 Hz"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = DecodeThroughFifo(std::string("fifo-") + c.name, c.file);
        EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.err;
        EXPECT_EQ(outcome.out, c.out) << c.name;
        EXPECT_NE(outcome.err.find(c.err), std::string::npos) << c.name << ": " << outcome.err;
        // An empty c.err is found in any string, so for the successful case it is this count of 0
        // that catches an unexpected line on standard error.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), c.err.empty() ? 0 : 1) << outcome.err;
    }
}

// Decodes the file at `path` from a pipe on standard input, as
// `cat FILE | text2wav decode /dev/stdin` does.
Outcome DecodeThroughPipe(const std::string& path) {
    // The word "sh" fills $0, so the path is $1 and the program $2. Passed this way and quoted,
    // they are not split or interpreted by the shell. The status of a pipeline is that of its last
    // command, here decode.
    return RunProgram("/bin/sh", {"-c", "cat \"$1\" | \"$2\" decode /dev/stdin", "sh", path, TEXT2WAV_FILE});
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, or the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// What decode makes of a file it makes of the same bytes through a pipe and
// through a FIFO, which cannot be sought: a chunk before the data, a
// reason, a hint. A stream longer than the largest file encode writes is
// decoded as it comes, and skips by reading.
TEST(CliHostileTest, DecodesFromAPipeWhatItDecodesFromTheFile) {
    std::vector<std::string> paths;
    DIR* folder = opendir(QUORVEL_FIXTURE_DIR);
    ASSERT_NE(folder, nullptr);
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) {
            paths.push_back(std::string(QUORVEL_FIXTURE_DIR) + "/" + name);
        }
    }
    closedir(folder);
    std::sort(paths.begin(), paths.end());
    // Keeps the test from passing with little or nothing to compare when the folder is wrong or
    // incomplete.
    ASSERT_GE(paths.size(), 16u);
    // A bare data chunk without a file header, so that it can be put behind different leading
    // chunks below.
    const Bytes signal = RiffBuilder().Samples(SignalOf({0x02, 'o', 'k', 0x03})).Build();
    // Writes a file of header, format chunk, head and tail, and adds its path to the list compared
    // below. It returns the size in bytes, which only the first call needs.
    const auto made = [&](const std::string& name, const Bytes& head, const Bytes& tail) {
        Bytes file = RiffBuilder().Header().Format(1, 8000, 16).Raw(head).Raw(tail).Build();
        paths.push_back(ScratchPath(name + ".wav"));
        WriteFileBytes(paths.back(), file);
        return file.size();
    };
    // The contents of this chunk alone are as long as the longest file encode writes, so the data
    // chunk begins beyond that point, and a pipe reader has to read its way there.
    const Bytes beyond = RiffBuilder().Chunk("LIST", Bytes(quorvel::LongestWavBytes, 'i')).Build();
    EXPECT_GT(made("beyond_the_largest_file", beyond, signal), std::size_t{quorvel::LongestWavBytes});
    // The data chunk declares 64 bytes and holds 10, so the stream ends inside the data after a
    // long skip.
    made("beyond_and_cut_short", beyond, RiffBuilder().Tag("data").Le32(64).Raw(Bytes(10, 0)).Build());
    made("short_list_chunk", RiffBuilder().Chunk("LIST", Bytes(4, 0)).Build(), signal);
    made("data_cut_short", Bytes(), RiffBuilder().Tag("data").Le32(64).Raw(Bytes(10, 0)).Build());
    made("format_only", Bytes(), Bytes());

    for (const std::string& path : paths) {
        const std::string name = path.substr(path.rfind('/') + 1);
        const Outcome file = RunText2wav({"decode", path});
        const Outcome piped = DecodeThroughPipe(path);
        EXPECT_EQ(piped.status, file.status) << name << ": " << piped.err;
        EXPECT_EQ(piped.out, file.out) << name;
        // The error line names the input, which differs between the runs; once the path is
        // exchanged, the two lines must be equal to the letter.
        EXPECT_EQ(piped.err, Replaced(file.err, path, "/dev/stdin")) << name;
    }
    for (const char* name : {"ffmpeg_list_info.wav", "ffmpeg_title.wav", "sox_16000.wav"}) {
        const std::string path = std::string(QUORVEL_FIXTURE_DIR) + "/" + name;
        const Outcome file = RunText2wav({"decode", path});
        // DecodeThroughFifo makes its path from this name, and the comparison of errors below
        // builds the same path again, so both must use the same prefix.
        const Outcome fifo = DecodeThroughFifo(std::string("fifo-same-") + name, ReadFileBytes(path));
        EXPECT_EQ(fifo.status, file.status) << name << ": " << fifo.err;
        EXPECT_EQ(fifo.out, file.out) << name;
        EXPECT_EQ(fifo.err, Replaced(file.err, path, ScratchPath(std::string("fifo-same-") + name))) << name;
    }
    // What a pipe could not do before: skip a chunk in front of the data.
    ExpectOutcome(DecodeThroughPipe(std::string(QUORVEL_FIXTURE_DIR) + "/ffmpeg_list_info.wav"), 0, "Hi\n", "");
    // Comparing file and pipe would also succeed if both failed alike, so this asks for the
    // message itself.
    ExpectOutcome(DecodeThroughPipe(ScratchPath("beyond_the_largest_file.wav")), 0, "ok\n", "");
}

TEST(CliHostileTest, StandardInputIsReadBoundedAndMustBeReadable) {
    struct Case {
        // A lambda without captures converts to this plain function pointer, which is how the
        // child's standard input is exchanged.
        const char* name;
        void (*stdinFrom)();
        std::string err;
    };
    // /dev/zero never ends, so a program that read to the end before checking the length would not
    // return. A directory can be opened for reading, but reading from it fails, which is different
    // from input that is empty.
    const Case cases[] = {
        {"endless", [] { dup2(open("/dev/zero", O_RDONLY), 0); }, "longer than the 1999 bytes the format carries"},
        {"closed", [] { close(0); }, "cannot read the message from standard input"},
        {"unreadable", [] { dup2(open("/", O_RDONLY | O_DIRECTORY), 0); }, "cannot read the message from standard input"},
    };
    for (const Case& c : cases) {
        const std::string path = ScratchPath(std::string("stdin-") + c.name + ".wav");
        const Outcome outcome = RunText2wav({"encode", "-", path}, "", c.stdinFrom);
        EXPECT_EQ(outcome.status, 1) << c.name << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.err), std::string::npos) << c.name << ": " << outcome.err;
        EXPECT_FALSE(FileExists(path)) << c.name;
    }
    // The longest message with its line end still fits.
    const std::string path = ScratchPath("stdin-longest.wav");
    // 1999 bytes and "\r\n" make 2001 bytes of input, and the line end does not count towards the
    // limit. The row "endless_input_read_bounded" sends the same with four more bytes and is
    // refused.
    ASSERT_EQ(RunText2wav({"encode", "-", path}, std::string(1999, 'x') + "\r\n").status, 0);
    EXPECT_EQ(RunText2wav({"decode", path}).out, std::string(1999, 'x') + "\n");
}

// Writes of more than 16 KiB fail in the child (a file size limit).
void LimitFileSize() {
    // Sets both the soft and the hard limit. Nothing has to be restored, since the limit applies
    // to the child and ends with it.
    const struct rlimit limit = {16384, 16384};
    setrlimit(RLIMIT_FSIZE, &limit);
}

std::string NewFolder(const std::string& name) {
    const std::string folder = ScratchPath(name);
    // mkdir fails on a folder that already exists, so a passing check also means that the folder
    // is new and a later Listing shows only what the test put there.
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
    return folder;
}

// The frame has 302 bytes, which makes 302 × 8 × 160 samples of 2 bytes, or 773,120 bytes of data.
// The message "old" needs 12,844 bytes in all, which is below the limit of 16,384.
const std::string LongMessage(300, 'n');  // a file of far more than 16 KiB

TEST(CliHostileTest, FailedReplaceLeavesTheOldFileAndNoTemporary) {
    const std::string folder = NewFolder("replace");
    const std::string path = folder + "/out.wav";
    ASSERT_EQ(RunText2wav({"encode", "old", path}).status, 0);
    // Keeps the complete bytes, so that even a change that still decodes to "old" would be
    // noticed.
    const Bytes old = ReadFileBytes(path);
    const Outcome outcome = RunText2wav({"encode", LongMessage, path}, "", LimitFileSize);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("out.wav: writing the file failed"), std::string::npos) << outcome.err;
    EXPECT_EQ(ReadFileBytes(path), old) << "the old file as it was";
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"out.wav"}) << "no temporary behind";
}

TEST(CliHostileTest, SymbolicLinkStaysAndItsTargetIsReplacedWholeOrNotAtAll) {
    const std::string folder = NewFolder("links");
    const std::string link = folder + "/link.wav", target = folder + "/target.wav";
    ASSERT_EQ(RunText2wav({"encode", "old", target}).status, 0);
    // The link holds a relative name, which is resolved from the link's own folder and not from
    // the folder the test runs in.
    ASSERT_EQ(symlink("target.wav", link.c_str()), 0);
    const Bytes old = ReadFileBytes(target);
    auto isLink = [](const std::string& path) {
        struct stat status;
        // lstat looks at the link itself. stat would follow it and report the target, so a link
        // replaced by an ordinary file would go unnoticed.
        return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    };

    // The failing write comes first, while the target still holds "old"; the write that succeeds
    // follows and must change the target through the same link.
    EXPECT_EQ(RunText2wav({"encode", LongMessage, link}, "", LimitFileSize).status, 1);
    EXPECT_TRUE(isLink(link)) << "a failed write keeps the link";
    EXPECT_EQ(ReadFileBytes(target), old) << "and the file it points to";

    EXPECT_EQ(RunText2wav({"encode", "new", link}).status, 0);
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(RunText2wav({"decode", target}).out, "new\n");

    // A link to a file not there yet makes that file.
    const std::string dangling = folder + "/dangling.wav";
    ASSERT_EQ(symlink("made.wav", dangling.c_str()), 0);
    EXPECT_EQ(RunText2wav({"encode", "made", dangling}).status, 0);
    EXPECT_TRUE(isLink(dangling));
    EXPECT_EQ(RunText2wav({"decode", folder + "/made.wav"}).out, "made\n");
    // Four names exactly: the two links, the old target and the file made through the dangling
    // link. Another name would be a temporary left behind.
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"dangling.wav", "link.wav", "made.wav", "target.wav"}));
}

TEST(CliHostileTest, ConcurrentEncodersLeaveOneWholeMessage) {
    constexpr int Writers = 8;
    const std::string folder = NewFolder("concurrent");
    const std::string path = folder + "/shared.wav";
    std::vector<std::string> messages;
    // Each writer repeats a letter of its own, 'a' to 'h', so a file with parts from two writers
    // decodes to mixed letters. All messages have the same length, so the size alone could not
    // show it.
    for (int i = 0; i < Writers; ++i) messages.push_back(std::string(1500, static_cast<char>('a' + i)));
    // In the first round the file does not exist yet; in the later ones the writers replace the
    // file of the round before.
    for (int round = 0; round < 3; ++round) {
        std::vector<pid_t> children;
        for (const std::string& message : messages) {
            // Forks directly because RunText2wav returns only when its child has ended, and these
            // writers have to run at the same time.
            const pid_t child = fork();
            if (child == 0) {
                const int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                // The alarm stays set across execl, so a writer that hangs is ended by SIGALRM
                // after 60 seconds and fails the WIFEXITED check instead of blocking the test.
                alarm(60);
                // The cast is needed in a variable argument list, where the end marker must be
                // passed as a char pointer.
                execl(TEXT2WAV_FILE, TEXT2WAV_FILE, "encode", message.c_str(), path.c_str(), static_cast<char*>(nullptr));
                // Reached only if execl fails. _exit leaves out the exit handlers and buffered
                // output that the child copied from the test program.
                _exit(127);
            }
            children.push_back(child);
        }
        // All writers are collected before the file is read, so what decode sees is the final
        // state.
        for (pid_t child : children) {
            int status = -1;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const Outcome decoded = RunText2wav({"decode", path});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        ASSERT_EQ(decoded.out.size(), 1501u);
        // Any writer may come last, so the first letter tells which one won and the other 1499
        // must agree with it.
        EXPECT_EQ(decoded.out, std::string(1500, decoded.out[0]) + "\n") << "one message, sent by one writer, whole";
        EXPECT_EQ(decoded.err, "") << "no weak decisions either";
        EXPECT_EQ(Listing(folder), std::vector<std::string>{"shared.wav"});
    }
}

// The terminal that RunOnTerminal gives the child as its standard output.
int TerminalSlave = -1;

// Runs text2wav with a pseudo-terminal (raw: no line-end translation) as its
// standard output; `out` is what the terminal received.
Outcome RunOnTerminal(const std::vector<std::string>& arguments) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    // Access must be granted and the pair unlocked before the slave side can be opened by its
    // name.
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    TerminalSlave = open(ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(TerminalSlave, 0);
    struct termios mode;
    tcgetattr(TerminalSlave, &mode);
    cfmakeraw(&mode);
    tcsetattr(TerminalSlave, TCSANOW, &mode);
    // Nothing reads the master while the program runs, so its output has to fit in the terminal's
    // buffer; a longer one would block the child.
    Outcome outcome = RunText2wav(arguments, "", [] { dup2(TerminalSlave, 1); });
    // The parent's own end of the slave stays open, so what was written waits
    // on the master.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char block[4096];
    // Because the parent still holds the slave open, a read at the end would wait for more. The
    // master was made non-blocking, so read returns -1 there and the loop ends.
    for (ssize_t got; (got = read(master, block, sizeof block)) > 0;) outcome.out.append(block, static_cast<std::size_t>(got));
    close(TerminalSlave);
    close(master);
    return outcome;
}

TEST(CliHostileTest, ControlCharactersAreEscapedOnATerminalOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;  // on a terminal
    };
    const Case cases[] = {
        {"title_and_bell", "a\x1B]0;owned\x07" "b", "a\\x1B]0;owned\\x07b"},
        {"clipboard", "\x1B]52;c;aGk=\x1B\\", "\\x1B]52;c;aGk=\\x1B\\"},
        {"erase_line_and_newline", "ok\r\x1B[2K\nfake", "ok\\x0D\\x1B[2K\\x0Afake"},
        {"del_and_c1_csi", "x\x7F\xC2\x9B" "31m", "x\\x7F\\u009B31m"},
        {"bidi_override", "abc\xE2\x80\xAE" "fed\xE2\x81\xA6", "abc\\u202Efed\\u2066"},
        {"nel_and_separators_break_no_line", "a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", "a\\u0085b\\u2028c\\u2029d"},
        {"tab_and_text_stay", "a\tb \xC3\xA9 \\x41", "a\tb \xC3\xA9 \\x41"},
    };
    for (const Case& c : cases) {
        // The frame is built here and not with encode, so exactly these bytes reach the decoder.
        const std::string framed = "\x02" + c.text + "\x03";
        const Bytes frame(framed.begin(), framed.end());
        const std::string path = ScratchPath(std::string("terminal-") + c.name + ".wav");
        WriteFileBytes(path, RiffBuilder().Header().Format(1, 8000, 16).Samples(SignalOf(frame)).Build());

        const Outcome shown = RunOnTerminal({"decode", path});
        EXPECT_EQ(shown.status, 0) << c.name << ": " << shown.err;
        EXPECT_EQ(shown.out, c.shown + "\n") << c.name;
        EXPECT_EQ(RunOnTerminal({"decode", "--raw", path}).out, c.text + "\n") << c.name << ": --raw";
        EXPECT_EQ(RunText2wav({"decode", path}).out, c.text + "\n") << c.name << ": a file gets the text as received";
    }
}

TEST(CliHostileTest, WeakDecisionsAreToldOnStandardError) {
    // The first bit of 'A' (a 0) is a silent slot: it still decodes as 0, but
    // neither tone won it.
    std::vector<int16_t> samples = SignalOf({0x02, 'A', 0x03});
    std::fill(samples.begin() + 8 * 160, samples.begin() + 9 * 160, int16_t{0});
    const std::string path = ScratchPath("weak.wav");
    WriteFileBytes(path, RiffBuilder().Header().Format(1, 8000, 16).Samples(samples).Build());
    const Outcome outcome = RunText2wav({"decode", path});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "A\n");
    // The whole line is compared, including the count 1 of 24, so a neighbouring slot that became
    // weak as well would fail the test.
    EXPECT_EQ(outcome.err, "text2wav: " + path +
                               ": 1 of the frame's 24 bits were weak decisions (neither tone clearly stronger); "
                               "the text may be wrong\n");
}

}  // namespace

#ifdef TEXT2WAV_RECEIVES
// ---------------------------------------------------------------------------
// receive, where its words meet a terminal: the messages and the file names.

std::string FramedFile(const std::string& name, const std::string& text) {
    // Puts the start byte 0x02 and the end byte 0x03 around the text and writes it as an 8000 Hz
    // mono file, so the text may hold characters of any kind.
    const std::string framed = "\x02" + text + "\x03";
    const std::string path = ScratchPath(name);
    WriteFileBytes(path, RiffBuilder().Header().Format(1, 8000, 16).Samples(SignalOf(Bytes(framed.begin(), framed.end()))).Build());
    return path;
}

// The UTF-8 bytes of U+FFFD, the replacement character, which receive prints in place of each
// control.
const std::string Fffd = "\xEF\xBF\xBD";

TEST(CliReceiveTest, MessagesAreOneSafeLineOnATerminalAndInAPipe) {
    struct Case {
        const char* name;
        std::string text;
        std::string line;   // plain output, both places
        std::string json;   // a part of the JSON line
    };
    // Each control becomes one U+FFFD however many bytes it had, and a newline is replaced too, so
    // a message cannot span two lines. The JSON form keeps the characters as escapes and loses
    // nothing.
    const Case cases[] = {
        {"c1_csi", "x\xC2\x9B" "31m", "x" + Fffd + "31m", "\"x\\u009B31m\""},
        {"nel", "one\xC2\x85two", "one" + Fffd + "two", "\"one\\u0085two\""},
        {"line_and_paragraph_separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a" + Fffd + "b" + Fffd + "c",
         "\"a\\u2028b\\u2029c\""},
        {"bidi_controls", "abc\xE2\x80\xAE" "d\xE2\x81\xA6" "e\xE2\x81\xA9", "abc" + Fffd + "d" + Fffd + "e" + Fffd,
         "\"abc\\u202Ed\\u2066e\\u2069\""},
        {"c0_escape_and_newline", "a\x1B]0;t\x07\nb", "a" + Fffd + "]0;t" + Fffd + Fffd + "b", "\"a\\u001b]0;t\\u0007\\nb\""},
        {"tab_and_letters_stay", "a\tb \xC3\xA9", "a\tb \xC3\xA9", "\"a\\tb \xC3\xA9\""},
    };
    for (const Case& c : cases) {
        const std::string path = FramedFile(std::string("receive-") + c.name + ".wav", c.text);
        const Outcome piped = RunText2wav({"receive", path});
        EXPECT_EQ(piped.status, 0) << c.name << ": " << piped.err;
        EXPECT_EQ(piped.out, c.line + "\n") << c.name;
        EXPECT_EQ(RunOnTerminal({"receive", path}).out, c.line + "\n") << c.name << ": on a terminal";
        const Outcome json = RunText2wav({"receive", "--json", path});
        EXPECT_NE(json.out.find(c.json), std::string::npos) << c.name << ": " << json.out;
        // A newline inside the message must be escaped, so that a reader can take one line as one
        // JSON object.
        EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << c.name;
    }
}

// Covers code points up to U+FFFF in one to three bytes, which is enough for the edges below.
// U+009B gives 0xC0 | 2 and 0x80 | 0x1B, the bytes C2 9B; U+2028 gives E2 80 A8.
std::string Utf8Of(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// Both edges of every range of terminal controls, and the characters just
// outside each, through every command that shows a message: a bound moved
// by one, or a range's end dropped, lets a control through or mangles text.
TEST(CliReceiveTest, EveryEdgeOfTheControlRangesInEveryCommand) {
    struct Edge {
        char32_t code;
        bool control;
    };
    // Pairs of neighbours mark where a range begins or ends: 0x7E is text and 0x7F a control, 0x9F
    // a control and 0xA0 text. U+061C is a range of one, so both neighbours are listed. Tab, 0x09,
    // lies among the controls but is kept. When a range changes, its new edges belong here.
    const Edge edges[] = {
        {0x01, true},    {0x08, true},    {0x09, false},   {0x0A, true},    {0x1F, true},     {0x20, false},
        {0x7E, false},   {0x7F, true},    {0x80, true},    {0x9F, true},    {0xA0, false},    {0x061B, false},
        {0x061C, true},  {0x061D, false}, {0x200D, false}, {0x200E, true},  {0x200F, true},   {0x2010, false},
        {0x2027, false}, {0x2028, true},  {0x2029, true},  {0x202A, true},  {0x202E, true},   {0x202F, false},
        {0x2065, false}, {0x2066, true},  {0x2069, true},  {0x206A, false},
    };
    for (const Edge& e : edges) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(e.code));
        const std::string raw = Utf8Of(e.code);
        const std::string path = FramedFile(std::string("edge-") + name + ".wav", "a" + raw + "b");
        char escape[12];
        std::snprintf(escape, sizeof escape, e.code < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(e.code));
        // The two commands treat a control differently: receive puts U+FFFD in its place, decode
        // on a terminal spells it out. Other characters pass through both unchanged.
        const std::string replaced = "a" + (e.control ? Fffd : raw) + "b\n";
        const std::string escaped = "a" + (e.control ? std::string(escape) : raw) + "b";
        // Adds the code point to the report of a failure in this round, which the checks
        // themselves do not name.
        SCOPED_TRACE(name);

        EXPECT_EQ(RunText2wav({"receive", path}).out, replaced) << "receive";
        EXPECT_EQ(RunOnTerminal({"receive", path}).out, replaced) << "receive on a terminal";
        EXPECT_EQ(RunOnTerminal({"decode", path}).out, escaped + "\n") << "decode on a terminal";
        // Collects the commands that print JSON; inspect joins the list where the build has it,
        // and one loop checks them all.
        std::vector<std::vector<std::string>> jsons = {{"receive", "--json", path}};
        const std::string line = RunText2wav(jsons[0]).out;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << "receive --json: " << line;
#ifdef TEXT2WAV_INSPECTS
        const std::string inspected = RunText2wav({"inspect", path}).out;
        // inspect shows the text in quotes and escaped even though its output does not go to a
        // terminal here.
        EXPECT_NE(inspected.find("\"" + escaped + "\""), std::string::npos) << "inspect: " << inspected;
        if (e.control) {
            EXPECT_EQ(inspected.find("a" + raw + "b"), std::string::npos) << "inspect";
        }
        jsons.push_back({"inspect", "--json", path});
#endif
        char jsonEscape[12];
        std::snprintf(jsonEscape, sizeof jsonEscape, "\\u%04X", static_cast<unsigned>(e.code));
        for (const std::vector<std::string>& arguments : jsons) {
            const std::string json = RunText2wav(arguments).out;
            // A control is escaped in the JSON: as \uHHHH from DEL on, the
            // JSON writer's own way below it; the rest is as it is (but tab,
            // which JSON escapes).
            if (!e.control && e.code >= 0x20) {
                EXPECT_NE(json.find("a" + raw + "b"), std::string::npos) << arguments[0] << ": " << json;
            } else if (e.control && e.code >= 0x7F) {
                EXPECT_NE(json.find("a" + std::string(jsonEscape) + "b"), std::string::npos) << arguments[0] << ": " << json;
            }
            // Holds for controls below DEL too, whose exact escape is not checked above: whatever
            // form the writer chooses, the raw character must not appear.
            if (e.control) {
                EXPECT_EQ(json.find("a" + raw + "b"), std::string::npos) << arguments[0] << ": " << json;
            }
        }
    }
}

TEST(CliReceiveTest, FileNamesAreEscapedInItsWords) {
    // The name holds the real bytes ESC and BEL, while the next line spells them out with
    // backslashes, the form in which they must be printed.
    const std::string evil = ScratchPath("evil\x1B]0;TITLE\x07.wav");
    const std::string shown = ScratchPath("evil\\x1B]0;TITLE\\x07.wav");
    // Runs before the file is written, so opening fails; the second run finds the file and fails
    // later, for want of a signal. Both messages must escape the name.
    ExpectOutcome(RunText2wav({"receive", evil}), 1, "", shown + ": cannot open the file");
    // 8000 zero samples at 8000 Hz are the 1.0 s named in the words below.
    WriteFileBytes(evil, RiffBuilder().Header().Format(1, 8000, 16).Samples(std::vector<int16_t>(8000, 0)).Build());
    ExpectOutcome(RunText2wav({"receive", evil}), 1, "", shown + ": no signal in 1.0 s of sound");
}

// Closing descriptor 0 in the child makes reading fail at once, and the words must tell this from
// a stream that is merely empty.
TEST(CliReceiveTest, AClosedStandardInputIsSaidToBeClosed) {
    ExpectOutcome(RunText2wav({"receive", "-"}, "", [] { close(0); }), 1, "",
                  "text2wav: standard input is closed: there is no sound to read");
}

// A WAV file whose header was never finished: its sizes as a recorder that
// was killed (or that wrote to a pipe) leaves them.
TEST(CliReceiveTest, ReadsAWavWhoseHeaderWasNeverFinished) {
    const std::string framed = "\x02unfinished\x03";
    const Bytes whole =
        RiffBuilder().Header().Format(1, 8000, 16).Samples(SignalOf(Bytes(framed.begin(), framed.end()))).Build();
    struct Case {
        const char* name;
        uint32_t riffSize;
        uint32_t dataSize;
    };
    // The RIFF size counts the bytes after its own field, hence the 8 taken off. A size of 36
    // covers just the rest of a 44-byte header.
    const uint32_t riffSize = static_cast<uint32_t>(whole.size() - 8);
    for (const Case& c : {Case{"data_size_0", riffSize, 0}, Case{"riff_and_data_size_0", 0, 0},
                          Case{"riff_size_of_the_header_only", 36, 0}}) {
        Bytes bytes = whole;
        // Writes both sizes in little-endian order, at offset 4 for the RIFF chunk and offset 40
        // for the data chunk. The frame of 12 bytes makes a RIFF size of 30,756, or 0x7824, stored
        // as 24 78 00 00.
        for (unsigned i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<uint8_t>(c.riffSize >> (8 * i));
            bytes[40 + i] = static_cast<uint8_t>(c.dataSize >> (8 * i));
        }
        const std::string path = ScratchPath(std::string("unfinished-") + c.name + ".wav");
        WriteFileBytes(path, bytes);
        const Outcome o = RunText2wav({"receive", path});
        EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
        EXPECT_EQ(o.out, "unfinished\n") << c.name;
        EXPECT_EQ(o.err, "text2wav: " + path + ": the WAV header was never finished (its data size is 0): read its "
                         "samples to the end of the file\n") << c.name;
    }
    // A finished header with an empty data chunk stays empty, and says nothing of it.
    const std::string empty = ScratchPath("unfinished-empty.wav");
    // This header has the same sizes as the case "riff_size_of_the_header_only": 36 and 0. What
    // tells them apart is that no bytes follow the data chunk here, so the size 0 is true and
    // needs no remark.
    WriteFileBytes(empty, RiffBuilder().Header().Format(1, 8000, 16).Samples({}).Build());
    ExpectOutcome(RunText2wav({"receive", empty}), 1, "", "no signal in 0.0 s of sound");
}
#endif
