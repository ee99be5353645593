// Whether the receiver for real recordings finds a message in a file, for
// the exact decoder's error line to point the way.
#ifndef QUORVEL_CLI_RECEIVER_HINT_H
#define QUORVEL_CLI_RECEIVER_HINT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace text2wav {

// True when `path` is a regular file of sound that libsndfile reads and the
// receiver finds at least one message in it. Stops at the first message.
bool ReceiverFindsMessage(const std::string& path);

// The same for the sound file held whole in the `count` bytes at `bytes`.
bool ReceiverFindsMessageIn(const uint8_t* bytes, std::size_t count);

}  // namespace text2wav

#endif
