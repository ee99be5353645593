// A received message's payload as text for people: what text2wav receive
// prints, and what the Python module gives as a message's text.
#ifndef QUORVEL_HOST_PAYLOAD_TEXT_H
#define QUORVEL_HOST_PAYLOAD_TEXT_H

#include <cstdint>
#include <string>

namespace quorvel {
namespace host {

// The payload as UTF-8 text: each byte that starts no well-formed sequence
// becomes U+FFFD; unless `keepControls`, so does each character that acts on
// a terminal or breaks a line (IsTerminalControl in host/terminal_text.h), so
// that the text is one line, safe on a terminal and in a pipe alike.
std::string PayloadText(const uint8_t* bytes, uint32_t length, bool keepControls);

}  // namespace host
}  // namespace quorvel

#endif
