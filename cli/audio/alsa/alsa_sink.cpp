// The sound sink through ALSA: a PCM opened for mono 16-bit samples at the
// message's rate (ALSA's plug layer converts for a device that runs at
// another; a bare hw: device must take them as they are), written and
// drained in non-blocking mode, so that a device that stops taking samples
// ends play with one line instead of holding it.
#include <chrono>
#include <new>
#include <thread>
#include <utility>

#include "cli/audio/alsa/alsa_pcm.h"
#include "cli/audio/sound_device.h"

namespace text2wav {
namespace {

using Clock = std::chrono::steady_clock;

// The device's buffer: half a second, long enough that a busy machine
// never lets it run dry (a gap in the tones garbles the message); play
// ends when the last sample has played whatever the buffer's length.
constexpr unsigned SinkBufferMicroseconds = 500000;

// How often a drain looks whether the device has played out: a drain's end
// is never more than this late.
constexpr unsigned DrainPollMilliseconds = 5;

class AlsaSink final : public SoundSink {
public:
    AlsaSink(snd_pcm_t* pcm, std::string name, uint32_t sampleRate)
        : pcm_(pcm), name_(std::move(name)), sampleRate_(sampleRate) {}
    AlsaSink(const AlsaSink&) = delete;
    AlsaSink& operator=(const AlsaSink&) = delete;
    ~AlsaSink() override { snd_pcm_close(pcm_); }

    bool Play(const int16_t* samples, std::size_t count, std::string& why) override;
    bool Drain(std::string& why) override;

private:
    bool Recover(int error, std::string& why);
    bool Stalled(Clock::time_point since, std::string& why) const;

    snd_pcm_t* pcm_;
    std::string name_;
    uint32_t sampleRate_;
};

// An underrun (the device ran dry) or a suspend is taken up again; anything
// else ends playing.
bool AlsaSink::Recover(int error, std::string& why) {
    if (error == -ESTRPIPE) {
        int resumed;
        const Clock::time_point start = Clock::now();
        while ((resumed = snd_pcm_resume(pcm_)) == -EAGAIN && MillisecondsSince(start) < SilentDeviceMilliseconds) {
            snd_pcm_wait(pcm_, static_cast<int>(SourceWaitMilliseconds));
        }
        if (resumed == 0) return true;
        error = -EPIPE;
    }
    if (error == -EPIPE && snd_pcm_prepare(pcm_) == 0) return true;
    why = name_ + ": " + AlsaRunWords(error);
    return false;
}

bool AlsaSink::Stalled(Clock::time_point since, std::string& why) const {
    if (MillisecondsSince(since) < static_cast<long>(SilentDeviceMilliseconds)) return false;
    why = name_ + ": the device took no sound for " + std::to_string(SilentDeviceMilliseconds / 1000) + " s";
    return true;
}

bool AlsaSink::Play(const int16_t* samples, std::size_t count, std::string& why) {
    Clock::time_point moved = Clock::now();
    std::size_t done = 0;
    while (done < count) {
        const snd_pcm_sframes_t written =
            snd_pcm_writei(pcm_, samples + done, static_cast<snd_pcm_uframes_t>(count - done));
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            moved = Clock::now();
            continue;
        }
        if (written == 0 || written == -EAGAIN) {
            if (Stalled(moved, why)) return false;
            const int waited = snd_pcm_wait(pcm_, static_cast<int>(SourceWaitMilliseconds));
            if (waited < 0 && !Recover(waited, why)) return false;
            continue;
        }
        if (!Recover(static_cast<int>(written), why)) return false;
    }
    return true;
}

bool AlsaSink::Drain(std::string& why) {
    // What is still queued plays out within its own length; a device that
    // has not finished a few seconds after that has stopped.
    snd_pcm_sframes_t queued = 0;
    if (snd_pcm_delay(pcm_, &queued) < 0 || queued < 0) queued = 0;
    const long allowed = static_cast<long>(queued) * 1000 / static_cast<long>(sampleRate_) + SilentDeviceMilliseconds;
    const Clock::time_point start = Clock::now();
    const AlsaDeadline deadline(allowed + static_cast<long>(SourceWaitMilliseconds), name_ + ": the device did not finish playing within " +
                                             std::to_string((allowed + 999) / 1000) + " s");
    const int drained = snd_pcm_drain(pcm_);
    // A device that ran dry at the very end has played everything.
    if (drained == 0 || drained == -EPIPE) return true;
    if (drained != -EAGAIN) {
        why = name_ + ": " + AlsaRunWords(drained);
        return false;
    }
    // Non-blocking: the drain goes on while the state says so.
    for (;;) {
        const snd_pcm_state_t state = snd_pcm_state(pcm_);
        if (state == SND_PCM_STATE_DISCONNECTED) {
            why = name_ + ": the device went away";
            return false;
        }
        if (state != SND_PCM_STATE_DRAINING && state != SND_PCM_STATE_RUNNING) return true;
        if (MillisecondsSince(start) > allowed) {
            snd_pcm_drop(pcm_);
            why = name_ + ": the device did not finish playing within " + std::to_string((allowed + 999) / 1000) + " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(DrainPollMilliseconds));
    }
}

}  // namespace

std::unique_ptr<SoundSink> OpenAlsaSink(const std::string& device, uint32_t sampleRate, std::string& why) {
    const std::string name = AlsaShownName(device);
    const AlsaDeadline deadline(AlsaOpenMilliseconds, name + ": the device did not open within " +
                                                          std::to_string(AlsaOpenMilliseconds / 1000) + " s");
    snd_pcm_t* pcm = OpenAlsaPcm(device, SND_PCM_STREAM_PLAYBACK, why);
    if (pcm == nullptr) return nullptr;
    const int set = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, sampleRate, 1,
                                       SinkBufferMicroseconds);
    if (set < 0) {
        snd_pcm_close(pcm);
        why = name + ": it does not play " + std::to_string(sampleRate) +
              " Hz 16-bit mono (a plughw: or plug: device converts): " + snd_strerror(set);
        return nullptr;
    }
    std::unique_ptr<SoundSink> sink(new (std::nothrow) AlsaSink(pcm, name, sampleRate));
    if (sink == nullptr) {
        snd_pcm_close(pcm);
        why = name + ": out of memory";
    }
    return sink;
}

}  // namespace text2wav
