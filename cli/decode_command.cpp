#include <cstdio>
#include <string>

#include <unistd.h>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/failure_words.h"
#include "cli/terminal_text.h"
#include "interface/decode_wav_text.h"
#include "modem/signal_format.h"
#include "platform/heap.h"

namespace text2wav {
namespace {

constexpr uint32_t SamplesPerByte = 8 * quorvel::SamplesPerBit;

// Why the pipeline gave no text, from its own report.
std::string ReportWords(const quorvel::DecodeReport& report) {
    switch (report.outcome) {
        case quorvel::DecodeReadFailed:
            return ReadResultWords(report.readResult);
        case quorvel::DecodeWrongRate:
            return "the sample rate is " + std::to_string(report.sampleRate) + " Hz; the decoder needs " +
                   std::to_string(quorvel::SampleRate) + " Hz";
        case quorvel::DecodeTooShort:
            return "too short: " + std::to_string(report.sampleCount) + " samples, and a message needs at least " +
                   std::to_string(SamplesPerByte) + " for one byte";
        case quorvel::DecodeNoFrame:
            return "no message found (the signal must start at the first sample)";
        case quorvel::DecodeTextTooLong:
            return "the message is longer than the " + std::to_string(LongestTextUnits) +
                   " characters a text may have";
        case quorvel::DecodeNoMemory:
            return "out of memory";
        default:
            return "failed for an unknown reason";
    }
}

}  // namespace

int DecodeCommand(const std::string& wavPath, bool raw) {
    if (const int status = CheckPath(wavPath, "input"); status != ExitDone) return status;

    // One pass over the file, which is opened once: a pipe or a FIFO cannot
    // be read a second time to find out why it gave no text.
    Text2WavChar* wide;
    uint32_t units;
    quorvel::DecodeReport report;
    if (quorvel::DecodeWavText(wavPath.c_str(), true, wide, units, report) != quorvel::DecodeOk) {
        Complain(EscapeControls(wavPath) + ": " + ReportWords(report));
        return ExitFailed;
    }
    std::string text = ToUtf8(wide);
    quorvel::ReleaseBlock(wide);

    // A terminal would act on control characters in the text; a pipe or a
    // file gets the text as it came.
    if (!raw && isatty(STDOUT_FILENO) == 1) text = EscapeControls(text);
    const std::string line = text + "\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
        Complain("cannot write to standard output");
        return ExitFailed;
    }
    if (report.weakSlots > 0) {
        Complain(EscapeControls(wavPath) + ": " + std::to_string(report.weakSlots) + " of the frame's " +
                 std::to_string(report.frameSlots) +
                 " bits were weak decisions (neither tone clearly stronger); the text may be wrong");
    }
    return ExitDone;
}

}  // namespace text2wav
