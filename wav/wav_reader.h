// Reads a RIFF WAVE file of 16-bit mono PCM into a SampleBuffer.
//
// The reader walks the chunk list from the 12-byte RIFF header on, takes the
// fields it needs from the first 16 bytes of every "fmt " chunk and skips the
// rest of its body, skips chunks it does not know by
// their declared size (no pad byte after an odd size), and stops at the first
// "data" chunk. It only ever moves forward through the file.
#ifndef QUORVEL_WAV_WAV_READER_H
#define QUORVEL_WAV_WAV_READER_H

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
    WavReadSeekFailed = -12,           // an unknown chunk could not be skipped (the rest of a
                                       // format chunk past its 16 bytes is read instead)
    WavReadNoData = -13,               // the chunk list ended without a data chunk
    WavReadMalformedFormat = -14,      // a format chunk shorter than 16 bytes
};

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
