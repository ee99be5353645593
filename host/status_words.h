// The words for every status and summary the libraries give, for a person,
// each table beside the codes it names: Text2Sound's statuses, the WAV
// reader's results, the decoding pipeline's reasons, the receiver's
// failures and what a receiver heard. (The receiver's own statuses are put
// into words by QuorvelReceiverStatusText, in the receiver.)
#ifndef QUORVEL_HOST_STATUS_WORDS_H
#define QUORVEL_HOST_STATUS_WORDS_H

#include <cstdint>
#include <string>

#include <QuorvelText2WAV/receiver.h>

#include "interface/decode_wav_text.h"

namespace quorvel {
namespace host {

// Words for a status of Text2Sound.
const char* EncodeStatusWords(int32_t status);

// Words for a result of the WAV reader.
const char* ReadResultWords(int32_t result);

// Why the decoding pipeline gave no text, from its own report.
std::string DecodeReportWords(const quorvel::DecodeReport& report);

// A failure of the receiver: "the receiver failed: ...".
std::string ReceiverWords(int32_t status);

// What a receiver heard, for a stream that gave no message, in one line:
// how long the sound was and, when it held tones, why they gave no frame
// ("no signal in 3.0 s of sound", "a signal but no frame: ...").
std::string WhatWasHeard(const QuorvelReceiverSummary& summary, uint32_t sampleRate);

}  // namespace host
}  // namespace quorvel

#endif
