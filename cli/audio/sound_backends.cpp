// Which back end plays and records: the one asked for, or the sound server
// when one answers and ALSA's default device when none does. The back ends
// are in the live sound module (sound_module.h), loaded on the first call
// here from its one place, QUORVEL_SOUND_MODULE (a path from the program's
// own folder, as the build and the install lay them out); the module has
// the back ends whose libraries the build found, and asking for one it
// lacks is one line saying so, as is a module that cannot be loaded.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/audio/sound_device.h"
#include "cli/audio/sound_module.h"

namespace text2wav {
namespace {

// The folder of the running program, as the system has it (links
// resolved), with its last '/'; "" when the system cannot say.
std::string ProgramFolder() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t got = readlink("/proc/self/exe", &path[0], path.size());
        if (got < 0) return "";
        if (static_cast<std::size_t>(got) < path.size()) {
            path.resize(static_cast<std::size_t>(got));
            break;
        }
        if (path.size() > 65536) return "";
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

struct LoadedModule {
    const SoundBackendTable* table;  // null when the module could not be loaded
    std::string why;                 // then why not
};

LoadedModule LoadModule() {
    const std::string folder = ProgramFolder();
    if (folder.empty()) {
        return {nullptr, "the live sound module cannot be found: the system does not say where text2wav is (" +
                             std::string(std::strerror(errno)) + ")"};
    }
    const std::string path = folder + QUORVEL_SOUND_MODULE;
    // Never unloaded: the sources and sinks it makes live on its code.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* words = dlerror();
        return {nullptr, "the live sound module cannot be loaded: " + std::string(words != nullptr ? words : path)};
    }
    const auto entry = reinterpret_cast<SoundModuleEntry>(dlsym(module, QUORVEL_SOUND_MODULE_ENTRY));
    const SoundBackendTable* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->version == nullptr || std::strcmp(table->version, QUORVEL_VERSION) != 0) {
        dlclose(module);
        return {nullptr, "the live sound module " + path + " is not the one of this text2wav (" QUORVEL_VERSION ")"};
    }
    return {table, ""};
}

const LoadedModule& Module() {
    static const LoadedModule loaded = LoadModule();
    return loaded;
}

const SoundBackendCalls* CallsOf(SoundBackend backend) {
    const SoundBackendTable* table = Module().table;
    if (table == nullptr) return nullptr;
    return backend == SoundBackend::Alsa ? table->alsa : table->pulse;
}

// The calls of `backend`, or null with the reason.
const SoundBackendCalls* Calls(SoundBackend backend, std::string& why) {
    if (Module().table == nullptr) {
        why = Module().why;
        return nullptr;
    }
    const SoundBackendCalls* calls = CallsOf(backend);
    if (calls == nullptr) {
        why = backend == SoundBackend::Alsa ? "this text2wav was built without the ALSA library: --backend pulse"
                                            : "this text2wav was built without the PulseAudio client library: --backend alsa";
    }
    return calls;
}

// Where the automatic choice fell to ALSA and ALSA failed too, the words
// say why the server was not used either.
void AddServerWords(SoundBackend asked, const std::string& serverWhy, std::string& why) {
    if (asked == SoundBackend::Automatic && !serverWhy.empty()) why += "; and " + serverWhy;
}

}  // namespace

bool ReadSoundBackend(const std::string& word, SoundBackend& backend) {
    if (word == "pulse") backend = SoundBackend::Pulse;
    else if (word == "alsa") backend = SoundBackend::Alsa;
    else return false;
    return true;
}

const char* SoundBackendWord(SoundBackend backend) { return backend == SoundBackend::Alsa ? "alsa" : "pulse"; }

SoundBackend ResolveSoundBackend(SoundBackend backend, std::string& serverWhy) {
    serverWhy.clear();
    if (backend != SoundBackend::Automatic) return backend;
    const SoundBackendCalls* pulse = CallsOf(SoundBackend::Pulse);
    if (pulse != nullptr && pulse->answers(serverWhy)) return SoundBackend::Pulse;
    if (CallsOf(SoundBackend::Alsa) != nullptr) return SoundBackend::Alsa;
    serverWhy.clear();  // the server's own failure says it
    return SoundBackend::Pulse;
}

std::unique_ptr<SoundSource> OpenSoundSource(SoundBackend backend, const std::string& device, std::string& why) {
    std::string serverWhy;
    const SoundBackendCalls* calls = Calls(ResolveSoundBackend(backend, serverWhy), why);
    if (calls == nullptr) return nullptr;
    std::unique_ptr<SoundSource> source = calls->openSource(device, why);
    if (source == nullptr) AddServerWords(backend, serverWhy, why);
    return source;
}

std::unique_ptr<SoundSink> OpenSoundSink(SoundBackend backend, const std::string& device, uint32_t sampleRate,
                                         std::string& why) {
    std::string serverWhy;
    const SoundBackendCalls* calls = Calls(ResolveSoundBackend(backend, serverWhy), why);
    if (calls == nullptr) return nullptr;
    std::unique_ptr<SoundSink> sink = calls->openSink(device, sampleRate, why);
    if (sink == nullptr) AddServerWords(backend, serverWhy, why);
    return sink;
}

bool ListSoundDevices(SoundBackend backend, SoundBackend& used, std::vector<SoundDeviceInfo>& devices,
                      std::string& why) {
    std::string serverWhy;
    used = ResolveSoundBackend(backend, serverWhy);
    devices.clear();
    const SoundBackendCalls* calls = Calls(used, why);
    if (calls == nullptr) return false;
    const bool listed = calls->listDevices(devices, why);
    if (!listed) AddServerWords(backend, serverWhy, why);
    return listed;
}

}  // namespace text2wav
