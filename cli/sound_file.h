// An audio file read through libsndfile, block by block: any format it
// reads (WAV of any encoding, FLAC, Ogg, MP3, AIFF, ...), as float samples
// in which full scale is 1.0.
#ifndef QUORVEL_CLI_SOUND_FILE_H
#define QUORVEL_CLI_SOUND_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace text2wav {

struct SoundFormat {
    uint32_t sampleRate;
    uint32_t channels;
    uint64_t frames;        // sample frames, as the file declares them
    std::string container;  // libsndfile's names: "WAV (Microsoft)"
    std::string encoding;   // "Signed 16 bit PCM"
};

struct SoundFile {
    void* handle;  // the SNDFILE, or null
};

// Opens `path` for reading. On failure `why` holds libsndfile's words.
bool OpenSoundFile(const std::string& path, SoundFile& file, SoundFormat& format, std::string& why);

// Reads up to `frames` frames of interleaved samples; returns how many were
// read, 0 at the end of the file.
std::size_t ReadSoundFrames(SoundFile& file, float* samples, std::size_t frames);

// True when the file ended in an error rather than at its end; `why` says
// which.
bool SoundFileFailed(SoundFile& file, std::string& why);

void CloseSoundFile(SoundFile& file);

}  // namespace text2wav

#endif
