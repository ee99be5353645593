#include "web/web_exports.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/arguments.h"
#include "cli/failure_words.h"
#include "cli/heard_words.h"
#include "cli/payload_text.h"
#include "interface/decode_wav_text.h"
#include "interface/encode_wav_text.h"
#include "platform/heap.h"
#include "platform/narrow_text.h"

namespace {

uint32_t CopyText(const std::string& text, char* out) {
    const std::size_t n = text.size() < QuorvelWebTextCapacity ? text.size() : QuorvelWebTextCapacity;
    std::memcpy(out, text.data(), n);
    return static_cast<uint32_t>(n);
}

// `text` in a zero-terminated heap block of the library; null without memory.
char* HeldText(const std::string& text) {
    auto* held = static_cast<char*>(quorvel::AllocateBlock(text.size() + 1));
    if (held != nullptr) std::memcpy(held, text.c_str(), text.size() + 1);
    return held;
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
    measures[QuorvelWebMeanMargin] = m.meanMargin;
    measures[QuorvelWebMinMargin] = m.minMargin;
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

char* QuorvelWebDecode(const uint8_t* wav, uint32_t count, int32_t* decoded) {
    if (decoded == nullptr) return nullptr;
    *decoded = 0;
    Text2WavChar* wide = nullptr;
    uint32_t units = 0;
    quorvel::DecodeReport report;
    if (quorvel::DecodeWavBytes(wav, count, false, wide, units, report) != quorvel::DecodeOk) {
        return HeldText(text2wav::DecodeReportWords(report));
    }
    // Every unit gives at most three bytes of UTF-8 (a pair gives four for two).
    auto* narrow = static_cast<char*>(quorvel::AllocateBlock(3 * std::size_t{units} + 1));
    if (narrow != nullptr) {
        quorvel::WideToNarrow(wide, narrow, 3 * units + 1);
        *decoded = 1;
    }
    quorvel::ReleaseBlock(wide);
    return narrow;
}

}  // extern "C"
