#include "cli/arguments.h"

#include <vector>

#include "cli/commands.h"
#include "cli/terminal_text.h"
#include "platform/utf8_sequence.h"
#include "platform/narrow_text.h"

namespace text2wav {

WideText ToWide(const std::string& utf8) {
    std::vector<Text2WavChar> wide(utf8.size() + 1);
    quorvel::NarrowToWide(utf8.c_str(), wide.data(), static_cast<uint32_t>(wide.size()));
    return WideText(wide.data());
}

std::string ToUtf8(const Text2WavChar* wide) {
    std::size_t units = 0;
    while (wide[units] != 0) ++units;
    std::vector<char> narrow(3 * units + 1);
    quorvel::WideToNarrow(wide, narrow.data(), static_cast<uint32_t>(narrow.size()));
    return std::string(narrow.data());
}

bool IsValidUtf8(const std::string& text) {
    // The library's conversions count in 32 bits.
    if (text.size() >= UINT32_MAX) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code;
        const std::size_t length = quorvel::Utf8SequenceAt(bytes + at, text.size() - at, code);
        if (length == 0 || code == 0) return false;
        at += length;
    }
    return true;
}

int CheckPath(const std::string& path, const char* role) {
    if (!IsValidUtf8(path)) {
        Complain(std::string("the ") + role + " path is not valid UTF-8 text");
        return ExitUsage;
    }
    if (path.size() > LongestPathBytes) {
        Complain(EscapeControls(path) + ": the path is " + std::to_string(path.size()) + " bytes long; at most " +
                 std::to_string(LongestPathBytes) + " are possible");
        return ExitFailed;
    }
    return ExitDone;
}

}  // namespace text2wav
