// The live sound back ends as a module of their own (sound-backends.so),
// which text2wav loads for play, listen and devices only: the file
// commands then start without the sound server's client library, ALSA's,
// and the thirty-odd libraries they bring. The module has one entry point,
// which hands out the table of its back ends' calls; sound_backends.cpp
// loads it from its one place beside the program's libraries and
// dispatches through the table.
#ifndef QUORVEL_CLI_AUDIO_SOUND_MODULE_H
#define QUORVEL_CLI_AUDIO_SOUND_MODULE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/audio/sound_device.h"

namespace text2wav {

// One back end's calls, as sound_device.h describes them.
struct SoundBackendCalls {
    bool (*answers)(std::string& why);  // whether a server answers; null when there is none to ask (ALSA)
    std::unique_ptr<SoundSource> (*openSource)(const std::string& device, std::string& why);
    std::unique_ptr<SoundSink> (*openSink)(const std::string& device, uint32_t sampleRate, std::string& why);
    bool (*listDevices)(std::vector<SoundDeviceInfo>& devices, std::string& why);
};

struct SoundBackendTable {
    // The version of text2wav the module was built with: the table's
    // calls pass C++ objects, so only the program of the same build may
    // use them.
    const char* version;
    const SoundBackendCalls* pulse;  // null when the module was built without the back end
    const SoundBackendCalls* alsa;
};

}  // namespace text2wav

// The module's one entry point; its name changes with the table's layout.
#define QUORVEL_SOUND_MODULE_ENTRY "text2wav_sound_backends_1"
extern "C" const text2wav::SoundBackendTable* text2wav_sound_backends_1();
using SoundModuleEntry = const text2wav::SoundBackendTable* (*)();

#endif
