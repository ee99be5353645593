/*
 * Copies a payload's well-formed UTF-8 sequences and puts U+FFFD for other bytes, one at a time,
 * so that decoding resumes right after a bad byte.
 */
#include "cli/payload_text.h"

#include "cli/utf8_sequence.h"

namespace text2wav {

std::string TextOf(const uint8_t* bytes, uint32_t length, bool keepControls) {
    static const char Replacement[] = "\xEF\xBF\xBD";
    std::string text;
    for (uint32_t i = 0; i < length;) {
        char32_t code;
        const std::size_t n = Utf8SequenceAt(bytes + i, length - i, code);
        // Tab is kept as text; newline, carriage return and DEL count as controls.
        const bool control = n == 1 && ((bytes[i] < 0x20 && bytes[i] != '\t') || bytes[i] == 0x7F);
        if (n == 0 || (control && !keepControls)) {
            text += Replacement;
            i = i + 1;
        } else {
            text.append(reinterpret_cast<const char*>(bytes + i), n);
            i = i + static_cast<uint32_t>(n);
        }
    }
    return text;
}

}  // namespace text2wav
