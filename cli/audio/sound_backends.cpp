// Which back end plays and records: the one asked for, or the sound server
// when one answers and ALSA's default device when none does. A build has
// the back ends whose libraries it found (QUORVEL_SOUND_PULSE,
// QUORVEL_SOUND_ALSA); asking for one it lacks is one line saying so.
#include "cli/audio/sound_device.h"

namespace text2wav {
namespace {

#ifdef QUORVEL_SOUND_PULSE
constexpr bool HavePulse = true;
#else
constexpr bool HavePulse = false;
#endif
#ifdef QUORVEL_SOUND_ALSA
constexpr bool HaveAlsa = true;
#else
constexpr bool HaveAlsa = false;
#endif

bool Lacks(SoundBackend backend, std::string& why) {
    if (backend == SoundBackend::Pulse && !HavePulse) {
        why = "this text2wav was built without the PulseAudio client library: --backend alsa";
        return true;
    }
    if (backend == SoundBackend::Alsa && !HaveAlsa) {
        why = "this text2wav was built without the ALSA library: --backend pulse";
        return true;
    }
    return false;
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
    if (HavePulse && PulseAnswers(serverWhy)) return SoundBackend::Pulse;
    if (HaveAlsa) return SoundBackend::Alsa;
    serverWhy.clear();  // the server's own failure says it
    return SoundBackend::Pulse;
}

std::unique_ptr<SoundSource> OpenSoundSource(SoundBackend backend, const std::string& device, std::string& why) {
    std::string serverWhy;
    const SoundBackend used = ResolveSoundBackend(backend, serverWhy);
    if (Lacks(used, why)) return nullptr;
    std::unique_ptr<SoundSource> source;
    if (used == SoundBackend::Pulse) {
#ifdef QUORVEL_SOUND_PULSE
        source = OpenPulseSource(device, why);
#endif
    } else {
#ifdef QUORVEL_SOUND_ALSA
        source = OpenAlsaSource(device, why);
#endif
    }
    if (source == nullptr) AddServerWords(backend, serverWhy, why);
    return source;
}

std::unique_ptr<SoundSink> OpenSoundSink(SoundBackend backend, const std::string& device, uint32_t sampleRate,
                                         std::string& why) {
    std::string serverWhy;
    const SoundBackend used = ResolveSoundBackend(backend, serverWhy);
    if (Lacks(used, why)) return nullptr;
    std::unique_ptr<SoundSink> sink;
    if (used == SoundBackend::Pulse) {
#ifdef QUORVEL_SOUND_PULSE
        sink = OpenPulseSink(device, sampleRate, why);
#endif
    } else {
#ifdef QUORVEL_SOUND_ALSA
        sink = OpenAlsaSink(device, sampleRate, why);
#endif
    }
    if (sink == nullptr) AddServerWords(backend, serverWhy, why);
    return sink;
}

bool ListSoundDevices(SoundBackend backend, SoundBackend& used, std::vector<SoundDeviceInfo>& devices,
                      std::string& why) {
    std::string serverWhy;
    used = ResolveSoundBackend(backend, serverWhy);
    devices.clear();
    if (Lacks(used, why)) return false;
    bool listed = false;
    if (used == SoundBackend::Pulse) {
#ifdef QUORVEL_SOUND_PULSE
        listed = ListPulseDevices(devices, why);
#endif
    } else {
#ifdef QUORVEL_SOUND_ALSA
        listed = ListAlsaDevices(devices, why);
#endif
    }
    if (!listed) AddServerWords(backend, serverWhy, why);
    return listed;
}

}  // namespace text2wav
