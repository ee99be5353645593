// Whether the receiver for real recordings finds a message in a file, for
// the exact decoder's error line to point the way.
#ifndef QUORVEL_CLI_RECEIVER_HINT_H
#define QUORVEL_CLI_RECEIVER_HINT_H

#include <string>

namespace text2wav {

// True when `path` is a regular file of sound that libsndfile reads and the
// receiver finds at least one message in it. Stops at the first message.
bool ReceiverFindsMessage(const std::string& path);

}  // namespace text2wav

#endif
