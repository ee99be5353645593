// text2wav play, listen and devices: messages through the sound server or
// ALSA, live.
#ifndef QUORVEL_CLI_LIVE_LIVE_COMMANDS_H
#define QUORVEL_CLI_LIVE_LIVE_COMMANDS_H

#include <string>
#include <vector>

namespace text2wav {

// The words after the command's name; each returns the exit status: 0
// done, 1 failed (one line on standard error says why), 2 a usage error.
int PlayCommand(const std::vector<std::string>& arguments);
int ListenCommand(const std::vector<std::string>& arguments);
int DevicesCommand(const std::vector<std::string>& arguments);

}  // namespace text2wav

#endif
