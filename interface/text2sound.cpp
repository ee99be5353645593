// The encoding call: text in, WAV file out.
#include <cstring>

#include "interface/exports.h"
#include "interface/to_narrow.h"
#include "modem/modulator.h"
#include "modem/signal_format.h"
#include "platform/heap.h"
#include "wav/wav_writer.h"

using namespace quorvel;

namespace {

// The writer's codes are the call's own.
constexpr bool SameCode(int32_t writer, int32_t call) { return writer == call; }

}  // namespace

static_assert(SameCode(WavWriteOk, Text2SoundOk) && SameCode(WavWriteCannotOpen, Text2SoundCannotOpen) &&
                  SameCode(WavWriteTooLarge, Text2SoundNoMemorySamples) &&
                  SameCode(WavWriteFailed, Text2SoundWriteFailed),
              "writer results pass through unchanged");

extern "C" int32_t Text2Sound(const Text2WavChar* message, const Text2WavChar* wavPath) {
    // Both strings must be present.
    if (wavPath == nullptr || message == nullptr) return Text2SoundCannotOpen;

    // Narrow forms in fixed buffers; a form that does not fit is refused.
    char path[PathBufferBytes];
    char text[MessageBufferBytes];
    if (!ToNarrow(wavPath, path, sizeof path)) return Text2SoundCannotOpen;
    if (!ToNarrow(message, text, sizeof text)) return Text2SoundCannotOpen;

    // The frame around the text bytes.
    const auto length = static_cast<uint32_t>(std::strlen(text));
    uint8_t* frame = FrameMessage(text, length);
    if (frame == nullptr) return Text2SoundNoMemoryFrame;

    // The frame's bits, one element per bit.
    BitArray bits;
    ExpandBits(frame, length + 2, bits);
    ReleaseBlock(frame);
    if (bits.values == nullptr) return Text2SoundNoMemoryBits;

    // The samples, 160 per bit.
    SampleBuffer samples;
    GenerateTones(bits.values, bits.count, samples);
    ReleaseBlock(bits.values);
    if (samples.values == nullptr) return Text2SoundNoMemorySamples;

    // The file, opened only now that the whole signal exists.
    const int32_t written = WriteWavFile(path, samples.values, samples.count, SampleRate);
    ReleaseBlock(samples.values);
    return written;
}
