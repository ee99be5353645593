/*
 * Lets the lead byte fix the length and the range of the second byte, then checks and folds in the
 * remaining bytes one by one.
 */
#include "cli/utf8_sequence.h"

namespace text2wav {

std::size_t Utf8SequenceAt(const unsigned char* bytes, std::size_t left, char32_t& code) {
    const unsigned char lead = bytes[0];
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
        // Below A0 an E0 sequence would be overlong; above 9F an ED sequence would be a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length) return 0;
    // Keeps the lead's payload bits. For E2 82 AC the mask is 0x0F, and the code grows from 0x2 to
    // 0x82 to 0x20AC.
    code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = bytes[i];
        if (next < low || next > high) return 0;
        code = (code << 6) | (next & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

}  // namespace text2wav
