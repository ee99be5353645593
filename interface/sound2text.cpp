// The decoding call: WAV file in, text out.
#include <cstring>

#include "interface/exports.h"
#include "interface/to_narrow.h"
#include "modem/demodulator.h"
#include "modem/signal_format.h"
#include "platform/heap.h"
#include "platform/narrow_text.h"
#include "wav/wav_reader.h"

using namespace quorvel;

namespace {

// The text handed to the caller, one buffer per thread: calls on different
// threads never see each other's text, and on one thread the text stays until
// that thread's next successful call.
thread_local Text2WavChar ResultText[ResultTextUnits];

}  // namespace

extern "C" const Text2WavChar* Sound2Text(const Text2WavChar* wavPath) {
    // 1.-2. The narrow path in its fixed buffer.
    char path[PathBufferBytes];
    if (!ToNarrow(wavPath, path, sizeof path)) return nullptr;

    // 3.-5. At least one slot of 8000 Hz 16-bit mono samples.
    SampleBuffer samples;
    uint32_t sampleRate;
    if (ReadWavFile(path, samples, sampleRate) != WavReadOk) return nullptr;
    if (sampleRate != SampleRate || samples.count < SamplesPerBit) {
        ReleaseBlock(samples.values);
        return nullptr;
    }

    // 6. One bit per slot.
    BitArray bits;
    DemodulateBits(samples.values, samples.count, bits);
    ReleaseBlock(samples.values);
    if (bits.values == nullptr) return nullptr;

    // 7. Whole bytes; fewer than eight bits give none.
    uint8_t* bytes;
    uint32_t byteCount;
    PackBits(bits.values, bits.count, bytes, byteCount);
    ReleaseBlock(bits.values);
    if (bytes == nullptr) return nullptr;

    // 8.-9. The payload of the first frame, as a narrow string.
    uint32_t offset, length;
    if (!FindPayload(bytes, byteCount, offset, length)) {
        ReleaseBlock(bytes);
        return nullptr;
    }
    auto* narrow = static_cast<char*>(AllocateBlock(std::size_t{length} + 1));
    if (narrow == nullptr) {
        ReleaseBlock(bytes);
        return nullptr;
    }
    std::memcpy(narrow, bytes + offset, length);
    narrow[length] = 0;
    ReleaseBlock(bytes);

    // 10.-11. Wide text; a zero byte in the payload ends it. Never more units
    // than bytes result, so the scratch always has room.
    const auto narrowLength = static_cast<uint32_t>(std::strlen(narrow));
    auto* wide = static_cast<Text2WavChar*>(AllocateBlock((std::size_t{narrowLength} + 1) * sizeof(Text2WavChar)));
    if (wide == nullptr) {
        ReleaseBlock(narrow);
        return nullptr;
    }
    wide[0] = 0;
    const uint32_t units = NarrowToWide(narrow, wide, narrowLength + 1);
    ReleaseBlock(narrow);

    // 12. Into the thread's result buffer, when it fits; a text too long for
    // it is refused rather than cut.
    if (units > ResultTextUnits) {
        ReleaseBlock(wide);
        return nullptr;
    }
    std::memcpy(ResultText, wide, (units == 0 ? 1 : units) * sizeof(Text2WavChar));
    ReleaseBlock(wide);
    return ResultText;
}
