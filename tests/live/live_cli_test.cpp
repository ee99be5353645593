// text2wav play and listen through a real PulseAudio server: each test that
// needs one starts a private server of its own (tests/live/sound_server.sh)
// with a null sink "air" whose monitor is the default source, so that
// what play sends, listen hears, and tests running side by side never hear
// each other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/program_run.h"
#include "tests/test_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorvel_test::ExpectOneErrorLine;
using quorvel_test::Outcome;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

Outcome RunText2wav(const std::vector<std::string>& arguments, const std::string& input = "") {
    return quorvel_test::RunProgram(TEXT2WAV_FILE, arguments, input);
}

// A program running beside the test, its standard output read through a
// pipe line by line as it comes, its standard error kept in a file.
class Background {
public:
    Background(const std::string& program, const std::vector<std::string>& arguments)
        : errPath_(quorvel_test::ScratchPath("background-stderr")) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return;
        std::vector<char*> argv = quorvel_test::ProgramArgv(program, arguments);
        pid_ = fork();
        if (pid_ == 0) {
            const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = open("/dev/null", O_RDONLY);
            if (err < 0 || in < 0) _exit(127);
            dup2(in, 0);
            dup2(pipeEnds[1], 1);
            dup2(err, 2);
            close(pipeEnds[0]);
            alarm(60);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipeEnds[1]);
        out_ = pipeEnds[0];
    }
    ~Background() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t Pid() const { return pid_; }

    // The next line of standard output (without its end) and when it came;
    // false when none came within `seconds` or the output ended.
    bool NextLine(double seconds, std::string& line, Clock::time_point& when) {
        const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                              std::chrono::duration<double>(seconds));
        for (;;) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                when = Clock::now();
                return true;
            }
            const double left = SecondsBetween(Clock::now(), deadline);
            if (left <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // What is left on standard output once it ends (within `seconds`).
    std::string Rest(double seconds) {
        std::string line;
        Clock::time_point when;
        std::string rest;
        while (NextLine(seconds, line, when)) rest += line + "\n";
        return rest + pending_;
    }

    // The exit status once the program ends within `seconds`; -1 when it
    // did not end or was killed.
    int Wait(double seconds) {
        const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                              std::chrono::duration<double>(seconds));
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }

    std::string Errors() const {
        const quorvel_test::Bytes bytes = quorvel_test::ReadFileBytes(errPath_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::string errPath_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string pending_;
};

// The words a shell command prints.
std::string ShellOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// A private sound server for one test, stopped by its pids at the end.
class LiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/text2wav-live-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        const int status = std::system(Script("start").c_str());
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no pulseaudio here";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ShellOutput("cat " + folder_ + "/start.log");
        setenv("PULSE_SERVER", ("unix:" + folder_ + "/native").c_str(), 1);
        unsetenv("PULSE_SINK");
        unsetenv("PULSE_SOURCE");
    }

    void TearDown() override {
        if (folder_.empty()) return;
        StopServer();
        EXPECT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0);
    }

    void StopServer() { EXPECT_EQ(std::system(Script("stop").c_str()), 0); }

    // Waits until the server has a recording stream: a listener is listening.
    void AwaitRecording() {
        for (int i = 0; i < 100; ++i) {
            if (!ShellOutput("pactl list short source-outputs 2>/dev/null").empty()) return;
            usleep(50000);
        }
        FAIL() << "no recording stream started";
    }

    // Loads a second null sink `name` (its monitor `name`.monitor) and
    // returns its module, for UnloadModule.
    std::string LoadSink(const std::string& name) {
        std::string module = ShellOutput("pactl load-module module-null-sink sink_name=" + name + " rate=48000");
        while (!module.empty() && module.back() == '\n') module.pop_back();
        EXPECT_FALSE(module.empty()) << "no sink " << name;
        return module;
    }
    void UnloadModule(const std::string& module) {
        EXPECT_EQ(std::system(("pactl unload-module " + module).c_str()), 0);
    }

    // Plays `message` and returns when play returned.
    Clock::time_point Play(const std::string& message) {
        const Outcome played = RunText2wav({"play", message});
        EXPECT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(played.out + played.err, "");
        return Clock::now();
    }

    std::string folder_;

private:
    std::string Script(const char* action) const {
        return std::string("bash '" SOUND_SERVER_SCRIPT "' ") + action + " '" + folder_ + "' >>'" + folder_ +
               "/start.log' 2>&1";
    }
};

std::string Text(const std::string& jsonLine) { return nlohmann::json::parse(jsonLine).at("text").get<std::string>(); }

TEST_F(LiveTest, TwoMessagesReachOneListenerInOrderThroughAPipe) {
    Background listen(TEXT2WAV_FILE, {"listen", "--json", "--count", "2"});
    AwaitRecording();
    const std::vector<std::string> messages = {"first of two", "\xC3\xA4\xC3\xB6\xC3\xBC \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC"};
    for (const std::string& message : messages) {
        const Clock::time_point returned = Play(message);
        std::string line;
        Clock::time_point heard;
        ASSERT_TRUE(listen.NextLine(5.0, line, heard)) << listen.Errors();
        EXPECT_EQ(Text(line), message);
        EXPECT_LT(SecondsBetween(returned, heard), 1.0) << "the line came late after play returned";
    }
    EXPECT_EQ(listen.Wait(2.0), 0) << listen.Errors();
    EXPECT_EQ(listen.Rest(1.0), "");
    EXPECT_EQ(listen.Errors(), "");
}

TEST_F(LiveTest, HearsAMessageInWhiteNoiseMixedInTheSink) {
    // Gaussian noise at about -16 dBFS against the tones' -4 dBFS: some 12
    // dB below the message, played into the same sink for 6 s.
    const std::string noise = folder_ + "/noise.raw";
    std::mt19937 generator(18);
    std::normal_distribution<double> gauss(0.0, 5000.0);
    std::vector<int16_t> samples(6 * 8000);
    for (int16_t& sample : samples) sample = static_cast<int16_t>(std::max(-32767.0, std::min(32767.0, gauss(generator))));
    quorvel_test::WriteFileBytes(noise, quorvel_test::Bytes(reinterpret_cast<const uint8_t*>(samples.data()),
                                                            reinterpret_cast<const uint8_t*>(samples.data() + samples.size())));
    Background listen(TEXT2WAV_FILE, {"listen", "--json", "--count", "1", "--seconds", "20"});
    AwaitRecording();
    Background hiss("/usr/bin/pacat", {"--playback", "--raw", "--format=s16le", "--rate=8000", "--channels=1", noise});
    usleep(500000);
    Play("heard through the hiss");
    std::string line;
    Clock::time_point heard;
    ASSERT_TRUE(listen.NextLine(5.0, line, heard)) << listen.Errors();
    const nlohmann::json message = nlohmann::json::parse(line);
    EXPECT_EQ(message.at("text"), "heard through the hiss");
    // The noise was there: a clean message through the sink measures 30 dB and more.
    EXPECT_LT(message.at("snr_db").get<double>(), 20.0) << line;
    EXPECT_EQ(listen.Wait(2.0), 0) << listen.Errors();
    EXPECT_EQ(hiss.Wait(10.0), 0);
}

TEST_F(LiveTest, SecondsWithNothingToHearEndCleanly) {
    const Clock::time_point start = Clock::now();
    Background listen(TEXT2WAV_FILE, {"listen", "--seconds", "3"});
    EXPECT_EQ(listen.Wait(10.0), 0) << listen.Errors();
    const double took = SecondsBetween(start, Clock::now());
    EXPECT_GE(took, 3.0);
    EXPECT_LT(took, 6.0);
    EXPECT_EQ(listen.Rest(1.0), "");
    EXPECT_EQ(listen.Errors(), "");
}

class LiveStopTest : public LiveTest, public ::testing::WithParamInterface<int> {};

// A stop signal as soon as a message has been played, before the receiver
// would have let it out by itself (it holds a frame shorter than a second
// until a second from its onset has been heard, and this one-byte frame
// lasts 0.48 s): the message is out, at once, exit 0.
TEST_P(LiveStopTest, StopSignalAfterAMessageEndsAtOnce) {
    Background listen(TEXT2WAV_FILE, {"listen"});
    AwaitRecording();
    Play("k");
    const Clock::time_point signalled = Clock::now();
    kill(listen.Pid(), GetParam());
    EXPECT_EQ(listen.Wait(2.0), 0) << listen.Errors();
    EXPECT_LT(SecondsBetween(signalled, Clock::now()), 1.0);
    EXPECT_EQ(listen.Rest(1.0), "k\n");
    EXPECT_EQ(listen.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, LiveStopTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                             return std::string(signal.param == SIGINT    ? "interrupt"
                                                : signal.param == SIGTERM ? "terminate"
                                                                          : "hang_up");
                         });

TEST_F(LiveTest, ANamedDeviceThatDoesNotExistFailsInOneLine) {
    for (const char* command : {"play", "listen"}) {
        const Clock::time_point start = Clock::now();
        const Outcome outcome = std::string(command) == "play" ? RunText2wav({"play", "--device", "nowhere", "hi"})
                                                               : RunText2wav({"listen", "--device", "nowhere"});
        EXPECT_EQ(outcome.status, 1) << command;
        ExpectOneErrorLine(outcome, "nowhere: no such");
        EXPECT_LT(SecondsBetween(start, Clock::now()), 5.0);
    }
    // The named devices that do exist.
    Background listen(TEXT2WAV_FILE, {"listen", "--device", "air.monitor", "--count", "1"});
    AwaitRecording();
    EXPECT_EQ(RunText2wav({"play", "--device", "air", "named"}).status, 0);
    EXPECT_EQ(listen.Wait(5.0), 0) << listen.Errors();
    EXPECT_EQ(listen.Rest(1.0), "named\n");
}

// --device is heard for both commands: what play sends to a second sink
// reaches a listener on that sink's monitor, never one on the default.
TEST_F(LiveTest, ANamedDeviceIsTheOneUsed) {
    LoadSink("booth");
    Background named(TEXT2WAV_FILE, {"listen", "--device", "booth.monitor", "--count", "1", "--seconds", "10"});
    Background usual(TEXT2WAV_FILE, {"listen", "--seconds", "6"});
    for (int i = 0; i < 100 && ShellOutput("pactl list short source-outputs 2>/dev/null | wc -l") != "2\n"; ++i) {
        usleep(50000);
    }
    const Outcome played = RunText2wav({"play", "--device", "booth", "in the booth"});
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_EQ(named.Wait(5.0), 0) << named.Errors();
    EXPECT_EQ(named.Rest(1.0), "in the booth\n");
    EXPECT_EQ(usual.Wait(10.0), 0) << usual.Errors();
    EXPECT_EQ(usual.Rest(1.0), "") << "the default source heard the named sink";
}

// A named device that goes away while the server stays: the stream is not
// moved to the default device; the command ends with one line naming the
// device, exit 1.
TEST_F(LiveTest, ANamedDeviceGoingAwayEndsTheCommandNamingIt) {
    {
        const std::string module = LoadSink("booth");
        Background listen(TEXT2WAV_FILE, {"listen", "--device", "booth.monitor"});
        AwaitRecording();
        UnloadModule(module);
        EXPECT_EQ(listen.Wait(5.0), 1) << listen.Errors();
        const std::string err = listen.Errors();
        EXPECT_EQ(err.rfind("text2wav: booth.monitor: the source went away", 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    {
        const std::string module = LoadSink("booth");
        // Some 6 s of sound, so that the sink goes while it plays.
        Background play(TEXT2WAV_FILE, {"play", "--device", "booth", std::string(120, 'x')});
        for (int i = 0; i < 100 && ShellOutput("pactl list short sink-inputs 2>/dev/null | wc -l") != "2\n"; ++i) {
            usleep(50000);
        }
        usleep(500000);
        UnloadModule(module);
        EXPECT_EQ(play.Wait(5.0), 1) << play.Errors();
        const std::string err = play.Errors();
        EXPECT_EQ(err.rfind("text2wav: booth: the sink went away", 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
}

// play takes its half second of leading silence: an output resumed from
// idle loses its first few hundred milliseconds, and the start byte with it.
TEST_F(LiveTest, PlayLeadsWithHalfASecondOfSilence) {
    // One byte: a frame of 0.48 s.
    const Clock::time_point start = Clock::now();
    Play("k");
    EXPECT_GE(SecondsBetween(start, Clock::now()), 0.48 + 0.5);
}

// A listener that falls behind (stopped for longer than the server keeps
// its recording, some 11 s of 48 kHz stereo) loses sound: one line says so
// and how much, and a message heard later keeps its time on the clock.
TEST_F(LiveTest, AnOverrunIsSaidOnceAndLaterTimesStayOnTheClock) {
    Background listen(TEXT2WAV_FILE, {"listen", "--json", "--count", "1"});
    AwaitRecording();
    const Clock::time_point recording = Clock::now();
    // Listening is under way before it stops.
    sleep(1);
    kill(listen.Pid(), SIGSTOP);
    sleep(16);
    kill(listen.Pid(), SIGCONT);
    sleep(2);
    const Clock::time_point played = Clock::now();
    Play("after the gap");
    std::string line;
    Clock::time_point heard;
    ASSERT_TRUE(listen.NextLine(5.0, line, heard)) << listen.Errors();
    const nlohmann::json message = nlohmann::json::parse(line);
    EXPECT_EQ(message.at("text"), "after the gap");
    // The leading half second of silence, then the message.
    const double expected = SecondsBetween(recording, played) + 0.5;
    EXPECT_NEAR(message.at("start_seconds").get<double>(), expected, 1.0) << line;
    EXPECT_EQ(listen.Wait(2.0), 0) << listen.Errors();
    const std::string err = listen.Errors();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("s of sound were lost"), std::string::npos) << err;
    const double lost = std::atof(err.substr(err.find("behind): ") + 9).c_str());
    EXPECT_GT(lost, 2.0) << err;
    EXPECT_LT(lost, 16.0) << err;
}

// listen shows a message as receive does: the edges of the control ranges
// (C1's last, the first bidirectional embedding, the Arabic letter mark,
// DEL) as U+FFFD in its lines, escaped in its JSON.
TEST_F(LiveTest, ListenShowsControlsAsReceiveDoes) {
    Background plain(TEXT2WAV_FILE, {"listen", "--count", "1", "--seconds", "15"});
    Background json(TEXT2WAV_FILE, {"listen", "--json", "--count", "1", "--seconds", "15"});
    for (int i = 0; i < 100 && ShellOutput("pactl list short source-outputs 2>/dev/null | wc -l") != "2\n"; ++i) {
        usleep(50000);
    }
    Play("a\xC2\x9F" "b\xE2\x80\xAA" "c\xD8\x9C" "d\x7F" "e\xC2\xA0" "f");
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(plain.Wait(5.0), 0) << plain.Errors();
    EXPECT_EQ(plain.Rest(1.0), "a" + fffd + "b" + fffd + "c" + fffd + "d" + fffd + "e\xC2\xA0" "f\n");
    EXPECT_EQ(json.Wait(5.0), 0) << json.Errors();
    EXPECT_NE(json.Rest(1.0).find("\"text\":\"a\\u009Fb\\u202Ac\\u061Cd\\u007Fe\xC2\xA0" "f\""), std::string::npos);
}

// Device and server names are shown as file names are: a newline or an
// escape sequence in them never reaches the terminal.
TEST_F(LiveTest, ADeviceNameIsEscapedInTheWords) {
    for (const char* command : {"play", "listen"}) {
        const std::string device = "bad\nname\x1B[31m";
        const Outcome outcome = std::string(command) == "play" ? RunText2wav({"play", "--device", device, "hi"})
                                                               : RunText2wav({"listen", "--device", device});
        EXPECT_EQ(outcome.status, 1) << command;
        ExpectOneErrorLine(outcome, "bad\\x0Aname\\x1B[31m: no such");
    }
}

TEST_F(LiveTest, AServerGoingAwayEndsListenWithOneLine) {
    Background listen(TEXT2WAV_FILE, {"listen"});
    AwaitRecording();
    StopServer();
    EXPECT_EQ(listen.Wait(5.0), 1);
    const std::string err = listen.Errors();
    EXPECT_NE(err.find("ended the recording"), std::string::npos) << err;
    EXPECT_EQ(err.rfind("text2wav: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// Without a server: one line naming it, exit 1, in moments.
class NoServerTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("PULSE_SERVER", "unix:/nonexistent/text2wav/native", 1); }
};

TEST_F(NoServerTest, PlayAndListenFailInOneLineNamingTheServer) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"play", "hello"}, std::vector<std::string>{"listen", "--json"}}) {
        const Clock::time_point start = Clock::now();
        const Outcome outcome = RunText2wav(arguments);
        EXPECT_EQ(outcome.status, 1) << arguments[0];
        ExpectOneErrorLine(outcome, "cannot reach the sound server unix:/nonexistent/text2wav/native: ");
        EXPECT_EQ(outcome.out, "");
        EXPECT_LT(SecondsBetween(start, Clock::now()), 5.0);
    }
}

TEST(NoServerNameTest, TheServerNameIsEscapedInTheWords) {
    setenv("PULSE_SERVER", "unix:/nonexistent/\x1B]0;title\x07\nnext", 1);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"play", "hello"}, std::vector<std::string>{"listen"}}) {
        ExpectOneErrorLine(RunText2wav(arguments),
                           "cannot reach the sound server unix:/nonexistent/\\x1B]0;title\\x07\\x0Anext: ");
    }
    unsetenv("PULSE_SERVER");
}

// Without PULSE_SERVER the client library tries the user's socket in the
// runtime folder, then the system-wide one: the line names both, the user's
// from PULSE_RUNTIME_PATH or XDG_RUNTIME_DIR as the library finds it.
TEST(NoNamedServerTest, TheLineNamesTheSocketsTried) {
    if (access("/var/run/pulse/native", F_OK) == 0) GTEST_SKIP() << "a system-wide server runs here";
    unsetenv("PULSE_SERVER");
    unsetenv("DISPLAY");                          // no server named on the X11 root window
    setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);  // nor by a client.conf's default-server
    const struct {
        const char* runtimePath;  // PULSE_RUNTIME_PATH, or null
        const char* socket;
    } cases[] = {
        {nullptr, "unix:/nonexistent/text2wav-runtime/pulse/native"},
        {"/nonexistent/text2wav-pulse", "unix:/nonexistent/text2wav-pulse/native"},
    };
    setenv("XDG_RUNTIME_DIR", "/nonexistent/text2wav-runtime", 1);
    for (const auto& c : cases) {
        if (c.runtimePath != nullptr) setenv("PULSE_RUNTIME_PATH", c.runtimePath, 1);
        else unsetenv("PULSE_RUNTIME_PATH");
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"play", "hello"}, std::vector<std::string>{"listen"}}) {
            const Outcome outcome = RunText2wav(arguments);
            EXPECT_EQ(outcome.status, 1) << arguments[0];
            ExpectOneErrorLine(outcome, std::string("cannot reach the sound server (tried ") + c.socket +
                                            " and the system's unix:/var/run/pulse/native");
        }
    }
}

// The message is checked before any connection: these fail with their own
// words, not the missing server's.
TEST_F(NoServerTest, AMessageTheFormatDoesNotCarryFailsBeforeConnecting) {
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string words;
    } cases[] = {
        {{"play", std::string(2000, 'x')}, "", 1, "the message is 2000 bytes long; the format carries at most 1999"},
        {{"play", "-"}, std::string(2002, 'y'), 1, "the message on standard input is longer than the 1999 bytes"},
        {{"play", "bad \xC3"}, "", 2, "the message is not valid UTF-8 text"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunText2wav(c.arguments, c.input);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        ExpectOneErrorLine(outcome, c.words);
    }
    // The longest message passes the check and reaches the connection.
    ExpectOneErrorLine(RunText2wav({"play", std::string(1999, 'x')}), "cannot reach the sound server");
}

TEST(LiveUsageTest, HelpAndUsageErrors) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--help"}, 0, "text2wav listen [--device SOURCE] [--json] [--count N] [--seconds S]", ""},
        {{"play", "--help"}, 0, "Usage: text2wav play [--device SINK] MESSAGE|-\n", ""},
        {{"listen", "--help"}, 0, "Usage: text2wav listen [--device SOURCE]", ""},
        {{"play"}, 2, "", "play takes one MESSAGE"},
        {{"play", "--device"}, 2, "", "--device needs"},
        {{"play", "--loud", "hi"}, 2, "", "unknown option for play: --loud"},
        {{"listen", "extra"}, 2, "", "listen takes no operand"},
    };
    for (const auto& c : cases) quorvel_test::ExpectOutcome(RunText2wav(c.arguments), c.status, c.out, c.err);
}

// Numbers as a user types them are taken (and listening starts: here it
// finds no server); others are refused with the range in the words.
TEST_F(NoServerTest, ListenNumbers) {
    const std::string count = "--count takes a whole number from 1 to 1e12";
    const std::string seconds = "--seconds takes a number of seconds above 0 and up to 1e12";
    const struct {
        const char* option;
        const char* value;
        std::string refusal;  // "" when taken
    } cases[] = {
        {"--count", "1", ""},
        {"--count", "9999999999", ""},
        {"--count", "1e12", ""},
        {"--count", "2.0", ""},
        {"--count", "0", count},
        {"--count", "1.5", count},
        {"--count", "1000000000001", count},
        {"--count", "0x10", count},
        {"--count", "-3", count},
        {"--count", "+3", count},
        {"--count", "3 ", count},
        {"--seconds", "90", ""},
        {"--seconds", "2.5", ""},
        {"--seconds", ".5", ""},
        {"--seconds", "1e10", ""},
        {"--seconds", "1E12", ""},
        {"--seconds", "0", seconds},
        {"--seconds", "0.0", seconds},
        {"--seconds", "-1", seconds},
        {"--seconds", "1.1e12", seconds},
        {"--seconds", "1e999", seconds},
        {"--seconds", "0x10", seconds},
        {"--seconds", "inf", seconds},
        {"--seconds", "nan", seconds},
        {"--seconds", "1e", seconds},
        {"--seconds", ".", seconds},
        {"--seconds", "5s", seconds},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunText2wav({"listen", c.option, c.value});
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        if (c.refusal.empty()) {
            EXPECT_EQ(outcome.status, 1);
            ExpectOneErrorLine(outcome, "cannot reach the sound server");
        } else {
            EXPECT_EQ(outcome.status, 2);
            ExpectOneErrorLine(outcome, c.refusal + " (see text2wav listen --help)");
        }
    }
}

}  // namespace
