// Writes a SampleBuffer as a RIFF WAVE file of 16-bit mono PCM with the
// canonical 44-byte header and nothing else: to a file, or the same bytes
// composed in memory.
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

// The header's length: the samples follow it.
constexpr uint32_t WavHeaderBytes = 44;

// Whether `count` samples fit one file: 36 + 2 x count must fit the RIFF
// size field.
bool WavHolds(uint32_t count);

// The 44-byte header for `count` samples (WavHolds) at `sampleRate`, into
// `header`.
void ComposeWavHeader(uint32_t count, uint32_t sampleRate, uint8_t* header);

// The `count` samples at `samples` as signed 16-bit little-endian values at
// `bytes`, 2 x count of them; `bytes` may be the samples' own block.
void StoreSamplesLe(const int16_t* samples, uint32_t count, uint8_t* bytes);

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
