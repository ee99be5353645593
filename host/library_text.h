// Text as the library takes and gives it: UTF-16 at its boundary, UTF-8
// inside, within the lengths its fixed buffers hold.
#ifndef QUORVEL_HOST_LIBRARY_TEXT_H
#define QUORVEL_HOST_LIBRARY_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "interface/exports.h"
#include "interface/to_narrow.h"

namespace quorvel {
namespace host {

using WideText = std::basic_string<Text2WavChar>;

// True when `text` is valid UTF-8 without a zero byte.
bool IsValidUtf8(const std::string& text);

// The UTF-16 form of valid UTF-8.
WideText ToWide(const std::string& utf8);

// The UTF-8 form of a zero-terminated wide string from the library.
std::string ToUtf8(const Text2WavChar* wide);

// The longest texts the library takes and gives, terminator not counted.
constexpr std::size_t LongestPathBytes = PathBufferBytes - 1;
constexpr std::size_t LongestMessageBytes = MessageBufferBytes - 1;
constexpr uint32_t LongestTextUnits = ResultTextUnits - 1;

// Why a message of `bytes` bytes of UTF-8, over LongestMessageBytes, is not
// sent: "the message is 2000 bytes long; the format carries at most 1999".
std::string MessageTooLongWords(std::size_t bytes);

}  // namespace host
}  // namespace quorvel

#endif
