/*
 * Turns one message into a WAV file: the text is fetched first, then the output path and the
 * text's length are checked, and nothing is written unless all of these pass.
 */
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/message_argument.h"
#include "cli/output_file.h"
#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;

int EncodeCommand(const std::string& message, const std::string& wavPath) {
    const std::string subject = EscapeControls(wavPath) + ": ";
    std::string text;
    if (const int status = TakeMessage(message, subject, text); status != ExitDone) return status;
    if (const int status = CheckPath(wavPath, "output"); status != ExitDone) return status;
    if (const int status = CheckMessageLength(text, subject); status != ExitDone) return status;

    // An empty string means success; anything else is the reason, printed after the escaped path.
    const std::string why = WriteMessageFile(wavPath, ToWide(text));
    if (why.empty()) return ExitDone;
    Complain(subject + why);
    return ExitFailed;
}

}  // namespace text2wav
