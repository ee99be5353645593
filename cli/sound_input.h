// Sound from a file of any format that libsndfile reads (WAV of any
// encoding, FLAC, Ogg, MP3, AIFF, ...), or a WAV stream on standard input,
// as blocks of float frames in which full scale is 1.0.
#ifndef QUORVEL_CLI_SOUND_INPUT_H
#define QUORVEL_CLI_SOUND_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <sndfile.h>

namespace text2wav {

struct SoundFormat {
    uint32_t sampleRate;
    uint32_t channels;
    int64_t frames;         // as the header declares them; -1 when not known (a stream)
    std::string container;  // libsndfile's names: "WAV (Microsoft)"
    std::string encoding;   // "Signed 16 bit PCM"
};

struct SoundInput {
    SNDFILE* file;
    SoundFormat format;
};

// The name of `path` for people: "standard input" for "-".
std::string SoundName(const std::string& path);

// Opens `path`, or standard input for "-". False with the reason in `why`
// when it is no sound libsndfile reads.
bool OpenSoundInput(const std::string& path, SoundInput& input, std::string& why);

// Reads up to `frames` frames into `samples` (frames x channels values),
// waiting for a stream's data as it arrives; `read` is 0 at the end. False
// with the reason in `why` when reading fails.
bool ReadSoundFrames(SoundInput& input, float* samples, std::size_t frames, std::size_t& read, std::string& why);

void CloseSoundInput(SoundInput& input);

}  // namespace text2wav

#endif
