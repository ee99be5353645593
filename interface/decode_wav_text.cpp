#include "interface/decode_wav_text.h"

#include <cstring>

#include "interface/to_narrow.h"
#include "modem/demodulator.h"
#include "modem/signal_format.h"
#include "platform/heap.h"
#include "platform/narrow_text.h"
#include "wav/wav_reader.h"

namespace quorvel {
namespace {

constexpr uint32_t SamplesPerByte = 8 * SamplesPerBit;

int32_t Fail(DecodeReport& report, int32_t outcome) {
    report.outcome = outcome;
    return outcome;
}

// The frame's bytes in `bytes`: from the start byte before the payload to the
// end byte after it, or to the payload's last byte when the end byte is
// missing.
uint32_t FrameBytes(uint32_t byteCount, uint32_t offset, uint32_t length) {
    const bool endByte = offset + length < byteCount;
    return 1 + length + (endByte ? 1 : 0);
}

}  // namespace

int32_t DecodeWavText(const char* path, bool countWeak, Text2WavChar*& text, uint32_t& units,
                      DecodeReport& report) {
    text = nullptr;
    units = 0;
    report = DecodeReport{DecodeOk, WavReadOk, 0, 0, 0, 0};

    // 3.-5. At least one byte's worth of 8000 Hz 16-bit mono samples; with
    // fewer there is no whole byte, and so no text.
    SampleBuffer samples;
    uint32_t sampleRate;
    report.readResult = ReadWavFile(path, samples, sampleRate);
    if (report.readResult != WavReadOk) return Fail(report, DecodeReadFailed);
    report.sampleRate = sampleRate;
    report.sampleCount = samples.count;
    if (sampleRate != SampleRate || samples.count < SamplesPerByte) {
        ReleaseBlock(samples.values);
        return Fail(report, sampleRate != SampleRate ? DecodeWrongRate : DecodeTooShort);
    }

    // 6. One bit per slot.
    BitArray bits;
    DemodulateBits(samples.values, samples.count, bits);
    if (!countWeak || bits.values == nullptr) {
        ReleaseBlock(samples.values);
        samples.values = nullptr;
    }
    if (bits.values == nullptr) return Fail(report, DecodeNoMemory);

    // 7. Whole bytes; there is at least one.
    uint8_t* bytes;
    uint32_t byteCount;
    PackBits(bits.values, bits.count, bytes, byteCount);
    ReleaseBlock(bits.values);
    if (bytes == nullptr) {
        ReleaseBlock(samples.values);
        return Fail(report, DecodeNoMemory);
    }

    // 8. The payload of the first frame, and how firmly its slots were decided.
    uint32_t offset, length;
    const bool found = FindPayload(bytes, byteCount, offset, length);
    if (found && samples.values != nullptr) {
        report.frameSlots = 8 * FrameBytes(byteCount, offset, length);
        report.weakSlots = CountWeakSlots(samples.values, 8 * (offset - 1), report.frameSlots);
    }
    ReleaseBlock(samples.values);
    if (!found) {
        ReleaseBlock(bytes);
        return Fail(report, DecodeNoFrame);
    }

    // 9. The payload as a narrow string.
    auto* narrow = static_cast<char*>(AllocateBlock(std::size_t{length} + 1));
    if (narrow == nullptr) {
        ReleaseBlock(bytes);
        return Fail(report, DecodeNoMemory);
    }
    std::memcpy(narrow, bytes + offset, length);
    narrow[length] = 0;
    ReleaseBlock(bytes);

    // 10.-11. Wide text; a zero byte in the payload ends it. Never more units
    // than bytes result, so the block always has room.
    const auto narrowLength = static_cast<uint32_t>(std::strlen(narrow));
    auto* wide =
        static_cast<Text2WavChar*>(AllocateBlock((std::size_t{narrowLength} + 1) * sizeof(Text2WavChar)));
    if (wide == nullptr) {
        ReleaseBlock(narrow);
        return Fail(report, DecodeNoMemory);
    }
    wide[0] = 0;
    const uint32_t converted = NarrowToWide(narrow, wide, narrowLength + 1);
    ReleaseBlock(narrow);

    // A text too long for the result buffer is refused rather than cut.
    if (converted > ResultTextUnits) {
        ReleaseBlock(wide);
        return Fail(report, DecodeTextTooLong);
    }
    text = wide;
    units = converted == 0 ? 1 : converted;
    return DecodeOk;
}

}  // namespace quorvel
