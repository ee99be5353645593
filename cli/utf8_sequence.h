// UTF-8 as the host reads it, one sequence at a time: well-formed sequences
// only, so no overlong forms, no surrogates (U+D800 ... U+DFFF) and nothing
// beyond U+10FFFF.
#ifndef QUORVEL_CLI_UTF8_SEQUENCE_H
#define QUORVEL_CLI_UTF8_SEQUENCE_H

#include <cstddef>

namespace text2wav {

// The length (1 to 4) of the well-formed sequence that starts at `bytes`,
// of which `left` (at least 1) may be read, and its code point in `code`;
// 0, with `code` unspecified, when no well-formed sequence starts there.
std::size_t Utf8SequenceAt(const unsigned char* bytes, std::size_t left, char32_t& code);

}  // namespace text2wav

#endif
