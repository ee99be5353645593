#include <cstdio>
#include <string>

#include <unistd.h>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/exact_decoding.h"
#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;

int DecodeCommand(const std::string& wavPath, bool raw) {
    if (const int status = CheckPath(wavPath, "input"); status != ExitDone) return status;

    // One pass over the file, which is opened once: a pipe or a FIFO cannot
    // be read a second time to find out why it gave no text.
    const ExactDecoding exact = DecodeExactly(wavPath, true);
    if (!exact.decoded) {
        Complain(EscapeControls(wavPath) + ": " + exact.reason);
        return ExitFailed;
    }

    // A terminal would act on control characters in the text; a pipe or a
    // file gets the text as it came.
    const std::string line = (!raw && isatty(STDOUT_FILENO) == 1 ? EscapeControls(exact.text) : exact.text) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
        Complain("cannot write to standard output");
        return ExitFailed;
    }
    if (exact.weakSlots > 0) {
        Complain(EscapeControls(wavPath) + ": " + std::to_string(exact.weakSlots) + " of the frame's " +
                 std::to_string(exact.frameSlots) +
                 " bits were weak decisions (neither tone clearly stronger); the text may be wrong");
    }
    return ExitDone;
}

}  // namespace text2wav
