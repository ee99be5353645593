// The decoding call: WAV file in, text out.
#include <cstring>

#include "interface/decode_wav_text.h"
#include "interface/exports.h"
#include "interface/to_narrow.h"
#include "platform/heap.h"
#include "platform/thread_block.h"

using namespace quorvel;

// The text handed to the caller lives in a block of the calling thread
// (ThreadBlock), allocated through the library's heap on the thread's first
// successful call and released when the thread ends: calls on different
// threads never see each other's text, and on one thread the text stays until
// that thread's next successful call.
extern "C" const Text2WavChar* Sound2Text(const Text2WavChar* wavPath) {
    // The narrow path in its fixed buffer.
    char path[PathBufferBytes];
    if (!ToNarrow(wavPath, path, sizeof path)) return nullptr;

    // Read, demodulate, find the frame and widen its text; every reason for
    // no text becomes null.
    Text2WavChar* wide;
    uint32_t units;
    DecodeReport report;
    if (DecodeWavText(path, false, wide, units, report) != DecodeOk) return nullptr;

    // Into the thread's result buffer; a thread whose buffer cannot be
    // had gets null.
    auto* resultText = static_cast<Text2WavChar*>(ThreadBlock(ResultTextUnits * sizeof(Text2WavChar)));
    if (resultText != nullptr) std::memcpy(resultText, wide, units * sizeof(Text2WavChar));
    ReleaseBlock(wide);
    return resultText;
}
