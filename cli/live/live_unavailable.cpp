// text2wav play and listen where the PulseAudio client library or the JSON
// library was not at hand when text2wav was built (cross and 32-bit builds).
#include "cli/commands.h"
#include "cli/live/live_commands.h"

namespace text2wav {

int PlayCommand(const std::vector<std::string>&) {
    Complain("play is not available: this text2wav was built without the PulseAudio client library");
    return ExitFailed;
}

int ListenCommand(const std::vector<std::string>&) {
    Complain("listen is not available: this text2wav was built without the PulseAudio client library");
    return ExitFailed;
}

}  // namespace text2wav
