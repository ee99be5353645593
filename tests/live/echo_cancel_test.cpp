// Messages through PulseAudio's own echo canceller (module-echo-cancel), as
// a voice call's capture path carries them: a private server (sound_server.sh)
// with a null sink "air" whose monitor is the canceller's microphone
// (source_master) and a second null sink "far" as its loudspeaker
// (sink_master). What is played into "air" is near-end speech to the
// canceller, not echo: it comes out of the canceller's source "voice" after
// its echo cancellation, gain control and noise suppression, resampled to
// the canceller's 32 kHz mono, and `text2wav listen --device voice` hears it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/program_run.h"

namespace {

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

struct Canceller {
    const char* name;    // the test's name
    const char* method;  // aec_method
    const char* args;    // aec_args: the method's gain control and noise suppression on
};

void PrintTo(const Canceller& canceller, std::ostream* out) {
    *out << canceller.method << " with " << canceller.args;
}

// Short and long messages, one after another as a user sends them.
const std::vector<std::string> kMessages = {
    "ok 42", "hi", "meet at noon", "the quick brown fox jumps over the lazy dog 0123",
    "Meet 04:36 at gate \xE2\x9C\x93 867, bring the blue folder"};

class EchoCancelTest : public ::testing::TestWithParam<Canceller> {
protected:
    void SetUp() override {
        char folder[] = "/tmp/text2wav-echo-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        const int status = std::system(Script("start").c_str());
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no pulseaudio here";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ShellOutput("cat '" + folder_ + "/start.log'");
        setenv("PULSE_SERVER", ("unix:" + folder_ + "/native").c_str(), 1);
        unsetenv("PULSE_SINK");
        unsetenv("PULSE_SOURCE");
    }

    void TearDown() override {
        if (folder_.empty()) return;
        EXPECT_EQ(std::system(Script("stop").c_str()), 0);
        EXPECT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0);
    }

    // Loads a module into the private server; false (the server's log says
    // why) when it refuses its arguments.
    bool Load(const std::string& module) {
        return std::system(("pactl load-module " + module + " >>'" + folder_ + "/start.log' 2>&1").c_str()) == 0;
    }

    void AwaitRecording() {
        for (int i = 0; i < 100; ++i) {
            if (!ShellOutput("pactl list short source-outputs 2>/dev/null").empty()) return;
            usleep(50000);
        }
        FAIL() << "no recording stream started";
    }

    std::string ServerLog() const { return ShellOutput("tail -n 20 '" + folder_ + "/server.log'"); }

    std::string folder_;

private:
    std::string Script(const char* action) const {
        return std::string("bash '" SOUND_SERVER_SCRIPT "' ") + action + " '" + folder_ + "' >>'" + folder_ +
               "/start.log' 2>&1";
    }
};

TEST_P(EchoCancelTest, MessagesSpokenIntoItsMicrophoneAreHeardExactly) {
    const Canceller& canceller = GetParam();
    ASSERT_TRUE(Load("module-null-sink sink_name=far rate=48000"));
    ASSERT_TRUE(Load(std::string("module-echo-cancel aec_method=") + canceller.method + " aec_args='\"" +
                     canceller.args + "\"' source_master=air.monitor sink_master=far source_name=voice" +
                     " sink_name=voice_far"))
        << ServerLog();

    const std::vector<std::string>& messages = kMessages;
    const std::string errors = folder_ + "/listen.err";
    // The five messages take 27 s to play, with the lead below.
    FILE* listen = popen(("exec '" TEXT2WAV_FILE "' listen --device voice --json --seconds 40 2>'" + errors + "'")
                             .c_str(),
                         "r");
    ASSERT_NE(listen, nullptr);
    AwaitRecording();
    // The canceller adapts over its first seconds from when its source
    // starts: a message played within 1.5 s is cut into pieces by its gain
    // control and noise suppressor finding their levels (5 runs of 5).
    sleep(3);
    for (const std::string& message : messages) {
        const quorvel_test::Outcome played = quorvel_test::RunProgram(TEXT2WAV_FILE, {"play", "--device", "air", message});
        EXPECT_EQ(played.status, 0) << played.err;
        usleep(700000);
    }
    std::string heard;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, listen)) > 0) heard.append(buffer, n);
    const int status = pclose(listen);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ShellOutput("cat '" + errors + "'");

    std::istringstream lines(heard);
    std::string line;
    std::vector<std::string> texts;
    while (std::getline(lines, line)) {
        const nlohmann::json message = nlohmann::json::parse(line);
        texts.push_back(message.at("text").get<std::string>());
        // Mostly 1.000, or 0.879 where a few slots were decided by the
        // tones' energies against their references; as low as 0.73 where
        // the gain control moved within the frame. Sure enough to print.
        EXPECT_GT(message.at("confidence").get<double>(), 0.5) << line;
        // The canceller's gain control has the last word on the level: the
        // tones, played at -4 dBFS into "air", come out of it some 10 to 30
        // dB lower, so the sound heard did go through it.
        EXPECT_LT(message.at("tone_level_dbfs").get<double>(), -6.0) << line;
    }
    // Every text heard is one of the messages, in order, and at most one is
    // missing: the gain control can still be far off its level when a
    // message comes (the first sound after the canceller heard only silence
    // meets it far too high: in 3 of 14 runs through speex; through webrtc,
    // on a loaded machine, in about one run of four it had held the first
    // messages near -37 dBFS and climbed by 22 dB within the fourth, which
    // was lost). Never a wrong text.
    std::size_t next = 0, missing = 0;
    for (const std::string& text : texts) {
        while (next < messages.size() && messages[next] != text) {
            ++next;
            ++missing;
        }
        EXPECT_LT(next, messages.size()) << "not sent: " << text << "\n" << heard;
        if (next < messages.size()) ++next;
    }
    missing += messages.size() - std::min(next, messages.size());
    EXPECT_LE(missing, 1u) << heard << ServerLog();
}

std::string MethodName(const ::testing::TestParamInfo<Canceller>& method) { return method.param.name; }

// webrtc's noise suppressor (with its analog or its digital gain control,
// only one of which it takes at a time) holds the 1200 Hz tone 10 to 20 dB
// under the 600 Hz one, and lowers each tone for a few slots after the
// other was sent (a 0 slot after a 1 comes out some 10 dB under the next):
// the tracker decides such slots at their own level.
INSTANTIATE_TEST_SUITE_P(Methods, EchoCancelTest,
                         ::testing::Values(Canceller{"speex", "speex", "agc=1 denoise=1"},
                                           Canceller{"webrtc_analog_gain", "webrtc",
                                                     "analog_gain_control=1 noise_suppression=1"},
                                           Canceller{"webrtc_digital_gain", "webrtc",
                                                     "analog_gain_control=0 digital_gain_control=1 noise_suppression=1"}),
                         MethodName);

}  // namespace
