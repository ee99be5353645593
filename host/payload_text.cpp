/*
 * Turns payload bytes into UTF-8 text, through TerminalSafe or, when controls are kept, by copying
 * well-formed sequences and replacing other bytes.
 */
#include "host/payload_text.h"

#include "host/terminal_text.h"
#include "platform/utf8_sequence.h"

namespace quorvel {
namespace host {

std::string PayloadText(const uint8_t* bytes, uint32_t length, bool keepControls) {
    // Built with its length, so a zero byte does not end the text.
    const std::string text(reinterpret_cast<const char*>(bytes), length);
    if (!keepControls) return TerminalSafe(text, ControlForm::Replaced);
    // Only what is not UTF-8 is replaced.
    static const char Replacement[] = "\xEF\xBF\xBD";
    std::string out;
    for (uint32_t i = 0; i < length;) {
        char32_t code;
        const std::size_t n = quorvel::Utf8SequenceAt(bytes + i, length - i, code);
        if (n == 0) {
            out += Replacement;
            // One byte at a time: C3 41 gives U+FFFD, then A.
            i = i + 1;
        } else {
            out.append(text, i, n);
            i = i + static_cast<uint32_t>(n);
        }
    }
    return out;
}

}  // namespace host
}  // namespace quorvel
