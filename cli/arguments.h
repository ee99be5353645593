// What text2wav takes from the command line and standard input: UTF-8 text,
// handed to the library as UTF-16.
#ifndef QUORVEL_CLI_ARGUMENTS_H
#define QUORVEL_CLI_ARGUMENTS_H

#include <string>

#include "interface/exports.h"
#include "interface/to_narrow.h"

namespace text2wav {

using WideText = std::basic_string<Text2WavChar>;

// True when `text` is valid UTF-8 without a zero byte.
bool IsValidUtf8(const std::string& text);

// The UTF-16 form of valid UTF-8.
WideText ToWide(const std::string& utf8);

// The UTF-8 form of a zero-terminated wide string from the library.
std::string ToUtf8(const Text2WavChar* wide);

// The longest texts the library takes and gives, terminator not counted.
constexpr std::size_t LongestPathBytes = quorvel::PathBufferBytes - 1;
constexpr std::size_t LongestMessageBytes = quorvel::MessageBufferBytes - 1;
constexpr uint32_t LongestTextUnits = quorvel::ResultTextUnits - 1;

// ExitDone when the library can take `path`; otherwise says why on standard
// error, naming the path by its `role` ("input", "output"), and gives the
// exit status.
int CheckPath(const std::string& path, const char* role);

}  // namespace text2wav

#endif
