// Reads a RIFF WAVE file of 16-bit mono PCM into a SampleBuffer, from a
// file or from bytes in memory: one reader over a byte source, which the
// file and the memory block are, and which a caller can be.
//
// The reader walks the chunk list from the 12-byte RIFF header on, takes the
// fields it needs from the first 16 bytes of every "fmt " chunk and skips the
// rest of its body, skips chunks it does not know by
// their declared size (no pad byte after an odd size), and stops at the first
// "data" chunk. It only ever moves forward through the file.
#ifndef QUORVEL_WAV_WAV_READER_H
#define QUORVEL_WAV_WAV_READER_H

#include <cstddef>
#include <cstdint>

#include "modem/signal_format.h"

namespace quorvel {

// Result codes of ReadWavFile.
enum WavReadResult : int32_t {
    WavReadOk = 0,
    WavReadCannotOpen = -1,
    WavReadTooShort = -2,              // fewer than 12 bytes
    WavReadNotRiffWave = -3,           // no "RIFF" ... "WAVE" header
    WavReadNoMemoryFormat = -4,        // not returned: the format fields are read without a block
    WavReadShortFormat = -5,           // the file ends inside the format chunk body
    WavReadDataBeforeFormat = -6,
    WavReadNot16Bit = -7,              // bits per sample other than 16
    WavReadNotMono = -8,               // channel count other than 1
    WavReadNoMemoryData = -9,          // no memory for the data chunk body
    WavReadShortData = -10,            // the file ends inside the data chunk body
    WavReadNoMemorySamples = -11,      // not returned: the data body becomes the sample buffer
    WavReadSeekFailed = -12,           // an unknown chunk could not be skipped: a source that
                                       // cannot move forward without reading, a pipe (the rest
                                       // of a format chunk past its 16 bytes is read instead)
    WavReadNoData = -13,               // the chunk list ended without a data chunk
    WavReadMalformedFormat = -14,      // a format chunk shorter than 16 bytes
};

// Where the reader takes its bytes from, in order: a file, a block of memory,
// or whatever a caller puts behind the two calls.
struct ByteSource {
    void* context;  // handed to both calls
    // Copies up to `bytes` bytes into `into` and returns how many came:
    // fewer only at the end of the bytes or on an error.
    std::size_t (*read)(void* context, void* into, std::size_t bytes);
    // Moves forward past `distance` bytes without handing them over; false
    // when the source cannot (the reader then reads past a format chunk's
    // rest, and refuses to skip any other chunk).
    bool (*skip)(void* context, uint32_t distance);
    // Whether `length`, the count of bytes from the first the reader takes
    // to the last, is known: a declared size beyond it is refused before
    // anything is allocated for it.
    bool lengthKnown;
    uint64_t length;
};

// Reads the WAV file that `source` hands over from its first byte, as
// ReadWavFile reads a file. It reads no further than the first data chunk's
// body.
int32_t ReadWav(const ByteSource& source, SampleBuffer& samples, uint32_t& sampleRate);

// Reads the WAV file held in the `count` bytes at `bytes`, as ReadWavFile
// reads it from a file of those bytes (WavReadCannotOpen never comes). The
// bytes stay the caller's and are only read.
int32_t ReadWavMemory(const uint8_t* bytes, std::size_t count, SampleBuffer& samples, uint32_t& sampleRate);

// Reads the narrow `path`. On WavReadOk `samples` holds floor(size / 2)
// samples of the first data chunk (none for a chunk of 0 or 1 bytes) and
// `sampleRate` the rate of the last format chunk before it; the caller
// releases the block. On any other result both are empty and nothing is held.
// The format tag, byte rate and block alignment are not examined.
int32_t ReadWavFile(const char* path, SampleBuffer& samples, uint32_t& sampleRate);

// Compose an unsigned value from 4 or 2 bytes, lowest first.
uint32_t ReadLe32(const uint8_t* bytes);
uint16_t ReadLe16(const uint8_t* bytes);

}  // namespace quorvel

#endif
