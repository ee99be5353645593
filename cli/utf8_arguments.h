// Text from the command line and standard input is UTF-8; the library's
// boundary is UTF-16.
#ifndef QUORVEL_CLI_UTF8_ARGUMENTS_H
#define QUORVEL_CLI_UTF8_ARGUMENTS_H

#include <string>

#include "interface/exports.h"

namespace text2wav {

using WideText = std::basic_string<Text2WavChar>;

// True when `text` is valid UTF-8 without a zero byte.
bool IsValidUtf8(const std::string& text);

// The UTF-16 form of valid UTF-8.
WideText ToWide(const std::string& utf8);

// The UTF-8 form of a zero-terminated wide string from the library.
std::string ToUtf8(const Text2WavChar* wide);

}  // namespace text2wav

#endif
