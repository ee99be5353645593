#include <cstdio>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/terminal_text.h"

namespace text2wav {
namespace {

enum class Input { Read, TooLong, Failed };

// The message on standard input, one trailing "\n" or "\r\n" dropped. At most
// the longest message, its line end and one byte more are read: that byte
// tells that the input is too long, however much more would follow.
Input ReadStandardInput(std::string& text) {
    constexpr std::size_t LongestInput = LongestMessageBytes + 2;
    char buffer[LongestInput + 1];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        const std::size_t now = std::fread(buffer + got, 1, sizeof buffer - got, stdin);
        if (now == 0) break;
        got += now;
    }
    // A closed standard input fails to read too, rather than being empty.
    if (std::ferror(stdin)) return Input::Failed;
    if (got > LongestInput) return Input::TooLong;
    text.assign(buffer, got);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    return Input::Read;
}

}  // namespace

int EncodeCommand(const std::string& message, const std::string& wavPath) {
    std::string text = message;
    if (message == "-") {
        const Input input = ReadStandardInput(text);
        if (input == Input::Failed) {
            Complain("cannot read the message from standard input");
            return ExitFailed;
        }
        if (input == Input::TooLong) {
            Complain(EscapeControls(wavPath) + ": the message on standard input is longer than the " +
                     std::to_string(LongestMessageBytes) + " bytes the format carries");
            return ExitFailed;
        }
    }
    if (!IsValidUtf8(text)) {
        Complain(message == "-" ? "the message on standard input is not UTF-8 text without zero bytes"
                                : "the message is not valid UTF-8 text");
        return ExitUsage;
    }
    if (const int status = CheckPath(wavPath, "output"); status != ExitDone) return status;
    if (text.size() > LongestMessageBytes) {
        Complain(EscapeControls(wavPath) + ": the message is " + std::to_string(text.size()) +
                 " bytes long; the format carries at most " + std::to_string(LongestMessageBytes));
        return ExitFailed;
    }

    const std::string why = WriteMessageFile(wavPath, ToWide(text));
    if (why.empty()) return ExitDone;
    Complain(EscapeControls(wavPath) + ": " + why);
    return ExitFailed;
}

}  // namespace text2wav
