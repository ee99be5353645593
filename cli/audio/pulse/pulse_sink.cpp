// The sound sink through PulseAudio: a playback stream of the simple API,
// opened once the asynchronous API has found the server and the sink within
// its deadline (the simple API waits as long as the server takes).
#include <new>
#include <utility>

#include <pulse/error.h>
#include <pulse/simple.h>

#include "cli/audio/pulse/pulse_connection.h"
#include "cli/audio/sound_device.h"

namespace text2wav {
namespace {

class PulseSink final : public SoundSink {
public:
    PulseSink(pa_simple* stream, std::string name) : stream_(stream), name_(std::move(name)) {}
    PulseSink(const PulseSink&) = delete;
    PulseSink& operator=(const PulseSink&) = delete;
    ~PulseSink() override { pa_simple_free(stream_); }

    bool Play(const int16_t* samples, std::size_t count, std::string& why) override {
        int error = 0;
        if (pa_simple_write(stream_, samples, count * sizeof(int16_t), &error) == 0) return true;
        why = name_ + ": " + pa_strerror(error);
        return false;
    }

    bool Drain(std::string& why) override {
        int error = 0;
        if (pa_simple_drain(stream_, &error) == 0) return true;
        why = name_ + ": " + pa_strerror(error);
        return false;
    }

private:
    pa_simple* stream_;
    std::string name_;
};

// True when the server answers and has the sink.
bool FindSink(const std::string& device, const std::string& name, std::string& why) {
    PulseConnection connection;
    const bool found = ConnectPulse(connection, why) &&
                       FindPulseSink(connection, device.empty() ? "@DEFAULT_SINK@" : device, name, why);
    DisconnectPulse(connection);
    return found;
}

}  // namespace

std::unique_ptr<SoundSink> OpenSoundSink(const std::string& device, uint32_t sampleRate, std::string& why) {
    const std::string name = device.empty() ? "the default sink" : device;
    if (!FindSink(device, name, why)) return nullptr;
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_S16NE;
    sampleFormat.rate = sampleRate;
    sampleFormat.channels = 1;
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "text2wav", PA_STREAM_PLAYBACK, device.empty() ? nullptr : device.c_str(),
                                      "message", &sampleFormat, nullptr, nullptr, &error);
    if (stream == nullptr) {
        why = name + ": " + pa_strerror(error);
        return nullptr;
    }
    std::unique_ptr<SoundSink> sink(new (std::nothrow) PulseSink(stream, name));
    if (sink == nullptr) {
        pa_simple_free(stream);
        why = name + ": out of memory";
    }
    return sink;
}

}  // namespace text2wav
