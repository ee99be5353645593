#include "interface/encode_wav_text.h"

#include <cstring>

#include "interface/held_block.h"
#include "interface/to_narrow.h"
#include "modem/modulator.h"
#include "modem/signal_format.h"
#include "wav/wav_writer.h"

namespace quorvel {

int32_t EncodeWavText(const Text2WavChar* message, uint8_t*& wav, uint32_t& bytes) {
    wav = nullptr;
    bytes = 0;

    // The narrow text in its fixed buffer, as Text2Sound takes it.
    char text[MessageBufferBytes];
    if (!ToNarrow(message, text, sizeof text)) return Text2SoundCannotOpen;

    // The frame and its bits, as Text2Sound makes them.
    const auto length = static_cast<uint32_t>(std::strlen(text));
    HeldBlock<uint8_t> frame(FrameMessage(text, length));
    if (frame.Get() == nullptr) return Text2SoundNoMemoryFrame;
    BitArray bits;
    ExpandBits(frame.Get(), length + 2, bits);
    frame.Reset();
    const HeldBlock<int32_t> heldBits(bits.values);
    if (bits.values == nullptr) return Text2SoundNoMemoryBits;

    // One block for the whole file: the tones are generated where the
    // samples go, after the header, and put in the file's byte order there.
    // The longest message's file is about 5 MB, so the sizes below never
    // come near the limits they are checked against.
    if (bits.count > UINT32_MAX / SamplesPerBit) return Text2SoundNoMemorySamples;
    const uint32_t count = SamplesPerBit * bits.count;
    if (!WavHolds(count)) return Text2SoundNoMemorySamples;
    const uint32_t fileBytes = WavHeaderBytes + 2 * count;
    HeldBlock<uint8_t> file(static_cast<uint8_t*>(AllocateBlock(fileBytes)));
    if (file.Get() == nullptr) return Text2SoundNoMemorySamples;
    ComposeWavHeader(count, SampleRate, file.Get());
    // The header's 44 bytes keep the samples at an even offset of a block
    // aligned for any type.
    auto* samples = reinterpret_cast<int16_t*>(file.Get() + WavHeaderBytes);
    GenerateTonesInto(bits.values, bits.count, samples);
    StoreSamplesLe(samples, count, file.Get() + WavHeaderBytes);

    wav = file.Release();
    bytes = fileBytes;
    return Text2SoundOk;
}

}  // namespace quorvel
