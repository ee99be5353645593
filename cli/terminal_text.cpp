/*
 * Copies the text one UTF-8 sequence at a time: Utf8SequenceAt measures and decodes each, and its
 * code point decides whether the original bytes or an escape go out.
 */
#include "cli/terminal_text.h"

#include <cstdio>

#include "cli/utf8_sequence.h"

namespace text2wav {
namespace {

bool IsBidiControl(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

std::string Hex(const char* form, unsigned value) {
    // Long enough for any 32-bit value: backslash, letter, eight digits and terminator make 11.
    char text[12];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

}  // namespace

std::string EscapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length =
            Utf8SequenceAt(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at, code);
        if (length == 0) {
            // The cast keeps a byte such as 0xFF from being sign-extended. Skipping just one byte
            // lets the next be read afresh: E2 41 gives \xE2, then A.
            out += Hex("\\x%02X", static_cast<unsigned char>(text[at]));
            at += 1;
            continue;
        }
        if ((code < 0x20 && code != '\t') || code == 0x7F) {
            out += Hex("\\x%02X", static_cast<unsigned>(code));
        } else if ((code >= 0x80 && code <= 0x9F) || IsBidiControl(code)) {
            out += Hex("\\u%04X", static_cast<unsigned>(code));
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

}  // namespace text2wav
