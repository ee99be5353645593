// Wide boundary text into the fixed narrow buffers of the exported calls.
#ifndef QUORVEL_INTERFACE_TO_NARROW_H
#define QUORVEL_INTERFACE_TO_NARROW_H

#include <cstdint>
#include <type_traits>

#include "interface/exports.h"
#include "platform/narrow_text.h"

namespace quorvel {

static_assert(std::is_same<Text2WavChar, WideUnit>::value, "the boundary's text is the platform's wide text");

// Capacities of the calls' fixed buffers, terminator included.
constexpr uint32_t PathBufferBytes = 200;
constexpr uint32_t MessageBufferBytes = 2000;
constexpr uint32_t ResultTextUnits = 2000;  // the decoded text, in wide characters

// Converts `wide` to narrow text and copies it, terminator included, into
// `buffer` of `capacity` bytes (at most MessageBufferBytes). False, with
// `buffer` untouched, when `wide` is null or its narrow form does not fit.
bool ToNarrow(const Text2WavChar* wide, char* buffer, uint32_t capacity);

}  // namespace quorvel

#endif
