// How a received message is written for a reader: one line of text
// (PayloadText), or one JSON object a line; and the words for a sound that
// gave no message (WhatWasHeard). Every command that prints received messages prints them
// through these.
#ifndef QUORVEL_HOST_MESSAGE_LINES_H
#define QUORVEL_HOST_MESSAGE_LINES_H

#include <cstdint>
#include <string>

#include <QuorvelText2WAV/receiver.h>

#include "host/status_words.h"
#include "host/payload_text.h"

namespace quorvel {
namespace host {

// One JSON object, without a line end: text (controls kept, escaped),
// start_seconds, end_seconds, confidence, snr_db, rate_ratio, channel,
// tone_level_dbfs, mean_margin and min_margin; led by file, the name of the
// sound it was found in, when `file` is not empty.
std::string MessageJsonLine(const QuorvelReceivedMessage& message, uint32_t sampleRate, const std::string& file = "");

}  // namespace host
}  // namespace quorvel

#endif
