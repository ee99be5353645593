// text2wav's live sound module: the file commands start without it and
// without the sound libraries; play, listen and devices load it from its
// one place, found from the program's own folder (so that a copy of the
// program and its module laid out as installed works anywhere), and say in
// one line when it is missing or is not theirs. No sound server is needed:
// ALSA's null device, named by a configuration of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/program_run.h"
#include "tests/test_files.h"

using namespace quorvel_test;
namespace fs = std::filesystem;

namespace {

// ALSA with one device, "nothing", that takes any sound and plays none;
// no sound server answers.
class SoundModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string config = ScratchPath("asound.conf");
        const std::string text = "defaults.namehint.showall on\n"
                                 "pcm.nothing { type null hint.description \"no sound\" }\n";
        WriteFileBytes(config, Bytes(text.begin(), text.end()));
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        setenv("PULSE_SERVER", "unix:/nonexistent/text2wav/native", 1);
    }

    void TearDown() override {
        unsetenv("ALSA_CONFIG_PATH");
        unsetenv("PULSE_SERVER");
    }

    // A copy of the program in a folder of its own, with `module` (a file
    // to copy, or "" for none) where it looks for its module.
    static std::string CopiedProgram(const std::string& name, const std::string& module) {
        const fs::path root = ScratchPath(name);
        const fs::path program = root / "bin" / "text2wav";
        fs::create_directories(program.parent_path());
        fs::copy_file(TEXT2WAV_FILE, program);
        if (!module.empty()) {
            const fs::path place = (program.parent_path() / TEXT2WAV_SOUND_MODULE).lexically_normal();
            fs::create_directories(place.parent_path());
            fs::copy_file(module, place);
        }
        return program.string();
    }

    // The shared objects the loader maps for a run, as LD_DEBUG lists them
    // on standard error.
    static Outcome RunListingLoads(const std::string& program, const std::vector<std::string>& arguments) {
        setenv("LD_DEBUG", "files", 1);
        Outcome outcome = RunProgram(program, arguments);
        unsetenv("LD_DEBUG");
        return outcome;
    }
};

TEST_F(SoundModuleTest, FileCommandsStartWithoutTheSoundLibraries) {
    const std::string wav = ScratchPath("message.wav");
    std::vector<std::vector<std::string>> runs = {{"--help"}, {"encode", "hello", wav}, {"decode", wav}};
#ifdef TEXT2WAV_RECEIVES
    runs.push_back({"receive", wav});
#endif
#ifdef TEXT2WAV_INSPECTS
    runs.push_back({"inspect", wav});
#endif
    for (const std::vector<std::string>& arguments : runs) {
        const Outcome outcome = RunListingLoads(TEXT2WAV_FILE, arguments);
        EXPECT_EQ(outcome.status, 0) << arguments[0];
        EXPECT_NE(outcome.err.find("libQuorvelText2WAV"), std::string::npos) << arguments[0] << ": no list of loads";
        for (const char* library : {"libpulse", "libasound", "sound-backends"}) {
            EXPECT_EQ(outcome.err.find(library), std::string::npos) << arguments[0] << " loads " << library;
        }
    }
    // The live commands load the module and, through it, the libraries.
    const Outcome devices = RunListingLoads(TEXT2WAV_FILE, {"devices", "--backend", "alsa"});
    EXPECT_EQ(devices.status, 0) << devices.err;
    EXPECT_NE(devices.out.find("output\tnothing\t"), std::string::npos) << devices.out;
    for (const char* library : {"libasound", "sound-backends"}) {
        EXPECT_NE(devices.err.find(library), std::string::npos) << "devices does not load " << library;
    }
}

TEST_F(SoundModuleTest, AProgramCopiedWithItsModuleFindsItFromItsOwnFolder) {
    const std::string program = CopiedProgram("with-module", TEXT2WAV_SOUND_MODULE_FILE);
    const Outcome devices = RunProgram(program, {"devices", "--backend", "alsa"});
    ExpectOutcome(devices, 0, "output\tnothing\t", "");
    const Outcome play = RunProgram(program, {"play", "--backend", "alsa", "--device", "nothing", "hi"});
    ExpectOutcome(play, 0, "", "");
}

TEST_F(SoundModuleTest, WithoutItsModuleEachLiveCommandSaysSoInOneLine) {
    const std::string program = CopiedProgram("without-module", "");
    const std::string place = (fs::path(program).parent_path() / TEXT2WAV_SOUND_MODULE).string();
    const std::vector<std::vector<std::string>> runs = {{"play", "hi"},
                                                        {"play", "--backend", "alsa", "hi"},
                                                        {"listen"},
                                                        {"devices"},
                                                        {"devices", "--backend", "pulse"}};
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(arguments[0] + " " + arguments.back());
        const Outcome outcome = RunProgram(program, arguments);
        EXPECT_EQ(outcome.status, 1);
        ExpectOneErrorLine(outcome, "the live sound module cannot be loaded: " + place);
    }
    // The file commands need no module.
    const std::string wav = ScratchPath("without-module.wav");
    EXPECT_EQ(RunProgram(program, {"encode", "hi", wav}).status, 0);
    ExpectOutcome(RunProgram(program, {"decode", wav}), 0, "hi", "");
#ifdef TEXT2WAV_RECEIVES
    ExpectOutcome(RunProgram(program, {"receive", wav}), 0, "hi", "");
#endif
}

TEST_F(SoundModuleTest, AFileInItsPlaceThatIsNotItsModuleIsSaidToBeSo) {
    struct Case {
        const char* name;
        std::string file;
        std::string words;
    };
    const std::string text = ScratchPath("not-an-object.so");
    WriteFileBytes(text, Bytes{'n', 'o', 't', ' ', 'E', 'L', 'F', '\n'});
    const std::vector<Case> cases = {
        {"text", text, "the live sound module cannot be loaded: "},
        {"another_shared_object", OTHER_SHARED_OBJECT, "is not the one of this text2wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = CopiedProgram(std::string("wrong-module-") + c.name, c.file);
        const Outcome outcome = RunProgram(program, {"devices", "--backend", "alsa"});
        EXPECT_EQ(outcome.status, 1);
        ExpectOneErrorLine(outcome, c.words);
    }
}

}  // namespace
