// The sound source through ALSA: a PCM opened for capture at the device's
// own rate and channels where the receiver takes them (else 48 kHz, which
// ALSA's plug layer converts to), in floats where the device gives them and
// else in 32- or 16-bit integers made floats here, read in non-blocking mode
// through bounded waits. An overrun (the reader fell behind, -EPIPE) is
// recovered and counted with the time it lost.
#include <chrono>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "cli/audio/alsa/alsa_pcm.h"
#include "cli/audio/sound_device.h"

namespace text2wav {
namespace {

using Clock = std::chrono::steady_clock;

// Rates and channel counts the receiver takes; a device outside them is
// asked for 48 kHz and one channel, through ALSA's conversion.
constexpr unsigned LowestRate = 8000, HighestRate = 96000, FallbackRate = 48000;
constexpr unsigned MostChannels = 8;

// The capture buffer holds half a second, so that a reader held up for a
// moment loses nothing; a period of 20 ms (one slot of the format) is how
// soon the device hands samples on.
constexpr unsigned CaptureBufferMicroseconds = 500000;
constexpr unsigned CapturePeriodMicroseconds = 20000;

// The sample formats asked for, best first.
constexpr snd_pcm_format_t CaptureFormats[] = {SND_PCM_FORMAT_FLOAT, SND_PCM_FORMAT_S32, SND_PCM_FORMAT_S16};

class AlsaSource final : public SoundSource {
public:
    AlsaSource(snd_pcm_t* pcm, std::string name, SourceFormat format, snd_pcm_format_t sampleFormat)
        : pcm_(pcm), name_(std::move(name)), format_(format), sampleFormat_(sampleFormat), delivered_(Clock::now()) {}
    AlsaSource(const AlsaSource&) = delete;
    AlsaSource& operator=(const AlsaSource&) = delete;
    ~AlsaSource() override { snd_pcm_close(pcm_); }

    SourceFormat Format() const override { return format_; }
    bool Read(float* samples, std::size_t frames, SourceBlock& block, std::string& why) override;

private:
    bool Recover(int error, SourceBlock& block, std::string& why);
    void ToFloat(float* samples, std::size_t frames) const;

    snd_pcm_t* pcm_;
    std::string name_;
    SourceFormat format_;
    snd_pcm_format_t sampleFormat_;
    std::vector<uint8_t> raw_;     // integer samples before they are made floats
    Clock::time_point delivered_;  // when samples last came (or the recording started)
    Clock::time_point returned_ = Clock::now();  // when the last read returned
};

// An overrun loses what had come since the last read and what came while
// the device stood stopped: all since the samples last delivered.
bool AlsaSource::Recover(int error, SourceBlock& block, std::string& why) {
    if (error == -ESTRPIPE) {
        const Clock::time_point start = Clock::now();
        int resumed;
        while ((resumed = snd_pcm_resume(pcm_)) == -EAGAIN && MillisecondsSince(start) < SilentDeviceMilliseconds) {
            snd_pcm_wait(pcm_, static_cast<int>(SourceWaitMilliseconds));
        }
        if (resumed == 0) return true;
        error = -EPIPE;
    }
    if (error == -EPIPE && snd_pcm_prepare(pcm_) == 0 && snd_pcm_start(pcm_) == 0) {
        block.overruns += 1;
        block.lostSeconds += std::chrono::duration<double>(Clock::now() - delivered_).count();
        delivered_ = Clock::now();
        return true;
    }
    why = name_ + ": " + AlsaRunWords(error);
    return false;
}

void AlsaSource::ToFloat(float* samples, std::size_t frames) const {
    const std::size_t count = frames * format_.channels;
    if (sampleFormat_ == SND_PCM_FORMAT_S32) {
        const int32_t* in = reinterpret_cast<const int32_t*>(raw_.data());
        for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(in[i] / 2147483648.0);
    } else {
        const int16_t* in = reinterpret_cast<const int16_t*>(raw_.data());
        for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(in[i] / 32768.0);
    }
}

bool AlsaSource::Read(float* samples, std::size_t frames, SourceBlock& block, std::string& why) {
    block = SourceBlock{0, 0, 0.0};
    const bool floats = sampleFormat_ == SND_PCM_FORMAT_FLOAT;
    if (!floats) raw_.resize(frames * format_.channels * static_cast<std::size_t>(snd_pcm_format_physical_width(sampleFormat_) / 8));
    const Clock::time_point start = Clock::now();
    // A reader that was away (stopped, or starved of the processor) has not
    // seen the device fall silent: the silence is measured from its return.
    if (start - returned_ > std::chrono::milliseconds(10 * SourceWaitMilliseconds)) delivered_ = start;
    const struct Returned {
        Clock::time_point& at;
        ~Returned() { at = Clock::now(); }
    } returned{returned_};
    for (;;) {
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
        const snd_pcm_sframes_t got =
            snd_pcm_readi(pcm_, floats ? static_cast<void*>(samples) : raw_.data(), static_cast<snd_pcm_uframes_t>(frames));
        if (got > 0) {
            if (!floats) ToFloat(samples, static_cast<std::size_t>(got));
            block.frames = static_cast<std::size_t>(got);
            delivered_ = Clock::now();
            return true;
        }
        if (got < 0 && got != -EAGAIN) {
            if (!Recover(static_cast<int>(got), block, why)) return false;
            continue;
        }
        if (MillisecondsSince(delivered_) >= static_cast<long>(SilentDeviceMilliseconds)) {
            why = name_ + ": the device gave no sound for " + std::to_string(SilentDeviceMilliseconds / 1000) + " s";
            return false;
        }
        const long left = static_cast<long>(SourceWaitMilliseconds) - MillisecondsSince(start);
        if (left <= 0) return true;
        const int waited = snd_pcm_wait(pcm_, static_cast<int>(left));
        if (waited < 0 && !Recover(waited, block, why)) return false;
    }
}

// The rate to record at: the device's own where it has one the receiver
// takes (one rate, or 48 kHz or 44.1 kHz among several), else 48 kHz through
// ALSA's conversion.
unsigned ChooseRate(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, bool& convert) {
    convert = false;
    unsigned lowest = 0, highest = 0;
    int dir = 0;
    if (snd_pcm_hw_params_get_rate_min(params, &lowest, &dir) < 0 ||
        snd_pcm_hw_params_get_rate_max(params, &highest, &dir) < 0) {
        convert = true;
        return FallbackRate;
    }
    if (lowest == highest && lowest >= LowestRate && lowest <= HighestRate) return lowest;
    for (const unsigned rate : {FallbackRate, 44100u}) {
        if (snd_pcm_hw_params_test_rate(pcm, params, rate, 0) == 0) return rate;
    }
    convert = true;
    return FallbackRate;
}

// The channels to record: the device's own where it has one count the
// receiver takes, else two where it offers them (the receiver looks at
// each), else one.
unsigned ChooseChannels(snd_pcm_t* pcm, snd_pcm_hw_params_t* params) {
    unsigned fewest = 0, most = 0;
    if (snd_pcm_hw_params_get_channels_min(params, &fewest) == 0 && snd_pcm_hw_params_get_channels_max(params, &most) == 0 &&
        fewest == most && fewest >= 1 && fewest <= MostChannels) {
        return fewest;
    }
    if (snd_pcm_hw_params_test_channels(pcm, params, 2) == 0) return 2;
    return 1;
}

// Sets the capture's parameters; false with libasound's words.
bool Configure(snd_pcm_t* pcm, SourceFormat& format, snd_pcm_format_t& sampleFormat, std::string& words) {
    snd_pcm_hw_params_t* params = nullptr;
    if (snd_pcm_hw_params_malloc(&params) < 0) {
        words = "out of memory";
        return false;
    }
    int status = snd_pcm_hw_params_any(pcm, params);
    if (status >= 0) status = snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    sampleFormat = SND_PCM_FORMAT_UNKNOWN;
    for (const snd_pcm_format_t candidate : CaptureFormats) {
        if (status >= 0 && snd_pcm_hw_params_test_format(pcm, params, candidate) == 0) {
            sampleFormat = candidate;
            break;
        }
    }
    if (status >= 0 && sampleFormat == SND_PCM_FORMAT_UNKNOWN) status = -EINVAL;
    if (status >= 0) status = snd_pcm_hw_params_set_format(pcm, params, sampleFormat);
    if (status >= 0) {
        const unsigned channels = ChooseChannels(pcm, params);
        status = snd_pcm_hw_params_set_channels(pcm, params, channels);
        format.channels = channels;
    }
    if (status >= 0) {
        // The device's own rates first: no conversion unless it is needed.
        snd_pcm_hw_params_t* own = nullptr;
        bool convert = true;
        unsigned rate = FallbackRate;
        if (snd_pcm_hw_params_malloc(&own) == 0) {
            snd_pcm_hw_params_copy(own, params);
            if (snd_pcm_hw_params_set_rate_resample(pcm, own, 0) == 0) rate = ChooseRate(pcm, own, convert);
            snd_pcm_hw_params_free(own);
        }
        status = snd_pcm_hw_params_set_rate_resample(pcm, params, convert ? 1 : 0);
        if (status >= 0) status = snd_pcm_hw_params_set_rate(pcm, params, rate, 0);
        format.sampleRate = rate;
    }
    unsigned buffer = CaptureBufferMicroseconds, period = CapturePeriodMicroseconds;
    int dir = 0;
    if (status >= 0) snd_pcm_hw_params_set_period_time_near(pcm, params, &period, &dir);
    if (status >= 0) snd_pcm_hw_params_set_buffer_time_near(pcm, params, &buffer, &dir);
    if (status >= 0) status = snd_pcm_hw_params(pcm, params);
    snd_pcm_hw_params_free(params);
    if (status < 0) {
        words = snd_strerror(status);
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<SoundSource> OpenAlsaSource(const std::string& device, std::string& why) {
    const std::string name = AlsaShownName(device);
    const AlsaDeadline deadline(AlsaOpenMilliseconds, name + ": the device did not open within " +
                                                          std::to_string(AlsaOpenMilliseconds / 1000) + " s");
    snd_pcm_t* pcm = OpenAlsaPcm(device, SND_PCM_STREAM_CAPTURE, why);
    if (pcm == nullptr) return nullptr;
    SourceFormat format{0, 0};
    snd_pcm_format_t sampleFormat = SND_PCM_FORMAT_UNKNOWN;
    std::string words;
    if (!Configure(pcm, format, sampleFormat, words)) {
        snd_pcm_close(pcm);
        why = name + ": it records no format the receiver takes (a plughw: or plug: device converts): " + words;
        return nullptr;
    }
    const int started = snd_pcm_start(pcm);
    if (started < 0) {
        snd_pcm_close(pcm);
        why = name + ": the recording did not start: " + snd_strerror(started);
        return nullptr;
    }
    std::unique_ptr<SoundSource> source(new (std::nothrow) AlsaSource(pcm, name, format, sampleFormat));
    if (source == nullptr) {
        snd_pcm_close(pcm);
        why = name + ": out of memory";
    }
    return source;
}

}  // namespace text2wav
