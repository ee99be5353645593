// A received message's payload as text for people: what text2wav receive
// prints, and what the Python module gives as a message's text.
#ifndef QUORVEL_CLI_PAYLOAD_TEXT_H
#define QUORVEL_CLI_PAYLOAD_TEXT_H

#include <cstdint>
#include <string>

namespace text2wav {

// The payload as UTF-8 text: each byte that starts no well-formed sequence
// becomes U+FFFD, and so does each control character (below 0x20 but the
// tab, and 0x7F) unless `keepControls`.
std::string PayloadText(const uint8_t* bytes, uint32_t length, bool keepControls);

}  // namespace text2wav

#endif
