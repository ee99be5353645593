#include <cstdio>
#include <string>

#include <unistd.h>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/failure_words.h"
#include "cli/terminal_text.h"
#include "interface/decode_wav_text.h"
#include "platform/heap.h"

namespace text2wav {

int DecodeCommand(const std::string& wavPath, bool raw) {
    if (const int status = CheckPath(wavPath, "input"); status != ExitDone) return status;

    // One pass over the file, which is opened once: a pipe or a FIFO cannot
    // be read a second time to find out why it gave no text.
    Text2WavChar* wide;
    uint32_t units;
    quorvel::DecodeReport report;
    if (quorvel::DecodeWavText(wavPath.c_str(), true, wide, units, report) != quorvel::DecodeOk) {
        Complain(EscapeControls(wavPath) + ": " + DecodeReportWords(report));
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
