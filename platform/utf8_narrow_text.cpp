// Narrow text as UTF-8, for systems without an ANSI code page.
#include "platform/narrow_text.h"

#include <cstring>

#include "platform/utf8_sequence.h"

namespace quorvel {
namespace {

constexpr char32_t Replacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends the UTF-8 form of `code` at `narrow[used]`; false when it would not
// leave room for the terminator.
bool PutUtf8(char32_t code, char* narrow, uint32_t capacity, uint32_t& used) {
    unsigned char bytes[4];
    uint32_t length;
    if (code < 0x80) {
        bytes[0] = static_cast<unsigned char>(code);
        length = 1;
    } else if (code < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        length = 2;
    } else if (code < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        length = 3;
    } else {
        bytes[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
        bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        bytes[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        length = 4;
    }
    if (capacity - used <= length) return false;  // keep a byte for the zero
    for (uint32_t i = 0; i < length; ++i) narrow[used++] = static_cast<char>(bytes[i]);
    return true;
}

// Appends one UTF-16 form of `code`; false when it would not leave room for
// the terminator.
bool PutUtf16(char32_t code, WideUnit* wide, uint32_t capacity, uint32_t& used) {
    const uint32_t length = code < 0x10000 ? 1 : 2;
    if (capacity - used <= length) return false;
    if (length == 1) {
        wide[used++] = static_cast<WideUnit>(code);
    } else {
        const char32_t offset = code - 0x10000;
        wide[used++] = static_cast<WideUnit>(0xD800 | (offset >> 10));
        wide[used++] = static_cast<WideUnit>(0xDC00 | (offset & 0x3FF));
    }
    return true;
}

// Decodes the code point at `text[at]` and moves `at` past it. A maximal
// invalid sequence gives U+FFFD and consumes only its own bytes. `left`
// bytes may be read, up to the terminator, which is never passed.
char32_t TakeUtf8(const unsigned char* text, std::size_t left, uint32_t& at) {
    char32_t code = 0;
    std::size_t taken = 1;
    const bool wellFormed = Utf8SequenceAt(text + at, left, code, &taken) > 0;
    at += static_cast<uint32_t>(taken);
    return wellFormed ? code : Replacement;
}

}  // namespace

uint32_t WideToNarrow(const WideUnit* wide, char* narrow, uint32_t capacity) {
    if (capacity == 0) return 0;
    uint32_t used = 0;
    for (uint32_t at = 0; wide[at] != 0;) {
        char32_t code = static_cast<char16_t>(wide[at++]);
        if (IsHighSurrogate(code) && IsLowSurrogate(static_cast<char16_t>(wide[at]))) {
            const char32_t low = static_cast<char16_t>(wide[at++]);
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (IsHighSurrogate(code) || IsLowSurrogate(code)) {
            code = Replacement;
        }
        if (!PutUtf8(code, narrow, capacity, used)) {
            narrow[0] = 0;
            return 0;
        }
    }
    narrow[used++] = 0;
    return used;
}

uint32_t NarrowToWide(const char* narrow, WideUnit* wide, uint32_t capacity) {
    if (capacity == 0) return 0;
    const auto* text = reinterpret_cast<const unsigned char*>(narrow);
    const std::size_t length = std::strlen(narrow);
    uint32_t used = 0;
    for (uint32_t at = 0; text[at] != 0;) {
        if (!PutUtf16(TakeUtf8(text, length - at, at), wide, capacity, used)) {
            wide[0] = 0;
            return 0;
        }
    }
    wide[used++] = 0;
    return used;
}

}  // namespace quorvel
