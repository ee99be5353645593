// ALSA's devices: the PCMs its configuration names with a hint (the cards'
// hw:, plughw:, sysdefault: devices, default, and those of ~/.asoundrc and
// /etc/asound.conf), each opened for a moment in either direction to see
// that it opens and what it runs at. ALSA's "null" (which discards what it
// is given and records silence) and the plugins that only wrap another
// device (their names need arguments) are left out: they do not open alone.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "cli/audio/alsa/alsa_pcm.h"
#include "cli/audio/sound_device.h"

namespace text2wav {
namespace {

std::string HintField(const void* hint, const char* field) {
    char* value = snd_device_name_get_hint(hint, field);
    if (value == nullptr) return "";
    std::string text = value;
    std::free(value);
    return text;
}

// The rate and channels a device runs at when both are one value; 0 when it
// converts (plug devices take any).
void OwnRateAndChannels(snd_pcm_t* pcm, uint32_t& rate, uint32_t& channels) {
    rate = channels = 0;
    snd_pcm_hw_params_t* params = nullptr;
    if (snd_pcm_hw_params_malloc(&params) < 0) return;
    if (snd_pcm_hw_params_any(pcm, params) >= 0) {
        snd_pcm_hw_params_set_rate_resample(pcm, params, 0);
        unsigned lowest = 0, highest = 0, fewest = 0, most = 0;
        int dir = 0;
        if (snd_pcm_hw_params_get_rate_min(params, &lowest, &dir) == 0 &&
            snd_pcm_hw_params_get_rate_max(params, &highest, &dir) == 0 && lowest == highest) {
            rate = lowest;
        }
        if (snd_pcm_hw_params_get_channels_min(params, &fewest) == 0 &&
            snd_pcm_hw_params_get_channels_max(params, &most) == 0 && fewest == most) {
            channels = fewest;
        }
    }
    snd_pcm_hw_params_free(params);
}

// Adds the device for `stream` when it opens now (or is only busy).
void Probe(const std::string& name, const std::string& description, snd_pcm_stream_t stream,
           std::vector<SoundDeviceInfo>& devices) {
    SoundDeviceInfo info{stream == SND_PCM_STREAM_CAPTURE, name, description, 0, 0, name == "default"};
    const AlsaDeadline deadline(AlsaOpenMilliseconds, AlsaShownName(name) + ": the device did not open within " +
                                                          std::to_string(AlsaOpenMilliseconds / 1000) + " s");
    snd_pcm_t* pcm = nullptr;
    const int opened = snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK);
    if (opened == -EBUSY) {
        info.description += info.description.empty() ? "(busy)" : " (busy)";
        devices.push_back(info);
        return;
    }
    if (opened < 0) return;
    OwnRateAndChannels(pcm, info.sampleRate, info.channels);
    snd_pcm_close(pcm);
    devices.push_back(info);
}

// Standard error closed off while devices are tried: some plugins' own
// libraries (JACK's) print lines of their own when their server is not
// running, which libasound's quieting does not reach.
class QuietStandardError {
public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStandardError() {
        std::fflush(stderr);
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_;
};

}  // namespace

bool ListAlsaDevices(std::vector<SoundDeviceInfo>& devices, std::string& why) {
    QuietAlsa();
    void** hints = nullptr;
    const int listed = snd_device_name_hint(-1, "pcm", &hints);
    if (listed < 0) {
        why = std::string("ALSA lists no devices: ") + snd_strerror(listed);
        return false;
    }
    std::set<std::string> seen;
    const QuietStandardError quiet;
    for (void** hint = hints; *hint != nullptr; ++hint) {
        const std::string name = HintField(*hint, "NAME");
        if (name.empty() || name == "null" || !seen.insert(name).second) continue;
        std::string description = HintField(*hint, "DESC");
        for (char& c : description) {
            if (c == '\n') c = ' ';
        }
        const std::string direction = HintField(*hint, "IOID");  // "" for both
        if (direction != "Input") Probe(name, description, SND_PCM_STREAM_PLAYBACK, devices);
        if (direction != "Output") Probe(name, description, SND_PCM_STREAM_CAPTURE, devices);
    }
    snd_device_name_free_hint(hints);
    if (devices.empty()) {
        why = "ALSA has no device that opens here (no sound card, and none in ~/.asoundrc or /etc/asound.conf)";
        return false;
    }
    return true;
}

}  // namespace text2wav
