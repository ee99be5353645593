#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/failure_words.h"
#include "interface/exports.h"

namespace text2wav {
namespace {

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
    if (const int status = CheckPath(wavPath, "output"); status != ExitDone) return status;
    if (text.size() > LongestMessageBytes) {
        Complain(wavPath + ": the message is " + std::to_string(text.size()) +
                 " bytes long; the format carries at most " + std::to_string(LongestMessageBytes));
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
