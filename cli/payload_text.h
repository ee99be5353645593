// A received payload as text for people: the bytes as UTF-8, with U+FFFD
// where they are not.
#ifndef QUORVEL_CLI_PAYLOAD_TEXT_H
#define QUORVEL_CLI_PAYLOAD_TEXT_H

#include <cstdint>
#include <string>

namespace text2wav {

// The payload as UTF-8 text: each byte that starts no well-formed sequence
// becomes U+FFFD, and so does each control character unless `keepControls`.
std::string TextOf(const uint8_t* bytes, uint32_t length, bool keepControls);

}  // namespace text2wav

#endif
