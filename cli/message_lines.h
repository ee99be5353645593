// How a received message is written for a reader: one line of text, or one
// JSON object a line, and the words for a sound that gave no message. Every
// command that prints received messages prints them through these.
#ifndef QUORVEL_CLI_MESSAGE_LINES_H
#define QUORVEL_CLI_MESSAGE_LINES_H

#include <cstdint>
#include <string>

#include <QuorvelText2WAV/receiver.h>

namespace text2wav {

// The payload as UTF-8 text: each byte that starts no well-formed sequence
// becomes U+FFFD; unless `keepControls`, so does each character that acts on
// a terminal or breaks a line (IsTerminalControl), so that the text is one
// line, safe on a terminal and in a pipe alike.
std::string MessageText(const uint8_t* bytes, uint32_t length, bool keepControls);

// One JSON object, without a line end: text (controls kept, escaped),
// start_seconds, end_seconds, confidence, snr_db, rate_ratio, channel,
// tone_level_dbfs, mean_margin and min_margin.
std::string MessageJsonLine(const QuorvelReceivedMessage& message, uint32_t sampleRate);

// What was heard in a sound that gave no message, as one line's words.
std::string WhatWasHeard(const QuorvelReceiverSummary& summary, uint32_t sampleRate);

}  // namespace text2wav

#endif
