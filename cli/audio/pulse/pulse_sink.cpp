// The sound sink through PulseAudio: a playback stream of the asynchronous
// API, so that every wait looks at the stream's health on each tick. A
// named sink is kept (the server may not move the stream to another one),
// and its loss ends playing with words naming it. A server that takes no
// sound for SilentDeviceMilliseconds, or does not finish a drain within its
// length and that, ends playing too.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

#include "cli/audio/pulse/pulse_connection.h"
#include "cli/audio/sound_device.h"
#include "host/terminal_text.h"

namespace text2wav {
namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point from) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
}

// Wakes Open when the stream leaves its creating state, and Play or Drain when it fails, so they
// needn't wait for the next tick.
void OnStreamEvent(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

// Lets Play go on as soon as the server asks for more samples.
void OnStreamWritable(pa_stream*, size_t, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

struct Draining {
    pa_threaded_mainloop* loop;
    int result;  // 0 going on, 1 done, -1 refused
};

// Stores the result before signalling; Drain tests `result` under the same lock, so it can't miss
// the change.
void OnDrained(pa_stream*, int success, void* data) {
    auto* draining = static_cast<Draining*>(data);
    draining->result = success != 0 ? 1 : -1;
    pa_threaded_mainloop_signal(draining->loop, 0);
}

// Open comes first and must succeed before Play or Drain. Samples go from the caller into the
// stream's queue in Play, and Drain waits until they have been heard. The loop's lock is held
// around each use of the stream.
class PulseSink final : public SoundSink {
public:
    PulseSink() = default;
    PulseSink(const PulseSink&) = delete;
    PulseSink& operator=(const PulseSink&) = delete;
    ~PulseSink() override;

    bool Open(const std::string& device, uint32_t sampleRate, std::string& why);
    bool Play(const int16_t* samples, std::size_t count, std::string& why) override;
    bool Drain(std::string& why) override;

private:
    bool Healthy(std::string& why) const;

    PulseConnection connection_;
    pa_stream* stream_ = nullptr;
    std::string name_;  // the sink, for messages
    uint32_t sampleRate_ = 0;
    std::size_t written_ = 0;  // samples written since the last drain
};

// The stream goes before the connection, because it lives on that connection's context and loop. A
// stream implies a loop, so the lock can be taken. Queued sound is not waited for: call Drain
// first to hear it all.
PulseSink::~PulseSink() {
    if (stream_ != nullptr) {
        pa_threaded_mainloop_lock(connection_.loop);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_threaded_mainloop_unlock(connection_.loop);
    }
    DisconnectPulse(connection_);
}

// May return false at any stage, leaving what was made for the destructor to release. The escaped
// name is for messages; the server gets `device` as it was given.
bool PulseSink::Open(const std::string& device, uint32_t sampleRate, std::string& why) {
    name_ = device.empty() ? "the default sink" : quorvel::host::EscapeControls(device);
    sampleRate_ = sampleRate;
    if (!ConnectPulse(connection_, why)) return false;
    if (!FindPulseSink(connection_, device.empty() ? "@DEFAULT_SINK@" : device, name_, why)) return false;
    pa_sample_spec sampleFormat;
    // Matches Play's int16_t samples in the machine's own byte order, one channel, so they can be
    // handed over as plain bytes.
    sampleFormat.format = PA_SAMPLE_S16NE;
    sampleFormat.rate = sampleRate;
    sampleFormat.channels = 1;
    pa_threaded_mainloop_lock(connection_.loop);
    stream_ = pa_stream_new(connection_.context, "message", &sampleFormat, nullptr);
    bool started = stream_ != nullptr;
    if (started) {
        pa_stream_set_state_callback(stream_, OnStreamEvent, connection_.loop);
        pa_stream_set_write_callback(stream_, OnStreamWritable, connection_.loop);
        // With no sink named, the server stays free to move the stream, for instance when the user
        // picks another output.
        const pa_stream_flags_t flags = device.empty() ? PA_STREAM_NOFLAGS : PA_STREAM_DONT_MOVE;
        started = pa_stream_connect_playback(stream_, device.empty() ? nullptr : device.c_str(), nullptr, flags,
                                             nullptr, nullptr) == 0;
    }
    if (started) {
        // Failure ends the creating state as well as success does, so a true result only means the
        // server has decided; the state is then checked for READY.
        started = WaitForAnswer(connection_, [this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
        if (!started) {
            why = name_ + ": " + PulseServerName() + " did not start playing within " +
                  std::to_string(PulseAnswerMilliseconds / 1000) + " s";
        } else if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            started = false;
            why = name_ + ": " + PulseErrorWords(connection_);
        }
    } else {
        why = name_ + ": " + PulseErrorWords(connection_);
    }
    pa_threaded_mainloop_unlock(connection_.loop);
    return started;
}

// With the lock held: false with the words once the stream or the server is gone.
bool PulseSink::Healthy(std::string& why) const {
    // The context is looked at first: when the server goes, the stream goes with it, and the
    // message should blame the server and not the sink.
    const bool serverUp = pa_context_get_state(connection_.context) == PA_CONTEXT_READY;
    if (serverUp && pa_stream_get_state(stream_) == PA_STREAM_READY) return true;
    why = serverUp ? name_ + ": the sink went away from " + PulseServerName() + " while playing"
                   : name_ + ": " + PulseServerName() + " ended the playing: " + PulseErrorWords(connection_);
    return false;
}

// Returns once all samples are queued, not once they are heard. A `count` of zero succeeds without
// looking at the stream.
bool PulseSink::Play(const int16_t* samples, std::size_t count, std::string& why) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
    std::size_t left = count * sizeof(int16_t);
    pa_threaded_mainloop_lock(connection_.loop);
    bool ok = true;
    // Reset after each write, so the limit applies to one stall and not to the whole call; a long
    // sound may take as long as it needs.
    Clock::time_point moved = Clock::now();
    while (ok && left > 0) {
        ok = Healthy(why);
        if (!ok) break;
        // Whole samples only.
        const std::size_t room = pa_stream_writable_size(stream_) / sizeof(int16_t) * sizeof(int16_t);
        // Room for a single byte was rounded down to 0 and waits like a full queue; 5 bytes would
        // count as 4.
        if (room == 0) {
            if (MillisecondsSince(moved) >= static_cast<long>(SilentDeviceMilliseconds)) {
                why = name_ + ": " + PulseServerName() + " took no sound for " +
                      std::to_string(SilentDeviceMilliseconds / 1000) + " s";
                ok = false;
                break;
            }
            // The tick wakes this wait within SourceWaitMilliseconds.
            pa_threaded_mainloop_wait(connection_.loop);
            continue;
        }
        const std::size_t n = std::min(room, left);
        // With no free function given, the library copies the bytes, so the caller may reuse its
        // buffer after Play returns.
        if (pa_stream_write(stream_, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            why = name_ + ": " + PulseErrorWords(connection_);
            ok = false;
            break;
        }
        bytes += n;
        left -= n;
        // Counted per write, so Drain allows time for what was queued even if a later write fails.
        written_ += n / sizeof(int16_t);
        moved = Clock::now();
    }
    pa_threaded_mainloop_unlock(connection_.loop);
    return ok;
}

// The allowance is the written sound's length plus the silence limit: 24000 samples at 48000 Hz
// give 24000 * 1000 / 48000 = 500 ms, plus SilentDeviceMilliseconds. The length is capped at one
// hour, 3600000 ms. The sample rate must not be zero, as it is the divisor.
bool PulseSink::Drain(std::string& why) {
    // What is queued plays out within what was written; a drain a few
    // seconds later than that has stalled.
    const long allowed = static_cast<long>(std::min<std::size_t>(written_, sampleRate_ * 3600u) * 1000 / sampleRate_) +
                         static_cast<long>(SilentDeviceMilliseconds);
    const Clock::time_point start = Clock::now();
    pa_threaded_mainloop_lock(connection_.loop);
    Draining draining{connection_.loop, 0};
    bool ok = Healthy(why);
    pa_operation* operation = ok ? pa_stream_drain(stream_, OnDrained, &draining) : nullptr;
    if (ok && operation == nullptr) {
        why = name_ + ": " + PulseErrorWords(connection_);
        ok = false;
    }
    // The lock is held from the test of `result` to the wait, so OnDrained can't slip in between
    // and have its signal lost. Health and time are checked again after each wake-up.
    while (ok && draining.result == 0) {
        ok = Healthy(why);
        if (ok && MillisecondsSince(start) > allowed) {
            // Rounded up to whole seconds: 5500 ms is reported as 6 s.
            why = name_ + ": " + PulseServerName() + " did not finish playing within " +
                  std::to_string((allowed + 999) / 1000) + " s";
            ok = false;
        }
        if (ok) pa_threaded_mainloop_wait(connection_.loop);
    }
    // Cleared whatever the outcome, so the next drain's allowance covers only what is written
    // after this one.
    written_ = 0;
    if (ok && draining.result < 0) {
        why = name_ + ": " + PulseErrorWords(connection_);
        ok = false;
    }
    if (operation != nullptr) {
        // A result of 0 means OnDrained has not run and could still write to `draining` on this
        // stack, so the operation is cancelled before the lock is released.
        if (draining.result == 0) pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    pa_threaded_mainloop_unlock(connection_.loop);
    return ok;
}

}  // namespace

std::unique_ptr<SoundSink> OpenPulseSink(const std::string& device, uint32_t sampleRate, std::string& why) {
    std::unique_ptr<PulseSink> sink(new (std::nothrow) PulseSink);
    if (sink == nullptr) {
        why = "out of memory";
        return nullptr;
    }
    // On failure the unique_ptr destroys the sink, whose destructor releases a partly made stream
    // and connection.
    if (!sink->Open(device, sampleRate, why)) return nullptr;
    return sink;
}

}  // namespace text2wav
