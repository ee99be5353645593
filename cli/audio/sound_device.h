// The host's live sound: a source of sample blocks (a microphone, a
// monitor) and a sink for them (a loudspeaker), through whichever sound
// server the build's back end speaks to. The commands see only these; a back
// end provides the two Open calls.
#ifndef QUORVEL_CLI_AUDIO_SOUND_DEVICE_H
#define QUORVEL_CLI_AUDIO_SOUND_DEVICE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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
};

class SoundSource {
public:
    virtual ~SoundSource() = default;
    virtual SourceFormat Format() const = 0;
    // Puts up to `frames` frames into `samples`, waiting for them at most
    // SourceWaitMilliseconds, so that a caller can look at its clock and
    // signals between reads. False with the reason in `why` when the device
    // failed or its server went away.
    virtual bool Read(float* samples, std::size_t frames, SourceBlock& block, std::string& why) = 0;
};

// The longest a read waits for samples before it returns with none.
constexpr unsigned SourceWaitMilliseconds = 100;

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Queues `count` mono 16-bit samples at the rate the sink was opened
    // for, waiting while the server's buffer is full.
    virtual bool Play(const int16_t* samples, std::size_t count, std::string& why) = 0;
    // Returns once everything queued has been played out.
    virtual bool Drain(std::string& why) = 0;
};

// The source named `device` ("" for the server's default input), or null
// with one line's words naming the server or device and the reason.
std::unique_ptr<SoundSource> OpenSoundSource(const std::string& device, std::string& why);

// The sink named `device` ("" for the server's default output) for mono
// 16-bit samples at `sampleRate`, or null with the words as above.
std::unique_ptr<SoundSink> OpenSoundSink(const std::string& device, uint32_t sampleRate, std::string& why);

}  // namespace text2wav

#endif
