#include "cli/receiver_hint.h"

#include <sys/stat.h>

#include <exception>

#include "host/sound_input.h"
#include "host/sound_reception.h"

namespace text2wav {

using namespace quorvel::host;

namespace {

// Whether the receiver finds a message in the open `input`, which it closes.
bool FindsMessage(SoundInput& input) {
    bool found = false;
    try {
        ReceiveSound(
            input,
            [&found](const QuorvelReceivedMessage&) {
                found = true;
                return false;
            },
            nullptr);
    } catch (const std::exception&) {
        // Out of memory for the receiver's blocks: no hint, and the
        // decoder's own words stand.
        found = false;
    }
    CloseSoundInput(input);
    return found;
}

}  // namespace

bool ReceiverFindsMessage(const std::string& path) {
    struct stat status;
    if (path.empty() || path == "-" || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    SoundInput input;
    Failure why;
    return OpenSoundInput(path, input, why) && FindsMessage(input);
}

bool ReceiverFindsMessageIn(const uint8_t* bytes, std::size_t count) {
    SoundInput input;
    Failure why;
    return OpenSoundMemory(bytes, count, input, why) && FindsMessage(input);
}

}  // namespace text2wav
