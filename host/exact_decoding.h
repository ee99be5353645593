// The exact decoder (the one behind Sound2Text and text2wav decode) as the
// hosts call it: a WAV file's text in UTF-8, or why there is none, in words
// and as a kind a host can act on.
#ifndef QUORVEL_HOST_EXACT_DECODING_H
#define QUORVEL_HOST_EXACT_DECODING_H

#include <cstdint>
#include <string>

#include "host/failure.h"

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

}  // namespace host
}  // namespace quorvel

#endif
