#include "interface/decode_wav_text.h"

#include <cstring>

#include "interface/held_block.h"
#include "interface/to_narrow.h"
#include "modem/demodulator.h"
#include "modem/signal_format.h"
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

// Where the samples come from: a file, bytes in memory, or a byte source.
struct Input {
    const char* path;
    const uint8_t* bytes;
    std::size_t count;
    const ByteSource* source;
};

int32_t ReadInput(const Input& input, SampleBuffer& buffer, uint32_t& sampleRate) {
    if (input.source != nullptr) return ReadWav(*input.source, buffer, sampleRate);
    if (input.path != nullptr) return ReadWavFile(input.path, buffer, sampleRate);
    return ReadWavMemory(input.bytes, input.count, buffer, sampleRate);
}

// At least one byte's worth of 8000 Hz 16-bit mono samples; with fewer there
// is no whole byte, and so no text.
int32_t ReadSamples(const Input& input, HeldBlock<int16_t>& samples, uint32_t& count, DecodeReport& report) {
    SampleBuffer buffer{nullptr, 0};
    uint32_t sampleRate;
    report.readResult = ReadInput(input, buffer, sampleRate);
    if (report.readResult != WavReadOk) return Fail(report, DecodeReadFailed);
    samples = HeldBlock<int16_t>(buffer.values);
    count = buffer.count;
    report.sampleRate = sampleRate;
    report.sampleCount = buffer.count;
    if (sampleRate != SampleRate) return Fail(report, DecodeWrongRate);
    if (buffer.count < SamplesPerByte) return Fail(report, DecodeTooShort);
    return DecodeOk;
}

// One bit per slot, packed into whole bytes; there is at least one. The
// samples are let go as soon as the bits are known, unless `keepSamples`
// (to weigh the frame's slots).
int32_t BytesOf(HeldBlock<int16_t>& samples, uint32_t count, bool keepSamples, HeldBlock<uint8_t>& bytes,
                uint32_t& byteCount, DecodeReport& report) {
    BitArray bits{nullptr, 0};
    DemodulateBits(samples.Get(), count, bits);
    const HeldBlock<int32_t> heldBits(bits.values);
    if (!keepSamples || bits.values == nullptr) samples.Reset();
    if (bits.values == nullptr) return Fail(report, DecodeNoMemory);
    uint8_t* packed = nullptr;
    PackBits(bits.values, bits.count, packed, byteCount);
    bytes = HeldBlock<uint8_t>(packed);
    if (packed == nullptr) return Fail(report, DecodeNoMemory);
    return DecodeOk;
}

// The payload as a zero-terminated narrow string.
int32_t NarrowPayload(const uint8_t* bytes, uint32_t offset, uint32_t length, HeldBlock<char>& narrow,
                      DecodeReport& report) {
    narrow = HeldBlock<char>(static_cast<char*>(AllocateBlock(std::size_t{length} + 1)));
    if (narrow.Get() == nullptr) return Fail(report, DecodeNoMemory);
    std::memcpy(narrow.Get(), bytes + offset, length);
    narrow.Get()[length] = 0;
    return DecodeOk;
}

// Wide text; a zero byte in the payload ends it. Never more units than
// bytes result, so the block always has room. A text too long for the
// result buffer is refused rather than cut.
int32_t WidePayload(const char* narrow, Text2WavChar*& text, uint32_t& units, DecodeReport& report) {
    const auto narrowLength = static_cast<uint32_t>(std::strlen(narrow));
    HeldBlock<Text2WavChar> wide(
        static_cast<Text2WavChar*>(AllocateBlock((std::size_t{narrowLength} + 1) * sizeof(Text2WavChar))));
    if (wide.Get() == nullptr) return Fail(report, DecodeNoMemory);
    wide.Get()[0] = 0;
    const uint32_t converted = NarrowToWide(narrow, wide.Get(), narrowLength + 1);
    if (converted > ResultTextUnits) return Fail(report, DecodeTextTooLong);
    text = wide.Release();
    units = converted == 0 ? 1 : converted;
    return DecodeOk;
}

int32_t Decode(const Input& input, bool countWeak, Text2WavChar*& text, uint32_t& units, DecodeReport& report) {
    text = nullptr;
    units = 0;
    report = DecodeReport{DecodeOk, WavReadOk, 0, 0, 0, 0};

    HeldBlock<int16_t> samples;
    uint32_t count = 0;
    if (const int32_t outcome = ReadSamples(input, samples, count, report); outcome != DecodeOk) return outcome;

    HeldBlock<uint8_t> bytes;
    uint32_t byteCount = 0;
    if (const int32_t outcome = BytesOf(samples, count, countWeak, bytes, byteCount, report); outcome != DecodeOk) {
        return outcome;
    }

    // The payload of the first frame, and how firmly its slots were decided.
    uint32_t offset, length;
    if (!FindPayload(bytes.Get(), byteCount, offset, length)) return Fail(report, DecodeNoFrame);
    if (samples.Get() != nullptr) {
        report.frameSlots = 8 * FrameBytes(byteCount, offset, length);
        report.weakSlots = CountWeakSlots(samples.Get(), 8 * (offset - 1), report.frameSlots);
    }
    samples.Reset();

    HeldBlock<char> narrow;
    if (const int32_t outcome = NarrowPayload(bytes.Get(), offset, length, narrow, report); outcome != DecodeOk) {
        return outcome;
    }
    bytes.Reset();
    return WidePayload(narrow.Get(), text, units, report);
}

}  // namespace

int32_t DecodeWavText(const char* path, bool countWeak, Text2WavChar*& text, uint32_t& units,
                      DecodeReport& report) {
    return Decode(Input{path, nullptr, 0, nullptr}, countWeak, text, units, report);
}

int32_t DecodeWavBytes(const uint8_t* bytes, std::size_t count, bool countWeak, Text2WavChar*& text,
                       uint32_t& units, DecodeReport& report) {
    return Decode(Input{nullptr, bytes, count, nullptr}, countWeak, text, units, report);
}

int32_t DecodeWavSource(const ByteSource& source, bool countWeak, Text2WavChar*& text, uint32_t& units,
                        DecodeReport& report) {
    return Decode(Input{nullptr, nullptr, 0, &source}, countWeak, text, units, report);
}

}  // namespace quorvel
