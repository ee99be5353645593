#include "cli/message_argument.h"

#include <cstdio>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "host/library_text.h"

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

int TakeMessage(const std::string& argument, const std::string& subject, std::string& text) {
    text = argument;
    if (argument == "-") {
        const Input input = ReadStandardInput(text);
        if (input == Input::Failed) {
            Complain("cannot read the message from standard input");
            return ExitFailed;
        }
        if (input == Input::TooLong) {
            Complain(subject + "the message on standard input is longer than the " +
                     std::to_string(LongestMessageBytes) + " bytes the format carries");
            return ExitFailed;
        }
    }
    if (!IsValidUtf8(text)) {
        Complain(argument == "-" ? "the message on standard input is not UTF-8 text without zero bytes"
                                 : "the message is not valid UTF-8 text");
        return ExitUsage;
    }
    return ExitDone;
}

int CheckMessageLength(const std::string& text, const std::string& subject) {
    if (text.size() <= LongestMessageBytes) return ExitDone;
    Complain(subject + quorvel::host::MessageTooLongWords(text.size()));
    return ExitFailed;
}

}  // namespace text2wav
