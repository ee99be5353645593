// UTF-8 read one sequence at a time, the one reading of it that the library
// and the host share: well-formed sequences only, so no overlong forms, no
// surrogates (U+D800 ... U+DFFF) and nothing beyond U+10FFFF. Header-only,
// on the standard library alone, so that any part can use it.
#ifndef QUORVEL_PLATFORM_UTF8_SEQUENCE_H
#define QUORVEL_PLATFORM_UTF8_SEQUENCE_H

#include <cstddef>

namespace quorvel {

// The length (1 to 4) of the well-formed sequence that starts at `bytes`,
// of which `left` (at least 1) may be read, and its code point in `code`;
// 0, with `code` unspecified, when no well-formed sequence starts there.
// `taken`, when given, is how far a reader that shows each ill-formed
// sequence as one U+FFFD moves on: the well-formed length, or else the
// ill-formed sequence's longest start that could still have been one (at
// least its first byte), as Unicode recommends.
inline std::size_t Utf8SequenceAt(const unsigned char* bytes, std::size_t left, char32_t& code,
                                  std::size_t* taken = nullptr) {
    const unsigned char lead = bytes[0];
    if (taken != nullptr) *taken = 1;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // The second byte's range depends on the lead; later ones are always
    // 0x80 ... 0xBF.
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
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
    code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= left || bytes[i] < low || bytes[i] > high) return 0;
        code = (code << 6) | (bytes[i] & 0x3Fu);
        if (taken != nullptr) *taken = i + 1;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

}  // namespace quorvel

#endif
