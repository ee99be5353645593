// The exact decoder (the one behind Sound2Text and text2wav decode) as the
// hosts call it: a WAV file's text in UTF-8, or why there is none, in words
// and as a kind a host can act on.
#ifndef QUORVEL_HOST_EXACT_DECODING_H
#define QUORVEL_HOST_EXACT_DECODING_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/failure.h"
#include "wav/wav_reader.h"

namespace quorvel {
namespace host {

struct ExactText {
    bool decoded;
    std::string text;  // UTF-8, when decoded
    // When not: System (the file could not be opened or sought, with
    // errno), NoMemory, Unsupported (a rate, sample size or channel count
    // the decoder does not take) or NotSound (anything else: no WAV file,
    // no message in it).
    Failure why;
    uint32_t frameSlots;  // with countWeak: the frame's bit slots, and those no tone clearly won
    uint32_t weakSlots;
};

// Decodes the WAV file at the narrow `path` in one pass over it; with
// `countWeak` the frame's slots are counted too.
ExactText DecodeWavFile(const std::string& path, bool countWeak);

// The same for a WAV file held whole in the `count` bytes at `bytes`, and
// for one that `source` hands over as it comes.
ExactText DecodeWavMemory(const uint8_t* bytes, std::size_t count, bool countWeak);
ExactText DecodeWavStream(const ByteSource& source, bool countWeak);

}  // namespace host
}  // namespace quorvel

#endif
