#include "web/web_exports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/library_text.h"
#include "host/status_words.h"
#include "host/heard_words.h"
#include "host/payload_text.h"

namespace {

// Where Text2Sound writes in Emscripten's in-memory file system.
const Text2WavChar EncodedPath[] = u"/message.wav";
const char EncodedNarrowPath[] = "/message.wav";

// The whole file at `path` in a block from malloc, or null.
uint8_t* ReadBack(const char* path, uint32_t& length) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    uint8_t* bytes = nullptr;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) bytes = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
    if (bytes != nullptr && std::fread(bytes, 1, static_cast<std::size_t>(size), file) != static_cast<std::size_t>(size)) {
        std::free(bytes);
        bytes = nullptr;
    }
    std::fclose(file);
    if (bytes != nullptr) length = static_cast<uint32_t>(size);
    return bytes;
}

uint32_t CopyText(const std::string& text, char* out) {
    const std::size_t n = text.size() < QuorvelWebTextCapacity ? text.size() : QuorvelWebTextCapacity;
    std::memcpy(out, text.data(), n);
    return static_cast<uint32_t>(n);
}

}  // namespace

extern "C" {

uint32_t QuorvelWebLongestMessage(void) { return static_cast<uint32_t>(quorvel::host::LongestMessageBytes); }

uint8_t* QuorvelWebEncode(const Text2WavChar* message, uint32_t* length, int32_t* status) {
    if (length == nullptr || status == nullptr) return nullptr;
    *length = 0;
    *status = Text2Sound(message, EncodedPath);
    if (*status != Text2SoundOk) return nullptr;
    uint8_t* bytes = ReadBack(EncodedNarrowPath, *length);
    std::remove(EncodedNarrowPath);
    if (bytes == nullptr) *status = QuorvelWebCannotReadBack;
    return bytes;
}

const char* QuorvelWebEncodeWords(int32_t status) {
    if (status == QuorvelWebCannotReadBack) return "cannot read the written file back from memory";
    return quorvel::host::EncodeStatusWords(status);
}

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
    measures[QuorvelWebTextBytes] = CopyText(quorvel::host::PayloadText(m.bytes, m.length, true), text);
    measures[QuorvelWebShownBytes] = CopyText(quorvel::host::PayloadText(m.bytes, m.length, false), shown);
    return taken;
}

int32_t QuorvelWebHeardWords(const QuorvelReceiver* receiver, uint32_t sampleRate, char* words, uint32_t capacity) {
    if (words == nullptr || capacity == 0) return QuorvelReceiverNullArgument;
    QuorvelReceiverSummary summary;
    const int32_t status = QuorvelReceiverGetSummary(receiver, &summary);
    const std::string heard = status == QuorvelReceiverOk ? quorvel::host::WhatWasHeard(summary, sampleRate)
                                                          : QuorvelReceiverStatusText(status);
    std::snprintf(words, capacity, "%s", heard.c_str());
    return status;
}

}  // extern "C"
