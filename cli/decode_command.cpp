#include <cstdio>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/failure_words.h"
#include "interface/exports.h"
#include "modem/demodulator.h"
#include "modem/signal_format.h"
#include "platform/heap.h"
#include "platform/narrow_text.h"
#include "wav/wav_reader.h"

namespace text2wav {
namespace {

constexpr uint32_t SamplesPerByte = 8 * quorvel::SamplesPerBit;

// Why the signal in `samples` gives no text: no frame, or a text too long
// for the library's result buffer.
std::string WhyNoText(const quorvel::SampleBuffer& samples) {
    quorvel::BitArray bits;
    quorvel::DemodulateBits(samples.values, samples.count, bits);
    uint8_t* bytes = nullptr;
    uint32_t byteCount = 0;
    quorvel::PackBits(bits.values, bits.count, bytes, byteCount);
    quorvel::ReleaseBlock(bits.values);

    std::string why = "no message found (the signal must start at the first sample)";
    uint32_t offset, length;
    if (quorvel::FindPayload(bytes, byteCount, offset, length)) {
        const std::string payload(reinterpret_cast<const char*>(bytes) + offset, length);
        std::basic_string<Text2WavChar> wide(payload.size() + 1, 0);
        const uint32_t units = quorvel::NarrowToWide(payload.c_str(), &wide[0], static_cast<uint32_t>(wide.size()));
        why = units > LongestTextUnits + 1
                  ? "the message is longer than the " + std::to_string(LongestTextUnits) + " characters a text may have"
                  : std::string("out of memory");
    }
    quorvel::ReleaseBlock(bytes);
    return why;
}

// Why Sound2Text gave null for the file, from the reader's own result.
std::string WhyNull(const std::string& wavPath) {
    quorvel::SampleBuffer samples;
    uint32_t sampleRate;
    const int32_t result = quorvel::ReadWavFile(wavPath.c_str(), samples, sampleRate);
    if (result != quorvel::WavReadOk) return ReadResultWords(result);
    std::string why;
    if (sampleRate != quorvel::SampleRate) {
        why = "the sample rate is " + std::to_string(sampleRate) + " Hz; the decoder needs " +
              std::to_string(quorvel::SampleRate) + " Hz";
    } else if (samples.count < SamplesPerByte) {
        why = "too short: " + std::to_string(samples.count) + " samples, and a message needs at least " +
              std::to_string(SamplesPerByte) + " for one byte";
    } else {
        why = WhyNoText(samples);
    }
    quorvel::ReleaseBlock(samples.values);
    return why;
}

}  // namespace

int DecodeCommand(const std::string& wavPath) {
    if (const int status = CheckPath(wavPath, "input"); status != ExitDone) return status;

    const Text2WavChar* text = Sound2Text(ToWide(wavPath).c_str());
    if (text == nullptr) {
        Complain(wavPath + ": " + WhyNull(wavPath));
        return ExitFailed;
    }
    const std::string line = ToUtf8(text) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
        Complain("cannot write to standard output");
        return ExitFailed;
    }
    return ExitDone;
}

}  // namespace text2wav
