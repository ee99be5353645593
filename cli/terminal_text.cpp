#include "cli/terminal_text.h"

#include <cstdio>

namespace text2wav {
namespace {

bool IsBidiControl(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

std::string Hex(const char* form, unsigned value) {
    char text[12];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

// The length of the valid UTF-8 sequence at `text[at]` and its code point in
// `code`; 0 when the bytes there do not form one.
std::size_t TakeSequence(const std::string& text, std::size_t at, char32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if (next < low || next > high) return 0;
        code = (code << 6) | (next & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

}  // namespace

std::string EscapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = TakeSequence(text, at, code);
        if (length == 0) {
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
