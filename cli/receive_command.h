// text2wav receive: the messages of the format in a real recording.
#ifndef QUORVEL_CLI_RECEIVE_COMMAND_H
#define QUORVEL_CLI_RECEIVE_COMMAND_H

#include <string>
#include <vector>

namespace text2wav {

// The words after "receive" on the command line; returns the exit status:
// 0 a message was found, 1 none (or the sound could not be read), 2 a usage
// error.
int ReceiveCommand(const std::vector<std::string>& arguments);

}  // namespace text2wav

#endif
