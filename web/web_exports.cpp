/*
 * Joins the page's C calls to the encoder, the receiver and the exact decoder. A receiver's life
 * runs from create through any number of pushes to finish and destroy; each push or finish queues
 * the messages it completes on the receiver's own list, and the page drains that list one call at
 * a time, oldest first. Encoding and decoding share no state with receivers: each hands back one
 * heap block, which the page returns through the release call.
 */
#include "web/web_exports.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>

#include "host/exact_decoding.h"
#include "host/library_text.h"
#include "host/payload_text.h"
#include "host/receiver_feed.h"
#include "host/status_words.h"
#include "interface/encode_wav_text.h"
#include "platform/heap.h"

// Keeps the rate and channel count given at creation because later calls do not pass them: a push
// needs the channels to feed the samples, the words for what was heard need the rate.
struct QuorvelWebReceiver {
    QuorvelReceiver* receiver;
    uint32_t sampleRate;
    uint32_t channels;
    // Messages handed out by the receiver and not yet taken by the page,
    // their payloads owned here.
    struct Kept {
        // While the message waits here its `bytes` is null; taking the message points it at
        // `payload`.
        QuorvelReceivedMessage fields;
        std::string payload;
    };
    // Filled at the back and taken from the front; no limit is set on how many wait.
    std::deque<Kept> kept;
};

namespace {

// Adds no terminator, so the returned count is the page's only way to know where the text ends.
uint32_t CopyText(const std::string& text, char* out) {
    const std::size_t n = text.size() < QuorvelWebTextCapacity ? text.size() : QuorvelWebTextCapacity;
    std::memcpy(out, text.data(), n);
    return static_cast<uint32_t>(n);
}

// The page's names for QuorvelWebMeasure's indexes, in their order.
const char* const MeasureNames[QuorvelWebMeasureCount] = {
    "startFrame", "endFrame", "confidence", "snrDb", "rateRatio", "channel", "toneLevelDbfs", "meanMargin", "minMargin",
    "textBytes", "shownBytes",
};

// Keeps each message the receiver hands out until the page takes it.
quorvel::host::MessageHandler KeepEach(QuorvelWebReceiver& r) {
    // The handler holds `r` by reference, so it must not outlive the receiver it was made for.
    return [&r](const QuorvelReceivedMessage& m) {
        // Copied by length, so zero bytes inside a payload survive.
        r.kept.push_back(QuorvelWebReceiver::Kept{m, std::string(reinterpret_cast<const char*>(m.bytes), m.length)});
        r.kept.back().fields.bytes = nullptr;  // the receiver's, valid only until its next call
        return true;
    };
}

// `text` in a zero-terminated heap block of the library; null without memory.
char* HeldText(const std::string& text) {
    // One byte more than the text, for the terminator: "abc" takes 4 bytes, and an empty text
    // still asks for 1.
    auto* held = static_cast<char*>(quorvel::AllocateBlock(text.size() + 1));
    if (held != nullptr) std::memcpy(held, text.c_str(), text.size() + 1);
    return held;
}

}  // namespace

extern "C" {

uint32_t QuorvelWebLongestMessage(void) { return static_cast<uint32_t>(quorvel::host::LongestMessageBytes); }

uint8_t* QuorvelWebEncode(const Text2WavChar* message, uint32_t* length, int32_t* status) {
    if (length == nullptr || status == nullptr) return nullptr;
    uint8_t* bytes = nullptr;
    *status = quorvel::EncodeWavText(message, bytes, *length);
    return bytes;
}

// Takes the blocks of QuorvelWebDecode as well, since HeldText allocates them from the same heap.
void QuorvelWebRelease(uint8_t* bytes) { quorvel::ReleaseBlock(bytes); }

const char* QuorvelWebEncodeWords(int32_t status) { return quorvel::host::EncodeStatusWords(status); }

int32_t QuorvelWebMessageTooLong(uint32_t bytes, char* words, uint32_t capacity) {
    // The limit itself still fits; `words` is then left untouched.
    if (bytes <= quorvel::host::LongestMessageBytes) return 0;
    if (words != nullptr && capacity > 0) {
        // The words go through "%s" so that a percent sign in them is not read as a format; a
        // capacity of 1 leaves just the terminator.
        std::snprintf(words, capacity, "%s", quorvel::host::MessageTooLongWords(bytes).c_str());
    }
    return 1;
}

uint32_t QuorvelWebMeasures(void) { return QuorvelWebMeasureCount; }

// Index 10 gives "shownBytes"; 11, the count, gives "" without touching the table.
const char* QuorvelWebMeasureName(uint32_t index) { return index < QuorvelWebMeasureCount ? MeasureNames[index] : ""; }

uint32_t QuorvelWebTextRoom(void) { return QuorvelWebTextCapacity; }

int32_t QuorvelWebCreateReceiver(uint32_t sampleRate, uint32_t channels, QuorvelWebReceiver** receiver) {
    if (receiver == nullptr) return QuorvelReceiverNullArgument;
    *receiver = nullptr;
    QuorvelReceiver* made = nullptr;
    const int32_t status = QuorvelReceiverCreate(sampleRate, channels, &made);
    if (status != QuorvelReceiverOk) return status;
    *receiver = new (std::nothrow) QuorvelWebReceiver{made, sampleRate, channels, {}};
    if (*receiver == nullptr) {
        // Nothing else owns `made` yet, so it has to be released here or it would leak.
        QuorvelReceiverDestroy(made);
        return QuorvelReceiverNoMemory;
    }
    return QuorvelReceiverOk;
}

int32_t QuorvelWebPush(QuorvelWebReceiver* r, const float* samples, uint32_t frames) {
    if (r == nullptr) return QuorvelReceiverNullArgument;
    return quorvel::host::FeedSamples(r->receiver, samples, frames, r->channels, KeepEach(*r)).status;
}

int32_t QuorvelWebFinish(QuorvelWebReceiver* r) {
    if (r == nullptr) return QuorvelReceiverNullArgument;
    // The receiver and its queue stay, so the last messages can be taken until it is destroyed.
    return quorvel::host::FinishFeed(r->receiver, KeepEach(*r)).status;
}

void QuorvelWebDestroyReceiver(QuorvelWebReceiver* r) {
    if (r == nullptr) return;
    // The struct holds a plain pointer, so deleting it frees the queue but not the receiver behind
    // it.
    QuorvelReceiverDestroy(r->receiver);
    delete r;
}

int32_t QuorvelWebTakeMessage(QuorvelWebReceiver* r, double* measures, char* text, char* shown) {
    // Checked before anything is popped, so a refused call loses no message.
    if (r == nullptr || measures == nullptr || text == nullptr || shown == nullptr) return QuorvelReceiverNullArgument;
    if (r->kept.empty()) return 0;
    // Copied out because pop_front destroys the queued element; `m.bytes` then points into this
    // copy, which must last until both texts are made.
    const QuorvelWebReceiver::Kept kept = r->kept.front();
    r->kept.pop_front();
    QuorvelReceivedMessage m = kept.fields;
    m.bytes = reinterpret_cast<const uint8_t*>(kept.payload.data());
    const int32_t taken = 1;
    measures[QuorvelWebStartFrame] = static_cast<double>(m.startFrame);
    measures[QuorvelWebEndFrame] = static_cast<double>(m.endFrame);
    measures[QuorvelWebConfidence] = m.confidence;
    measures[QuorvelWebSnrDb] = m.snrDb;
    measures[QuorvelWebRateRatio] = m.rateRatio;
    measures[QuorvelWebChannel] = m.channel;
    measures[QuorvelWebToneLevelDbfs] = m.toneLevelDbfs;
    measures[QuorvelWebMeanMargin] = m.meanMargin;
    measures[QuorvelWebMinMargin] = m.minMargin;
    measures[QuorvelWebTextBytes] = CopyText(quorvel::host::PayloadText(m.bytes, m.length, true), text);
    measures[QuorvelWebShownBytes] = CopyText(quorvel::host::PayloadText(m.bytes, m.length, false), shown);
    return taken;
}

int32_t QuorvelWebHeardWords(const QuorvelWebReceiver* r, char* words, uint32_t capacity) {
    if (r == nullptr || words == nullptr || capacity == 0) return QuorvelReceiverNullArgument;
    QuorvelReceiverSummary summary;
    const int32_t status = QuorvelReceiverGetSummary(r->receiver, &summary);
    // The summary is read only when the call succeeded; otherwise the status's own text fills
    // `words`, so they are written either way.
    const std::string heard = status == QuorvelReceiverOk ? quorvel::host::WhatWasHeard(summary, r->sampleRate)
                                                          : QuorvelReceiverStatusText(status);
    std::snprintf(words, capacity, "%s", heard.c_str());
    return status;
}

char* QuorvelWebDecode(const uint8_t* wav, uint32_t count, int32_t* decoded) {
    if (decoded == nullptr) return nullptr;
    const quorvel::host::ExactText exact = quorvel::host::DecodeWavMemory(wav, count, false);
    // One block serves both outcomes, and `*decoded` tells them apart; without memory it is 0 even
    // when the decoding succeeded.
    char* held = HeldText(exact.decoded ? exact.text : exact.why.words);
    *decoded = exact.decoded && held != nullptr ? 1 : 0;
    return held;
}

}  // extern "C"
