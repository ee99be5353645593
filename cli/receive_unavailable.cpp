// text2wav receive where libsndfile or the JSON library was not at hand
// when text2wav was built (cross and 32-bit builds).
#include "cli/commands.h"
#include "cli/receive_command.h"
#include "cli/receiver_hint.h"

namespace text2wav {

int ReceiveCommand(const std::vector<std::string>&) {
    Complain("receive is not available: this text2wav was built without libsndfile");
    return ExitFailed;
}

bool ReceiverFindsMessage(const std::string&) { return false; }

bool ReceiverFindsMessageIn(const uint8_t*, std::size_t) { return false; }

}  // namespace text2wav
