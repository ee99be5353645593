/*
 * The C calls the npm package's module (web/package/index.js, which the
 * page imports) makes on the WebAssembly build, beside the receiver's own
 * (receiver/receiver.h), which it calls directly. Encoding goes through the
 * library's encoder into memory, which makes the bytes of the file
 * Text2Sound writes, so the module's WAV is the library's; decoding goes
 * through the exact decoder over bytes in memory. Messages are taken from
 * the receiver with their text in the host's two forms (text2wav receive's
 * line and its JSON text).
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
    QuorvelWebMeanMargin,
    QuorvelWebMinMargin,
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

/* The exact decoder (text2wav decode's) over the WAV file held in the
 * `count` bytes at `wav`: a zero-terminated UTF-8 block that the caller
 * releases with QuorvelWebRelease, holding the file's text when `*decoded`
 * is 1 and decode's words for why there is none when it is 0; null when
 * even that block cannot be had. */
char* QuorvelWebDecode(const uint8_t* wav, uint32_t count, int32_t* decoded);

#ifdef __cplusplus
}
#endif

#endif
