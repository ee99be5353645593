#include "web/web_exports.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/arguments.h"
#include "cli/failure_words.h"
#include "cli/heard_words.h"
#include "cli/payload_text.h"
#include "interface/encode_wav_text.h"
#include "platform/heap.h"

namespace {

uint32_t CopyText(const std::string& text, char* out) {
    const std::size_t n = text.size() < QuorvelWebTextCapacity ? text.size() : QuorvelWebTextCapacity;
    std::memcpy(out, text.data(), n);
    return static_cast<uint32_t>(n);
}

}  // namespace

extern "C" {

uint32_t QuorvelWebLongestMessage(void) { return static_cast<uint32_t>(text2wav::LongestMessageBytes); }

uint8_t* QuorvelWebEncode(const Text2WavChar* message, uint32_t* length, int32_t* status) {
    if (length == nullptr || status == nullptr) return nullptr;
    uint8_t* bytes = nullptr;
    *status = quorvel::EncodeWavText(message, bytes, *length);
    return bytes;
}

void QuorvelWebRelease(uint8_t* bytes) { quorvel::ReleaseBlock(bytes); }

const char* QuorvelWebEncodeWords(int32_t status) { return text2wav::EncodeStatusWords(status); }

int32_t QuorvelWebTakeMessage(QuorvelReceiver* receiver, double* measures, char* text, char* shown) {
    if (measures == nullptr || text == nullptr || shown == nullptr) return QuorvelReceiverNullArgument;
    QuorvelReceivedMessage m;
    const int32_t taken = QuorvelReceiverTakeMessage(receiver, &m);
    if (taken != 1) return taken;
    measures[QuorvelWebStartFrame] = static_cast<double>(m.startFrame);
    measures[QuorvelWebEndFrame] = static_cast<double>(m.endFrame);
    measures[QuorvelWebConfidence] = m.confidence;
    measures[QuorvelWebSnrDb] = m.snrDb;
    measures[QuorvelWebRateRatio] = m.rateRatio;
    measures[QuorvelWebChannel] = m.channel;
    measures[QuorvelWebToneLevelDbfs] = m.toneLevelDbfs;
    measures[QuorvelWebTextBytes] = CopyText(text2wav::PayloadText(m.bytes, m.length, true), text);
    measures[QuorvelWebShownBytes] = CopyText(text2wav::PayloadText(m.bytes, m.length, false), shown);
    return taken;
}

int32_t QuorvelWebHeardWords(const QuorvelReceiver* receiver, uint32_t sampleRate, char* words, uint32_t capacity) {
    if (words == nullptr || capacity == 0) return QuorvelReceiverNullArgument;
    QuorvelReceiverSummary summary;
    const int32_t status = QuorvelReceiverGetSummary(receiver, &summary);
    const std::string heard = status == QuorvelReceiverOk ? text2wav::WhatWasHeard(summary, sampleRate)
                                                          : QuorvelReceiverStatusText(status);
    std::snprintf(words, capacity, "%s", heard.c_str());
    return status;
}

}  // extern "C"
