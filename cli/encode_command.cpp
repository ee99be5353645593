#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "cli/commands.h"
#include "cli/failure_words.h"
#include "cli/utf8_arguments.h"
#include "interface/exports.h"

namespace text2wav {
namespace {

// Narrow forms the library takes, terminator not counted.
constexpr std::size_t LongestMessageBytes = 1999;
constexpr std::size_t LongestPathBytes = 199;

std::string ReadStandardInput() {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    return text;
}

bool IsRegularFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int EncodeCommand(const std::string& message, const std::string& wavPath) {
    const std::string text = message == "-" ? ReadStandardInput() : message;
    if (!IsValidUtf8(text)) {
        Complain(message == "-" ? "the message on standard input is not UTF-8 text without zero bytes"
                                : "the message is not valid UTF-8 text");
        return ExitUsage;
    }
    if (!IsValidUtf8(wavPath)) {
        Complain("the output path is not valid UTF-8 text");
        return ExitUsage;
    }
    if (text.size() > LongestMessageBytes) {
        Complain(wavPath + ": the message is " + std::to_string(text.size()) +
                 " bytes long; the format carries at most " + std::to_string(LongestMessageBytes));
        return ExitFailed;
    }
    if (wavPath.size() > LongestPathBytes) {
        Complain(wavPath + ": the path is " + std::to_string(wavPath.size()) + " bytes long; at most " +
                 std::to_string(LongestPathBytes) + " are possible");
        return ExitFailed;
    }

    const int32_t status = Text2Sound(ToWide(text).c_str(), ToWide(wavPath).c_str());
    if (status == Text2SoundOk) return ExitDone;
    if (status == Text2SoundWriteFailed && IsRegularFile(wavPath)) {
        std::remove(wavPath.c_str());  // leave nothing half-made; a device stays
    }
    Complain(wavPath + ": " + EncodeStatusWords(status));
    return ExitFailed;
}

}  // namespace text2wav
