// Writes a SampleBuffer as a RIFF WAVE file of 16-bit mono PCM with the
// canonical 44-byte header and nothing else.
#ifndef QUORVEL_WAV_WAV_WRITER_H
#define QUORVEL_WAV_WAV_WRITER_H

#include <cstdint>
#include <cstdio>

namespace quorvel {

// Result codes of WriteWavFile.
enum WavWriteResult : int32_t {
    WavWriteOk = 0,
    WavWriteCannotOpen = -1,  // nothing was created
    WavWriteTooLarge = -4,    // 36 + 2 x count does not fit the RIFF size field; nothing was created
    WavWriteFailed = -5,      // a write or the close failed; the file may be incomplete
};

// Creates or replaces the file at the narrow `path` with `count` samples at
// `sampleRate`. With a null block only the header is written; its size
// fields still follow from `count`.
int32_t WriteWavFile(const char* path, const int16_t* samples, uint32_t count, uint32_t sampleRate);

// Write the low 4 or 2 bytes of `value`, lowest first, whatever the host byte
// order. Return the count of items written: 1, or 0 when the write failed.
std::size_t WriteLe32(std::FILE* file, uint32_t value);
std::size_t WriteLe16(std::FILE* file, uint16_t value);

}  // namespace quorvel

#endif
