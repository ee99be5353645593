// The sound sink through PulseAudio: a playback stream of the asynchronous
// API, so that every wait has a deadline: the server's answer when the
// stream is made, room in its buffer while samples are written, and the
// drain. A server that accepts a stream and never runs it (a PipeWire
// without its session manager) ends play with one line.
#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "cli/audio/pulse/pulse_connection.h"
#include "cli/audio/sound_device.h"
#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

using Clock = std::chrono::steady_clock;

// The server's buffer for the stream: two seconds, the server's own
// default, so that a busy machine never lets it run dry (a gap in the
// tones garbles the message). play ends when the last sample has played
// whatever the buffer's length.
constexpr unsigned SinkBufferMilliseconds = 2000;

void OnStreamEvent(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

void OnStreamRequest(pa_stream*, size_t, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// A drain's answer: -1 waiting, 0 failed, 1 played out.
struct DrainAnswer {
    pa_threaded_mainloop* loop;
    int result;
};

void OnDrained(pa_stream*, int success, void* data) {
    auto* answer = static_cast<DrainAnswer*>(data);
    answer->result = success != 0 ? 1 : 0;
    pa_threaded_mainloop_signal(answer->loop, 0);
}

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

bool PulseSink::Open(const std::string& device, uint32_t sampleRate, std::string& why) {
    name_ = device.empty() ? "the default sink" : EscapeControls(device);
    sampleRate_ = sampleRate;
    if (!ConnectPulse(connection_, why) ||
        !FindPulseSink(connection_, device.empty() ? "@DEFAULT_SINK@" : device, name_, why)) {
        return false;
    }
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_S16NE;
    sampleFormat.rate = sampleRate;
    sampleFormat.channels = 1;
    pa_threaded_mainloop_lock(connection_.loop);
    stream_ = pa_stream_new(connection_.context, "message", &sampleFormat, nullptr);
    if (stream_ == nullptr) {
        why = name_ + ": " + PulseErrorWords(connection_);
        pa_threaded_mainloop_unlock(connection_.loop);
        return false;
    }
    pa_stream_set_state_callback(stream_, OnStreamEvent, connection_.loop);
    pa_stream_set_write_callback(stream_, OnStreamRequest, connection_.loop);
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(pa_usec_to_bytes(pa_usec_t{SinkBufferMilliseconds} * 1000, &sampleFormat));
    attributes.prebuf = attributes.minreq = attributes.fragsize = static_cast<uint32_t>(-1);
    bool started = pa_stream_connect_playback(stream_, device.empty() ? nullptr : device.c_str(), &attributes,
                                              PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) == 0;
    if (started) {
        started = WaitForAnswer(connection_, [this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
        if (!started) {
            why = name_ + ": " + PulseServerName() + " did not start the playback within " +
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
    if (pa_context_get_state(connection_.context) == PA_CONTEXT_READY && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        return true;
    }
    why = name_ + ": " + PulseServerName() + " ended the playback: " + PulseErrorWords(connection_);
    return false;
}

bool PulseSink::Play(const int16_t* samples, std::size_t count, std::string& why) {
    pa_threaded_mainloop_lock(connection_.loop);
    Clock::time_point moved = Clock::now();
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < count) {
        ok = Healthy(why);
        if (!ok) break;
        const std::size_t room = pa_stream_writable_size(stream_) / sizeof(int16_t);
        if (room == 0) {
            if (std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - moved).count() >=
                SilentDeviceMilliseconds) {
                why = name_ + ": " + PulseServerName() + " took no sound for " +
                      std::to_string(SilentDeviceMilliseconds / 1000) + " s";
                ok = false;
                break;
            }
            // The tick wakes this wait within SourceWaitMilliseconds.
            pa_threaded_mainloop_wait(connection_.loop);
            continue;
        }
        const std::size_t n = std::min(room, count - done);
        if (pa_stream_write(stream_, samples + done, n * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            why = name_ + ": " + PulseErrorWords(connection_);
            ok = false;
            break;
        }
        done += n;
        written_ += n;
        moved = Clock::now();
    }
    pa_threaded_mainloop_unlock(connection_.loop);
    return ok;
}

bool PulseSink::Drain(std::string& why) {
    // What is queued plays out within its own length, at most the buffer
    // and what was written; a drain a few seconds later than that has stalled.
    const long allowed = static_cast<long>(std::min<std::size_t>(written_, sampleRate_ * 3600u) * 1000 / sampleRate_) +
                         SinkBufferMilliseconds + SilentDeviceMilliseconds;
    pa_threaded_mainloop_lock(connection_.loop);
    DrainAnswer answer{connection_.loop, -1};
    bool ok = Healthy(why);
    pa_operation* operation = ok ? pa_stream_drain(stream_, OnDrained, &answer) : nullptr;
    if (ok && operation == nullptr) {
        why = name_ + ": " + PulseErrorWords(connection_);
        ok = false;
    }
    const Clock::time_point start = Clock::now();
    while (ok && answer.result < 0) {
        ok = Healthy(why);
        if (!ok) break;
        if (std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() > allowed) {
            why = name_ + ": " + PulseServerName() + " did not finish playing within " +
                  std::to_string((allowed + 999) / 1000) + " s";
            ok = false;
            break;
        }
        pa_threaded_mainloop_wait(connection_.loop);
    }
    if (operation != nullptr) {
        if (answer.result < 0) pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    if (ok && answer.result == 0) {
        why = name_ + ": " + PulseErrorWords(connection_);
        ok = false;
    }
    written_ = 0;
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
    if (!sink->Open(device, sampleRate, why)) return nullptr;
    return sink;
}

}  // namespace text2wav
