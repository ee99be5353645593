// text2wav play, listen and devices through a real sound server: each test
// that needs one starts a private server of its own (tests/live/sound_server.sh)
// with a null sink "air" whose monitor is the default source, so that
// what play sends, listen hears, and tests running side by side never hear
// each other. The server is PulseAudio, or PipeWire with its session
// manager and PulseAudio service when QUORVEL_LIVE_SERVER is "pipewire"
// (CTest runs every test against each). The ALSA back end is tested
// through ALSA's own plugins in a private HOME: its file plugin for what
// play writes and its pulse plugin for what listen hears from the server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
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

// Which server the tests run against: "pulseaudio" or "pipewire".
std::string ServerKind() {
    const char* kind = std::getenv("QUORVEL_LIVE_SERVER");
    return kind != nullptr && *kind != '\0' ? kind : "pulseaudio";
}

// Where no server is.
const char* const NoServer = "unix:/nonexistent/text2wav/native";

// A private sound server for one test, stopped by its pids at the end.
class LiveTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer(ServerKind()); }

    void StartServer(const std::string& kind) {
        char folder[] = "/tmp/text2wav-live-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        const int status = std::system((Script("start") + " " + kind).c_str());
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no " << kind << " here";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ShellOutput("cat " + folder_ + "/start.log");
        server_ = "unix:" + folder_ + "/native";
        setenv("PULSE_SERVER", server_.c_str(), 1);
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
    // PipeWire lists the stream before its session manager has linked it to
    // the monitor, and what plays meanwhile is not heard: there the link is
    // waited for too.
    void AwaitRecording() {
        const std::string recording = "PULSE_SERVER='" + server_ + "' pactl list short source-outputs 2>/dev/null";
        const std::string linked = "XDG_RUNTIME_DIR='" + folder_ +
                                   "' pw-link --links 2>/dev/null | grep -A1 ':monitor_' | grep -c -- '|->'";
        for (int i = 0; i < 200; ++i) {
            if (!ShellOutput(recording).empty() &&
                (ServerKind() != "pipewire" || std::atoi(ShellOutput(linked).c_str()) > 0)) {
                return;
            }
            usleep(50000);
        }
        FAIL() << "no recording stream started";
    }

    // Waits until `streams` streams play into the sink (the silent one that
    // keeps it running among them), on PipeWire each linked to it.
    void AwaitPlaying(int streams) {
        const std::string playing = "PULSE_SERVER='" + server_ + "' pactl list short sink-inputs 2>/dev/null | wc -l";
        const std::string linked = "XDG_RUNTIME_DIR='" + folder_ +
                                   "' pw-link --links 2>/dev/null | awk '/^[^ ]/ { port = $1 } port == \"air:playback_FL\" && /[|]<-/ { n++ } END { print n + 0 }'";
        for (int i = 0; i < 200; ++i) {
            if (std::atoi(ShellOutput(playing).c_str()) >= streams &&
                (ServerKind() != "pipewire" || std::atoi(ShellOutput(linked).c_str()) >= streams)) {
                return;
            }
            usleep(50000);
        }
        FAIL() << "fewer than " << streams << " streams play into the sink";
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

    // After play returned: PipeWire's monitor hands the last samples on
    // some milliseconds later (tens under load, more than a quarter second
    // to a listener built with ThreadSanitizer beside the other tests),
    // where PulseAudio's has them already; this lets them arrive before a
    // test stops the listener.
    static void AwaitMonitor() {
        if (ServerKind() == "pipewire") usleep(600000);
    }

    std::string folder_;
    std::string server_;  // PULSE_SERVER's value for the private server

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
    AwaitPlaying(2);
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

// A stop signal as soon as a message has been played: the message is out,
// at once, exit 0. The receiver lets a frame out some 40 ms after its last
// slot, so the signal may come before or after that; either way listen's
// flush at the stop prints what the receiver still holds, and nothing twice.
TEST_P(LiveStopTest, StopSignalAfterAMessageEndsAtOnce) {
    Background listen(TEXT2WAV_FILE, {"listen"});
    AwaitRecording();
    Play("k");
    AwaitMonitor();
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
    // PipeWire's PulseAudio service hands a recording stopped this long no
    // sound for seconds after it resumes: not yet looked into.
    if (ServerKind() == "pipewire") GTEST_SKIP() << "a recording resumed after an overrun stays silent on PipeWire";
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

// Without a server: one line naming it, exit 1, in moments. ALSA's default
// device is one that does not exist (a private HOME's ~/.asoundrc names a
// card that no machine has), so that the automatic choice fails on any
// machine, a sound card or not.
class NoServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/text2wav-noserver-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        home_ = folder;
        const std::string rc = "pcm.!default { type hw card 31 }\n";
        quorvel_test::WriteFileBytes(home_ + "/.asoundrc", quorvel_test::Bytes(rc.begin(), rc.end()));
        setenv("HOME", home_.c_str(), 1);
        setenv("PULSE_SERVER", NoServer, 1);
    }
    void TearDown() override {
        if (!home_.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + home_ + "'").c_str()), 0);
        }
    }
    std::string home_;
};

TEST_F(NoServerTest, PlayAndListenFailInOneLineNamingTheServer) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> words;
    } cases[] = {
        // The automatic choice: no server answers, and ALSA's default is missing.
        {{"play", "hello"}, {"the ALSA device default: no such device", "; and cannot reach the sound server unix:/nonexistent/text2wav/native: "}},
        {{"listen", "--json"}, {"the ALSA device default: no such device", "; and cannot reach the sound server unix:/nonexistent/text2wav/native: "}},
        {{"devices"}, {"no sound devices: ", "; and cannot reach the sound server unix:/nonexistent/text2wav/native: "}},
        // The server asked for by name.
        {{"play", "--backend", "pulse", "hello"}, {"cannot reach the sound server unix:/nonexistent/text2wav/native: "}},
        {{"listen", "--backend=pulse"}, {"cannot reach the sound server unix:/nonexistent/text2wav/native: "}},
        {{"devices", "--backend", "pulse"}, {"no sound devices: cannot reach the sound server unix:/nonexistent/text2wav/native: "}},
    };
    for (const auto& c : cases) {
        const Clock::time_point start = Clock::now();
        const Outcome outcome = RunText2wav(c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.arguments[0];
        for (const std::string& words : c.words) ExpectOneErrorLine(outcome, words);
        if (c.words.size() == 1) {
            EXPECT_EQ(outcome.err.find("ALSA"), std::string::npos) << outcome.err;
        }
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
    ExpectOneErrorLine(RunText2wav({"play", "--backend", "pulse", std::string(1999, 'x')}), "cannot reach the sound server");
}

TEST(LiveUsageTest, HelpAndUsageErrors) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--help"}, 0, "text2wav listen [--backend pulse|alsa] [--device DEVICE] [--json]", ""},
        {{"--help"}, 0, "text2wav devices [--backend pulse|alsa] [--json]", ""},
        {{"play", "--help"}, 0, "Usage: text2wav play [--backend pulse|alsa] [--device DEVICE] MESSAGE|-\n", ""},
        {{"listen", "--help"}, 0, "Usage: text2wav listen [--backend pulse|alsa] [--device DEVICE]", ""},
        {{"devices", "--help"}, 0, "Usage: text2wav devices [--backend pulse|alsa] [--json]", ""},
        {{"play", "--backend", "oss", "hi"}, 2, "", "--backend takes pulse or alsa"},
        {{"listen", "--backend", "jack"}, 2, "", "--backend takes pulse or alsa"},
        {{"devices", "--backend", "PULSE"}, 2, "", "--backend takes pulse or alsa"},
        {{"devices", "extra"}, 2, "", "devices takes no operand"},
        {{"play"}, 2, "", "play takes one MESSAGE"},
        {{"play", "--device"}, 2, "", "--device needs"},
        {{"play", "--loud", "hi"}, 2, "", "unknown option for play: --loud"},
        {{"listen", "extra"}, 2, "", "listen takes no operand"},
    };
    for (const auto& c : cases) quorvel_test::ExpectOutcome(RunText2wav(c.arguments), c.status, c.out, c.err);
}

// The sound server's devices as text2wav devices lists them: the null
// sink and its monitor, the defaults marked.
TEST_F(LiveTest, DevicesListsTheServersSinkAndSourceWithTheDefaults) {
    const Outcome text = RunText2wav({"devices"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_NE(text.out.find("output\tair\t48000 Hz\t2 channels\tdefault\t"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("input\tair.monitor\t48000 Hz\t2 channels\tdefault\t"), std::string::npos) << text.out;
    EXPECT_LT(text.out.find("output\t"), text.out.find("input\t")) << "outputs first";

    const Outcome json = RunText2wav({"devices", "--json", "--backend", "pulse"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::size_t lines = 0, defaults = 0;
    for (std::size_t at = 0, end; (end = json.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const nlohmann::json device = nlohmann::json::parse(json.out.substr(at, end - at));
        EXPECT_EQ(device.at("backend"), "pulse");
        lines += 1;
        if (device.at("default").get<bool>()) {
            defaults += 1;
            EXPECT_EQ(device.at("name"), device.at("direction") == "input" ? "air.monitor" : "air") << device;
            EXPECT_EQ(device.at("rate"), 48000);
        }
    }
    EXPECT_EQ(lines, 2u) << json.out;
    EXPECT_EQ(defaults, 2u) << json.out;
}

// The ALSA back end with no sound card: a private HOME whose ~/.asoundrc
// makes ALSA's default device play into a WAV file (the file plugin) and
// record from the private server's monitor (the pulse plugin, which finds
// the server through its own configuration). text2wav is told of no server
// (PULSE_SERVER points nowhere), so the automatic choice is ALSA and only
// ALSA can hear the server.
class AlsaTest : public LiveTest {
protected:
    void SetUp() override {
        LiveTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string home = folder_ + "/home";
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        played_ = folder_ + "/played.wav";
        const std::string rc =
            "pcm.tofile { type file slave.pcm null file \"" + played_ + "\" format wav }\n"
            "pcm.air { type pulse server \"" + server_ + "\" device \"air.monitor\" }\n"
            "pcm.!default { type asym playback.pcm tofile capture.pcm air }\n";
        quorvel_test::WriteFileBytes(home + "/.asoundrc", quorvel_test::Bytes(rc.begin(), rc.end()));
        setenv("HOME", home.c_str(), 1);
        // The pulse plugin's client library reads a cookie, and where it
        // finds none it says so on standard error in the middle of a test's
        // one line ("Failed to truncate cookie file"): it gets one of its
        // own (the private server takes anyone, so its bytes do not matter).
        const std::string cookie = home + "/pulse-cookie";
        quorvel_test::WriteFileBytes(cookie, quorvel_test::Bytes(256, 0x51));
        setenv("PULSE_COOKIE", cookie.c_str(), 1);
        setenv("PULSE_SERVER", NoServer, 1);
    }

    // Plays `message` into the private server (the other side of the air).
    void PlayIntoServer(const std::string& message) {
        const Outcome played = quorvel_test::RunProgram(
            "/usr/bin/env", {"PULSE_SERVER=" + server_, TEXT2WAV_FILE, "play", "--backend", "pulse", message});
        EXPECT_EQ(played.status, 0) << played.err;
    }

    std::string played_;
};

// What play writes is the message as encode writes it, after the half
// second of lead silence, to the sample.
TEST_F(AlsaTest, PlayWritesTheMessageExactlyThroughTheFilePlugin) {
    const std::string message = "through ALSA \xE2\x9C\x93";
    const std::string encoded = folder_ + "/encoded.wav";
    ASSERT_EQ(RunText2wav({"encode", message, encoded}).status, 0);
    const quorvel_test::Bytes expected = quorvel_test::ReadFileBytes(encoded);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"play", message}, std::vector<std::string>{"play", "--backend", "alsa", message},
          std::vector<std::string>{"play", "--backend=alsa", "--device", "tofile", message}}) {
        std::remove(played_.c_str());
        const Outcome outcome = RunText2wav(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out + outcome.err, "");
        const quorvel_test::Bytes wav = quorvel_test::ReadFileBytes(played_);
        ASSERT_GT(wav.size(), 44u + 8000u);
        const quorvel_test::Bytes samples(wav.begin() + 44, wav.end());
        quorvel_test::Bytes want(8000, 0);  // 4000 samples of silence
        want.insert(want.end(), expected.begin() + 44, expected.end());
        EXPECT_TRUE(samples == want) << "played " << samples.size() << " bytes of samples, want " << want.size();
        const Outcome received = RunText2wav({"receive", played_});
        EXPECT_EQ(received.status, 0) << received.err;
        EXPECT_EQ(received.out, message + "\n");
    }
}

TEST_F(AlsaTest, ListenHearsTheServerOnlyThroughAlsa) {
    Background listen(TEXT2WAV_FILE, {"listen", "--json", "--count", "2", "--seconds", "30"});
    AwaitRecording();
    const std::vector<std::string> messages = {"heard through the pulse plugin", "second \xC3\xA4"};
    for (const std::string& message : messages) {
        PlayIntoServer(message);
        std::string line;
        Clock::time_point heard;
        ASSERT_TRUE(listen.NextLine(5.0, line, heard)) << listen.Errors();
        EXPECT_EQ(Text(line), message);
    }
    EXPECT_EQ(listen.Wait(2.0), 0) << listen.Errors();
    EXPECT_EQ(listen.Errors(), "");
    // The server itself is out of its reach.
    ExpectOneErrorLine(RunText2wav({"listen", "--backend", "pulse"}), "cannot reach the sound server");
}

class AlsaStopTest : public AlsaTest, public ::testing::WithParamInterface<int> {};

TEST_P(AlsaStopTest, StopSignalPrintsWhatWasHeard) {
    Background listen(TEXT2WAV_FILE, {"listen", "--backend", "alsa", "--device", "air"});
    AwaitRecording();
    PlayIntoServer("k");
    AwaitMonitor();
    const Clock::time_point signalled = Clock::now();
    kill(listen.Pid(), GetParam());
    EXPECT_EQ(listen.Wait(2.0), 0) << listen.Errors();
    EXPECT_LT(SecondsBetween(signalled, Clock::now()), 1.0);
    EXPECT_EQ(listen.Rest(1.0), "k\n");
    EXPECT_EQ(listen.Errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, AlsaStopTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& signal) {
                             return std::string(signal.param == SIGINT ? "interrupt"
                                                : signal.param == SIGTERM ? "terminate" : "hang_up");
                         });

TEST_F(AlsaTest, DevicesListsTheAsoundrcDevicesWithTheDefault) {
    const Outcome listed = RunText2wav({"devices"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    for (const char* line : {"output\ttofile\t", "output\tdefault\t", "input\tair\t", "input\tdefault\t"}) {
        EXPECT_NE(listed.out.find(line), std::string::npos) << line << " in\n" << listed.out;
    }
    EXPECT_NE(listed.out.find("input\tdefault\t-\t-\tdefault\t"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("\tnull\t"), std::string::npos) << listed.out;
    const Outcome json = RunText2wav({"devices", "--backend", "alsa", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out.substr(0, json.out.find('\n'))).at("backend"), "alsa");
}

// Refusals: each one line naming the device (escaped as file names are),
// exit 1, in moments.
TEST_F(AlsaTest, AMissingDeviceOrOneThatGoesAwayIsOneLineNamingIt) {
    const struct {
        std::vector<std::string> arguments;
        std::string words;
    } cases[] = {
        {{"play", "--backend", "alsa", "--device", "nowhere", "hi"}, "the ALSA device nowhere: no such device"},
        {{"listen", "--backend", "alsa", "--device", "nowhere"}, "the ALSA device nowhere: no such device"},
        {{"listen", "--backend", "alsa", "--device", "hw:31,0"}, "the ALSA device hw:31,0: no such device"},
        {{"play", "--backend", "alsa", "--device", "bad\x1b]0;name\x07", "hi"}, "the ALSA device bad\\x1B]0;name\\x07: "},
        {{"listen", "--device", "bad\nname"}, "the ALSA device bad\\x0Aname: "},
    };
    for (const auto& c : cases) {
        const Clock::time_point start = Clock::now();
        const Outcome outcome = RunText2wav(c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.words;
        ExpectOneErrorLine(outcome, c.words);
        EXPECT_LT(SecondsBetween(start, Clock::now()), 5.0);
    }
    // The server behind the capture device goes away while listening.
    Background listen(TEXT2WAV_FILE, {"listen", "--device", "air"});
    AwaitRecording();
    StopServer();
    EXPECT_EQ(listen.Wait(5.0), 1);
    const std::string err = listen.Errors();
    EXPECT_EQ(err.rfind("text2wav: the ALSA device air: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// A PipeWire without its session manager takes a stream and never runs it:
// play and listen end within a few seconds with one line, exit 1, through
// either back end. (Run once, with the PipeWire tests.)
class BarePipeWireTest : public LiveTest {
protected:
    void SetUp() override {
        if (ServerKind() != "pipewire") GTEST_SKIP() << "with the PipeWire tests";
        StartServer("pipewire-bare");
    }
};

TEST_F(BarePipeWireTest, PlayAndListenEndWithOneLine) {
    const std::string rc = "pcm.air { type pulse server \"" + server_ + "\" device \"air.monitor\" }\n"
                           "pcm.out { type pulse server \"" + server_ + "\" device \"air\" }\n";
    quorvel_test::WriteFileBytes(folder_ + "/.asoundrc", quorvel_test::Bytes(rc.begin(), rc.end()));
    setenv("HOME", folder_.c_str(), 1);
    const struct {
        std::vector<std::string> arguments;
        std::string words;
    } cases[] = {
        {{"play", "--device", "air", "hi"}, "air: the sound server " + server_ + " did not start playing"},
        {{"listen", "--device", "air.monitor"}, "air.monitor: the sound server " + server_ + " did not start the recording"},
        // Without the session manager there is no default device either.
        {{"play", "hi"}, "the default sink: no such sink"},
        {{"play", "--backend", "alsa", "--device", "out", "hi"}, "the ALSA device out: the device did not open within 5 s"},
        {{"listen", "--backend", "alsa", "--device", "air"}, "the ALSA device air: the device did not open within 5 s"},
    };
    for (const auto& c : cases) {
        const Clock::time_point start = Clock::now();
        const Outcome outcome = RunText2wav(c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.words;
        ExpectOneErrorLine(outcome, c.words);
        EXPECT_LT(SecondsBetween(start, Clock::now()), 7.0) << c.words;
    }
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
