// Every failure code of the library, in words for a person.
#ifndef QUORVEL_CLI_FAILURE_WORDS_H
#define QUORVEL_CLI_FAILURE_WORDS_H

#include <cstdint>

namespace text2wav {

// Words for a status of Text2Sound.
const char* EncodeStatusWords(int32_t status);

// Words for a result of the WAV reader.
const char* ReadResultWords(int32_t result);

}  // namespace text2wav

#endif
