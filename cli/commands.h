// The commands of text2wav but receive (receive_command.h). Each returns the
// exit status: 0 done, 1 the job failed (one line on standard error says
// why), 2 a usage error.
#ifndef QUORVEL_CLI_COMMANDS_H
#define QUORVEL_CLI_COMMANDS_H

#include <string>
#include <vector>

namespace text2wav {

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// `message` is UTF-8 text, or "-" for standard input (one trailing "\n" or
// "\r\n" dropped; a closed or failing input is a failure).
int EncodeCommand(const std::string& message, const std::string& wavPath);

// Prints the text the file carries and a newline; on a terminal its control
// characters are escaped unless `raw`.
int DecodeCommand(const std::string& wavPath, bool raw);

// Reports what a recording holds (and draws it with --svg); `arguments`
// are those after the command's name.
int InspectCommand(const std::vector<std::string>& arguments);

// One line on standard error: "text2wav: " and the words (file names in them
// escaped by the caller).
void Complain(const std::string& words);

}  // namespace text2wav

#endif
