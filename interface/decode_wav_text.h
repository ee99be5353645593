// The decoding pipeline behind Sound2Text: a WAV file in, wide text out, or
// the reason why there is none. The file is a path, bytes in memory or a
// byte source of the WAV reader. The host program and the fronts call it as
// well (it is internal: the shared library exports only its two calls), so
// that they can tell a person why a file gives no text without opening the
// file a second time (a pipe or a FIFO cannot be read twice).
#ifndef QUORVEL_INTERFACE_DECODE_WAV_TEXT_H
#define QUORVEL_INTERFACE_DECODE_WAV_TEXT_H

#include <cstddef>
#include <cstdint>

#include "interface/exports.h"
#include "wav/wav_reader.h"

namespace quorvel {

// Why DecodeWavText gave no text.
enum DecodeOutcome : int32_t {
    DecodeOk = 0,
    DecodeReadFailed = 1,   // the reader's result is in `readResult`
    DecodeWrongRate = 2,    // a rate other than 8000 Hz, in `sampleRate`
    DecodeTooShort = 3,     // fewer samples than one byte takes, in `sampleCount`
    DecodeNoFrame = 4,      // no start byte, or nothing between it and the end byte
    DecodeTextTooLong = 5,  // more than ResultTextUnits - 1 wide characters
    DecodeNoMemory = 6,
};

struct DecodeReport {
    int32_t outcome;
    int32_t readResult;    // of the WAV reader
    uint32_t sampleRate;   // once the file has been read
    uint32_t sampleCount;  // once the file has been read
    uint32_t frameSlots;   // with counting: the slots of the frame found, start byte to end byte
    uint32_t weakSlots;    // with counting: of those, the slots that no tone clearly won
};

// Decodes the file at the narrow `path`. On DecodeOk `text` is a heap block
// of `units` wide characters, terminator included, that the caller releases;
// on any other outcome `text` is null, `units` 0, and nothing is held. With
// `countWeak` the slots of a frame found are measured a second time to fill
// in `frameSlots` and `weakSlots` (the samples are then kept until the frame
// is known); without it they stay 0.
int32_t DecodeWavText(const char* path, bool countWeak, Text2WavChar*& text, uint32_t& units,
                      DecodeReport& report);

// The same for the WAV file held in the `count` bytes at `bytes` (which stay
// the caller's), as if they were a file's: readResult is never
// WavReadCannotOpen, nor WavReadSeekFailed.
int32_t DecodeWavBytes(const uint8_t* bytes, std::size_t count, bool countWeak, Text2WavChar*& text,
                       uint32_t& units, DecodeReport& report);

// The same for the WAV file that `source` hands over.
int32_t DecodeWavSource(const ByteSource& source, bool countWeak, Text2WavChar*& text, uint32_t& units,
                        DecodeReport& report);

}  // namespace quorvel

#endif
