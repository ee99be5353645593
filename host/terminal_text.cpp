/*
 * Walks text one UTF-8 sequence at a time and rewrites what would act on a terminal, copying the
 * rest byte for byte. Plain text and JSON have separate loops but share one test for control
 * characters, so a change to that test alters both outputs.
 */
#include "host/terminal_text.h"

#include <cstdio>

#include "platform/utf8_sequence.h"

namespace quorvel {
namespace host {
namespace {

bool IsBidiControl(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// The form must take exactly one unsigned value. Twelve bytes hold a two-character prefix, up to
// eight hex digits and the terminator.
std::string Hex(const char* form, unsigned value) {
    char text[12];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

const char Replacement[] = "\xEF\xBF\xBD";

}  // namespace

// A line feed counts as a control here, which is what keeps the output of TerminalSafe on one
// line.
bool IsTerminalControl(char32_t code) {
    return (code < 0x20 && code != '\t') || code == 0x7F || (code >= 0x80 && code <= 0x9F) || IsBidiControl(code) ||
           code == 0x2028 || code == 0x2029;
}

std::string TerminalSafe(const std::string& text, ControlForm form) {
    const bool escaped = form == ControlForm::Escaped;
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length =
            quorvel::Utf8SequenceAt(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at, code);
        if (length == 0) {
            // The cast to unsigned char stops a negative char from being sign-extended into eight
            // hex digits. Stepping one byte lets decoding resume at the very next one.
            out += escaped ? Hex("\\x%02X", static_cast<unsigned char>(text[at])) : Replacement;
            at += 1;
            continue;
        }
        if (!IsTerminalControl(code)) {
            out.append(text, at, length);
        } else if (!escaped) {
            out += Replacement;
        } else {
            out += code < 0x80 ? Hex("\\x%02X", static_cast<unsigned>(code)) : Hex("\\u%04X", static_cast<unsigned>(code));
        }
        at += length;
    }
    return out;
}

std::string EscapeControls(const std::string& text) { return TerminalSafe(text, ControlForm::Escaped); }

// Such characters can only stand inside a JSON string, where the escape
// means the character itself.
std::string TerminalSafeJson(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(json.data());
    for (std::size_t at = 0; at < json.size();) {
        char32_t code = 0;
        // Single-byte controls other than DEL pass through below, so line feeds between JSON
        // tokens survive.
        const std::size_t n = quorvel::Utf8SequenceAt(bytes + at, json.size() - at, code);
        // JSON writers leave DEL as it is; it is escaped here with the rest.
        if ((n > 1 || code == 0x7F) && IsTerminalControl(code)) {
            // Four digits suffice because IsTerminalControl accepts nothing above U+2069; a code
            // beyond U+FFFF would need a surrogate pair in JSON.
            char escape[12];  // room for any code point, though only those up to U+FFFF come here
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
            out += escape;
        } else {
            // A byte outside valid UTF-8 is copied unchanged, unlike in TerminalSafe.
            out.append(json, at, n == 0 ? 1 : n);
        }
        at += n == 0 ? 1 : n;
    }
    return out;
}


}  // namespace host
}  // namespace quorvel
