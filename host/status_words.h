// Every failure code of the library, in words for a person.
#ifndef QUORVEL_HOST_STATUS_WORDS_H
#define QUORVEL_HOST_STATUS_WORDS_H

#include <cstdint>
#include <string>

#include "interface/decode_wav_text.h"

namespace quorvel {
namespace host {

// Words for a status of Text2Sound.
const char* EncodeStatusWords(int32_t status);

// Words for a result of the WAV reader.
const char* ReadResultWords(int32_t result);

// Why the decoding pipeline gave no text, from its own report.
std::string DecodeReportWords(const quorvel::DecodeReport& report);

}  // namespace host
}  // namespace quorvel

#endif
