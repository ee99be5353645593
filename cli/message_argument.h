// The message a command is given to send: the argument itself, or "-" for
// standard input. The commands that send one (encode, play) check it alike,
// before anything is written or played.
#ifndef QUORVEL_CLI_MESSAGE_ARGUMENT_H
#define QUORVEL_CLI_MESSAGE_ARGUMENT_H

#include <string>

namespace text2wav {

// The text of `argument` in `text`: the argument, or for "-" standard input
// with one trailing "\n" or "\r\n" dropped. Returns ExitDone, or says why on
// standard error and returns the exit status: 1 when standard input cannot
// be read or holds more than the format carries, 2 when the text is not
// valid UTF-8 without zero bytes. `subject` leads the words of a too-long
// input ("out.wav: ", or nothing).
int TakeMessage(const std::string& argument, const std::string& subject, std::string& text);

// ExitDone when the format carries `text`; otherwise says why, led by
// `subject`, and returns 1.
int CheckMessageLength(const std::string& text, const std::string& subject);

}  // namespace text2wav

#endif
