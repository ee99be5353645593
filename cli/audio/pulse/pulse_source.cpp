// The sound source through PulseAudio: a record stream of float samples at
// the source's own rate and channels, read through the asynchronous API so
// that a read never waits longer than SourceWaitMilliseconds and an overrun
// is seen.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "cli/audio/pulse/pulse_connection.h"
#include "cli/audio/sound_device.h"
#include "host/terminal_text.h"

namespace text2wav {
namespace {

// The server hands recorded samples over in fragments of this length. Its
// default is about two seconds, which would hold a heard message back that
// long; 20 ms (one slot of the format) keeps the delay small at some fifty
// wake-ups a second.
constexpr unsigned RecordFragmentMilliseconds = 20;

// Rates and channel counts the receiver takes; a source outside them is
// recorded at 48 kHz or in one channel, which the server converts to.
constexpr uint32_t LowestRate = 8000, HighestRate = 96000, FallbackRate = 48000;
constexpr uint8_t MostChannels = 8;

void OnStreamEvent(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

void OnStreamData(pa_stream*, size_t, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

class PulseSource final : public SoundSource {
public:
    PulseSource() = default;
    PulseSource(const PulseSource&) = delete;
    PulseSource& operator=(const PulseSource&) = delete;
    ~PulseSource() override;

    bool Open(const std::string& device, std::string& why);
    SourceFormat Format() const override { return format_; }
    bool Read(float* samples, std::size_t frames, SourceBlock& block, std::string& why) override;

private:
    static void OnOverflow(pa_stream*, void* source);
    bool StartStream(const std::string& device, const pa_sample_spec& sampleFormat, std::string& why);
    bool Healthy(std::string& why) const;
    bool TakeFragment(bool& got, std::string& why);

    PulseConnection connection_;
    pa_stream* stream_ = nullptr;
    SourceFormat format_{0, 0};
    std::string name_;               // the source, for messages
    uint32_t overruns_ = 0;          // guarded by the loop's lock
    const uint8_t* fragment_ = nullptr;  // the peeked fragment being read, until dropped
    std::size_t fragmentFrames_ = 0;
    std::size_t fragmentUsed_ = 0;
    std::chrono::steady_clock::time_point delivered_;  // when samples last came (or the recording started)
    std::chrono::steady_clock::time_point returned_;   // when the last read returned
};

void PulseSource::OnOverflow(pa_stream*, void* data) {
    auto* source = static_cast<PulseSource*>(data);
    source->overruns_ = source->overruns_ + 1;
    pa_threaded_mainloop_signal(source->connection_.loop, 0);
}

PulseSource::~PulseSource() {
    if (stream_ != nullptr) {
        pa_threaded_mainloop_lock(connection_.loop);
        if (fragment_ != nullptr) pa_stream_drop(stream_);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_threaded_mainloop_unlock(connection_.loop);
    }
    DisconnectPulse(connection_);
}

bool PulseSource::Open(const std::string& device, std::string& why) {
    name_ = device.empty() ? "the default source" : quorvel::host::EscapeControls(device);
    if (!ConnectPulse(connection_, why)) return false;
    pa_sample_spec own;
    if (!FindPulseSource(connection_, device.empty() ? "@DEFAULT_SOURCE@" : device, name_, own, why)) return false;
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_FLOAT32NE;
    sampleFormat.rate = own.rate >= LowestRate && own.rate <= HighestRate ? own.rate : FallbackRate;
    sampleFormat.channels = own.channels >= 1 && own.channels <= MostChannels ? own.channels : 1;
    format_ = SourceFormat{sampleFormat.rate, sampleFormat.channels};
    delivered_ = returned_ = std::chrono::steady_clock::now();
    return StartStream(device, sampleFormat, why);
}

bool PulseSource::StartStream(const std::string& device, const pa_sample_spec& sampleFormat, std::string& why) {
    pa_threaded_mainloop_lock(connection_.loop);
    stream_ = pa_stream_new(connection_.context, "listening for messages", &sampleFormat, nullptr);
    if (stream_ == nullptr) {
        why = name_ + ": " + PulseErrorWords(connection_);
        pa_threaded_mainloop_unlock(connection_.loop);
        return false;
    }
    pa_stream_set_state_callback(stream_, OnStreamEvent, connection_.loop);
    pa_stream_set_read_callback(stream_, OnStreamData, connection_.loop);
    pa_stream_set_overflow_callback(stream_, OnOverflow, this);
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<uint32_t>(-1);
    const pa_usec_t fragment = pa_usec_t{RecordFragmentMilliseconds} * 1000;
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(fragment, &sampleFormat));
    // A named source is kept: were it to go away, the server would move the
    // recording to its default source, and listen would print what another
    // device hears. The stream fails in its place, and listening ends.
    const pa_stream_flags_t flags = device.empty()
                                        ? PA_STREAM_ADJUST_LATENCY
                                        : static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    bool started = pa_stream_connect_record(stream_, device.empty() ? nullptr : device.c_str(), &attributes, flags) == 0;
    if (started) {
        started = WaitForAnswer(connection_, [this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; });
        if (!started) {
            why = name_ + ": " + PulseServerName() + " did not start the recording within " +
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
bool PulseSource::Healthy(std::string& why) const {
    if (pa_context_get_state(connection_.context) == PA_CONTEXT_READY && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        return true;
    }
    if (pa_context_get_state(connection_.context) == PA_CONTEXT_READY) {
        why = name_ + ": the source went away from " + PulseServerName() + "; listening ends";
    } else {
        why = name_ + ": " + PulseServerName() + " ended the recording: " + PulseErrorWords(connection_);
    }
    return false;
}

// With the lock held: peeks at the next fragment, skipping holes. `got` is
// false when none has arrived.
bool PulseSource::TakeFragment(bool& got, std::string& why) {
    got = false;
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0) {
            why = name_ + ": " + PulseErrorWords(connection_);
            return false;
        }
        if (bytes == 0) return true;
        if (data != nullptr) {
            fragment_ = static_cast<const uint8_t*>(data);
            fragmentFrames_ = bytes / (sizeof(float) * format_.channels);
            fragmentUsed_ = 0;
            got = true;
            return true;
        }
        pa_stream_drop(stream_);
    }
}

bool PulseSource::Read(float* samples, std::size_t frames, SourceBlock& block, std::string& why) {
    block = SourceBlock{0, 0, 0.0};
    // A reader that was away (stopped, or starved of the processor) has not
    // seen the device fall silent: the silence is measured from its return.
    if (std::chrono::steady_clock::now() - returned_ > std::chrono::milliseconds(10 * SourceWaitMilliseconds)) {
        delivered_ = std::chrono::steady_clock::now();
    }
    pa_threaded_mainloop_lock(connection_.loop);
    bool ok = true;
    bool waited = false;
    while (ok && block.frames < frames) {
        if (fragment_ == nullptr) {
            bool got = false;
            ok = Healthy(why) && TakeFragment(got, why);
            if (!ok || (!got && (waited || block.frames > 0))) break;
            if (!got) {
                // The tick wakes this wait within SourceWaitMilliseconds.
                pa_threaded_mainloop_wait(connection_.loop);
                waited = true;
                continue;
            }
        }
        const std::size_t n = std::min(frames - block.frames, fragmentFrames_ - fragmentUsed_);
        const std::size_t frameBytes = sizeof(float) * format_.channels;
        std::memcpy(samples + block.frames * format_.channels, fragment_ + fragmentUsed_ * frameBytes, n * frameBytes);
        block.frames += n;
        fragmentUsed_ += n;
        if (fragmentUsed_ == fragmentFrames_) {
            pa_stream_drop(stream_);
            fragment_ = nullptr;
        }
    }
    block.overruns = overruns_;
    overruns_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (block.frames > 0) {
        delivered_ = now;
    } else if (ok && std::chrono::duration_cast<std::chrono::milliseconds>(now - delivered_).count() >=
                         SilentDeviceMilliseconds) {
        // A stream the server accepted and never runs.
        why = name_ + ": " + PulseServerName() + " gave no sound for " + std::to_string(SilentDeviceMilliseconds / 1000) +
              " s";
        ok = false;
    }
    returned_ = now;
    pa_threaded_mainloop_unlock(connection_.loop);
    return ok;
}

}  // namespace

std::unique_ptr<SoundSource> OpenPulseSource(const std::string& device, std::string& why) {
    auto source = std::make_unique<PulseSource>();
    if (!source->Open(device, why)) return nullptr;
    return source;
}

}  // namespace text2wav
