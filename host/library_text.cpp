/*
 * Gives the platform's buffer-filling conversions a string interface by sizing each buffer for the
 * longest possible result. IsValidUtf8 tells beforehand whether a text meets what ToWide expects.
 */
#include "host/library_text.h"

#include <vector>

#include "platform/narrow_text.h"
#include "platform/utf8_sequence.h"

namespace quorvel {
namespace host {

WideText ToWide(const std::string& utf8) {
    // One unit per byte is enough: sequences of up to three bytes give one unit, and four bytes
    // give two. The extra unit holds the terminator.
    std::vector<Text2WavChar> wide(utf8.size() + 1);
    NarrowToWide(utf8.c_str(), wide.data(), static_cast<uint32_t>(wide.size()));
    return WideText(wide.data());
}

std::string ToUtf8(const Text2WavChar* wide) {
    std::size_t units = 0;
    while (wide[units] != 0) ++units;
    // A single unit needs at most three bytes, and a surrogate pair needs four of its six.
    std::vector<char> narrow(3 * units + 1);
    WideToNarrow(wide, narrow.data(), static_cast<uint32_t>(narrow.size()));
    return std::string(narrow.data());
}

std::string MessageTooLongWords(std::size_t bytes) {
    return "the message is " + std::to_string(bytes) + " bytes long; the format carries at most " +
           std::to_string(LongestMessageBytes);
}

bool IsValidUtf8(const std::string& text) {
    // The library's conversions count in 32 bits.
    if (text.size() >= UINT32_MAX) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code;
        const std::size_t length = Utf8SequenceAt(bytes + at, text.size() - at, code);
        // A zero byte is well-formed UTF-8, but would end the text early in ToWide, which passes
        // c_str().
        if (length == 0 || code == 0) return false;
        at += length;
    }
    return true;
}

}  // namespace host
}  // namespace quorvel
