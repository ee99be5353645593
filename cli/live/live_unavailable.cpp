// text2wav play, listen and devices where neither the PulseAudio client
// library nor ALSA's (or not the JSON library) was at hand when text2wav
// was built (cross and 32-bit builds).
#include "cli/commands.h"
#include "cli/live/live_commands.h"

namespace text2wav {
namespace {

int Unavailable(const char* command) {
    Complain(std::string(command) + " is not available: this text2wav was built without a sound library (PulseAudio or ALSA)");
    return ExitFailed;
}

}  // namespace

int PlayCommand(const std::vector<std::string>&) { return Unavailable("play"); }
int ListenCommand(const std::vector<std::string>&) { return Unavailable("listen"); }
int DevicesCommand(const std::vector<std::string>&) { return Unavailable("devices"); }

}  // namespace text2wav
