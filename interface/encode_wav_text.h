// The encoding pipeline behind Text2Sound, into memory: the bytes of the WAV
// file that Text2Sound writes for a message, in a heap block of the library,
// with no file in between. The host program and the fronts call it (it is
// internal: the shared library exports only its two calls).
#ifndef QUORVEL_INTERFACE_ENCODE_WAV_TEXT_H
#define QUORVEL_INTERFACE_ENCODE_WAV_TEXT_H

#include <cstdint>

#include "interface/exports.h"
#include "interface/to_narrow.h"
#include "modem/signal_format.h"
#include "wav/wav_writer.h"

namespace quorvel {

// The largest file the encoder makes: the longest message's (1999 bytes,
// framed by two more), 5,122,604 bytes.
constexpr uint32_t LongestWavBytes = WavHeaderBytes + 2 * SamplesPerBit * 8 * (MessageBufferBytes - 1 + 2);

// Encodes `message` as Text2Sound does and returns one of its statuses:
// Text2SoundOk with `wav` a heap block (platform/heap.h) of `bytes` bytes,
// the whole file, that the caller releases with ReleaseBlock;
// Text2SoundCannotOpen for a null message or one of 2000 narrow bytes or
// more; the three out-of-memory statuses for the frame, the bits and the
// block of the file (which the samples are generated into). On any failure
// `wav` is null, `bytes` 0, and nothing is held.
int32_t EncodeWavText(const Text2WavChar* message, uint8_t*& wav, uint32_t& bytes);

}  // namespace quorvel

#endif
