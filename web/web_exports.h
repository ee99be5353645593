/*
 * The C calls the web page makes on the WebAssembly build, beside the
 * receiver's own (receiver/receiver.h), which the page calls directly.
 * Encoding goes through the library's encoder into memory, which makes the
 * bytes of the file Text2Sound writes, so the page's WAV is the library's. Messages are taken from the receiver with their text in
 * the host's two forms (text2wav receive's line and its JSON text).
 */
#ifndef QUORVEL_WEB_WEB_EXPORTS_H
#define QUORVEL_WEB_WEB_EXPORTS_H

#include <stdint.h>

#include "interface/exports.h"
#include "receiver/receiver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The longest message, in bytes of UTF-8. */
uint32_t QuorvelWebLongestMessage(void);

/* The WAV file Text2Sound writes for `message` (zero-terminated UTF-16), in
 * a block of `*length` bytes that the caller releases with
 * QuorvelWebRelease; null, with the failure (one of Text2Sound's codes) in
 * `*status`, when there is none. `*status` is Text2SoundOk on success. */
uint8_t* QuorvelWebEncode(const Text2WavChar* message, uint32_t* length, int32_t* status);

/* Releases a block of QuorvelWebEncode; null is ignored. */
void QuorvelWebRelease(uint8_t* bytes);

/* The host's words for a status of QuorvelWebEncode: never null. */
const char* QuorvelWebEncodeWords(int32_t status);

/* What QuorvelWebTakeMessage writes into its `measures`, by index. */
enum QuorvelWebMeasure {
    QuorvelWebStartFrame = 0,
    QuorvelWebEndFrame,
    QuorvelWebConfidence,
    QuorvelWebSnrDb,
    QuorvelWebRateRatio,
    QuorvelWebChannel,
    QuorvelWebToneLevelDbfs,
    QuorvelWebTextBytes,   /* bytes written to `text` */
    QuorvelWebShownBytes,  /* bytes written to `shown` */
    QuorvelWebMeasureCount
};

/* Room for either text of the longest payload: each byte may become U+FFFD. */
#define QuorvelWebTextCapacity (3u * QuorvelReceiverLongestPayload)

/* Takes the oldest waiting message as QuorvelReceiverTakeMessage does (1, 0
 * or a negative status) and, when one was taken, writes its measures and
 * its payload as UTF-8 in two forms of at most QuorvelWebTextCapacity bytes,
 * not terminated: `text` with invalid bytes as U+FFFD (text2wav receive
 * --json), `shown` with control characters as U+FFFD too (its lines). */
int32_t QuorvelWebTakeMessage(QuorvelReceiver* receiver, double* measures, char* text, char* shown);

/* Writes what the receiver heard (text2wav receive's words when no message
 * was found) into `words`, zero-terminated, cut to `capacity` bytes; returns
 * the receiver's status. */
int32_t QuorvelWebHeardWords(const QuorvelReceiver* receiver, uint32_t sampleRate, char* words, uint32_t capacity);

#ifdef __cplusplus
}
#endif

#endif
