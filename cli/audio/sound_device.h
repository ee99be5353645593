// The host's live sound: a source of sample blocks (a microphone, a
// monitor) and a sink for them (a loudspeaker), through one of the back ends
// the build has: a PulseAudio server (PipeWire's PulseAudio service too) or
// ALSA's devices. The commands see only these; each back end provides its
// Open and List calls (cli/audio/pulse/, cli/audio/alsa/), in the live
// sound module (sound_module.h), and sound_backends.cpp picks one.
#ifndef QUORVEL_CLI_AUDIO_SOUND_DEVICE_H
#define QUORVEL_CLI_AUDIO_SOUND_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace text2wav {

// How a source delivers: interleaved float frames, full scale at 1.0.
struct SourceFormat {
    uint32_t sampleRate;
    uint32_t channels;
};

// What one read gave.
struct SourceBlock {
    std::size_t frames;  // frames put into the caller's block; may be 0
    uint32_t overruns;   // times samples were lost since the last read, the reader having fallen behind
    double lostSeconds;  // how much sound those overruns lost, as far as the back end can tell (0: unknown)
};

class SoundSource {
public:
    virtual ~SoundSource() = default;
    virtual SourceFormat Format() const = 0;
    // Puts up to `frames` frames into `samples`, waiting for them at most
    // SourceWaitMilliseconds, so that a caller can look at its clock and
    // signals between reads. False with the reason in `why` when the device
    // failed, went away, or delivered nothing for SilentDeviceMilliseconds.
    virtual bool Read(float* samples, std::size_t frames, SourceBlock& block, std::string& why) = 0;
};

// The longest a read waits for samples before it returns with none.
constexpr unsigned SourceWaitMilliseconds = 100;

// A device that takes or gives no sample for this long has stopped (or
// never started: a PipeWire without its session manager accepts a stream
// and never runs it): a running device moves every few milliseconds, and a
// server resuming an idle one takes well under a second.
constexpr unsigned SilentDeviceMilliseconds = 3000;

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Queues `count` mono 16-bit samples at the rate the sink was opened
    // for, waiting while the device's buffer is full.
    virtual bool Play(const int16_t* samples, std::size_t count, std::string& why) = 0;
    // Returns once everything queued has been played out.
    virtual bool Drain(std::string& why) = 0;
};

// Which back end: the sound server when one answers, else ALSA (Automatic),
// or the one asked for.
enum class SoundBackend { Automatic, Pulse, Alsa };

// "pulse" or "alsa" (what --backend takes); false for other words.
bool ReadSoundBackend(const std::string& word, SoundBackend& backend);

// "pulse" or "alsa"; Automatic resolved as OpenSoundSource would.
const char* SoundBackendWord(SoundBackend backend);

// The back end Automatic stands for here and now: Pulse when this build has
// it and a server answers, else Alsa when the build has it, else Pulse.
// `serverWhy` gets the server's words when none answered.
SoundBackend ResolveSoundBackend(SoundBackend backend, std::string& serverWhy);

// The source named `device` ("" for the back end's default input), or null
// with one line's words naming the server or device and the reason.
std::unique_ptr<SoundSource> OpenSoundSource(SoundBackend backend, const std::string& device, std::string& why);

// The sink named `device` ("" for the default output) for mono 16-bit
// samples at `sampleRate`, or null with the words as above.
std::unique_ptr<SoundSink> OpenSoundSink(SoundBackend backend, const std::string& device, uint32_t sampleRate,
                                         std::string& why);

// One device a back end offers.
struct SoundDeviceInfo {
    bool input;               // a source (true) or a sink
    std::string name;         // what --device takes
    std::string description;  // the back end's words for it
    uint32_t sampleRate;      // the rate it runs at (0: unknown)
    uint32_t channels;        // its channels (0: unknown)
    bool isDefault;           // the one used without --device
};

// The inputs and outputs of `backend` (Automatic resolved first), which
// is put in `used`. False with the words when the server cannot be reached
// or the back end offers no device at all.
bool ListSoundDevices(SoundBackend backend, SoundBackend& used, std::vector<SoundDeviceInfo>& devices,
                      std::string& why);

// Each back end's own calls, in the live sound module's table.
bool PulseAnswers(std::string& why);
std::unique_ptr<SoundSource> OpenPulseSource(const std::string& device, std::string& why);
std::unique_ptr<SoundSink> OpenPulseSink(const std::string& device, uint32_t sampleRate, std::string& why);
bool ListPulseDevices(std::vector<SoundDeviceInfo>& devices, std::string& why);
std::unique_ptr<SoundSource> OpenAlsaSource(const std::string& device, std::string& why);
std::unique_ptr<SoundSink> OpenAlsaSink(const std::string& device, uint32_t sampleRate, std::string& why);
bool ListAlsaDevices(std::vector<SoundDeviceInfo>& devices, std::string& why);

}  // namespace text2wav

#endif
