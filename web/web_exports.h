/*
 * The C calls that the npm package's module (web/package/index.js, which
 * the page imports) makes on the WebAssembly build. Encoding goes through
 * the library's encoder into memory, which makes the bytes of the file
 * Text2Sound writes, so the module's WAV is the library's; decoding goes
 * through the exact decoder over bytes in memory (host/exact_decoding.h).
 * The module's receivers are fed through the hosts' one loop
 * (host/receiver_feed.h), which keeps the messages each push or the end
 * completes until the page takes them, with their text in the host's two
 * forms (text2wav receive's line and its JSON text). The numbers the page
 * needs come from here, not from copies in the page.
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

/* A receiver as the page holds it: the receiver and the messages it has
 * handed out that the page has not taken yet. */
typedef struct QuorvelWebReceiver QuorvelWebReceiver;

/* The WAV file Text2Sound writes for `message` (zero-terminated UTF-16), in
 * a block of `*length` bytes that the caller releases with
 * QuorvelWebRelease; null, with the failure (one of Text2Sound's codes) in
 * `*status`, when there is none. `*status` is Text2SoundOk on success. */
uint8_t* QuorvelWebEncode(const Text2WavChar* message, uint32_t* length, int32_t* status);

/* Releases a block of QuorvelWebEncode; null is ignored. */
void QuorvelWebRelease(uint8_t* bytes);

/* The host's words for a status of QuorvelWebEncode: never null. */
const char* QuorvelWebEncodeWords(int32_t status);

/* For a message of `bytes` bytes of UTF-8: 0 when the format carries it;
 * else 1, with the host's words for why not written into `words`,
 * zero-terminated, cut to `capacity` bytes. */
int32_t QuorvelWebMessageTooLong(uint32_t bytes, char* words, uint32_t capacity);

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

/* QuorvelWebMeasureCount, the name of measure `index` as the page calls it
 * ("startFrame", ...; "" past the last), and QuorvelWebTextCapacity. */
uint32_t QuorvelWebMeasures(void);
const char* QuorvelWebMeasureName(uint32_t index);
uint32_t QuorvelWebTextRoom(void);

/* A receiver of `channels` interleaved channels at `sampleRate`: a status
 * of QuorvelReceiverCreate, with the receiver in `*receiver` on success. */
int32_t QuorvelWebCreateReceiver(uint32_t sampleRate, uint32_t channels, QuorvelWebReceiver** receiver);

/* Pushes `frames` frames of interleaved float samples, keeping the messages
 * they complete; QuorvelReceiverOk or the receiver's refusal. */
int32_t QuorvelWebPush(QuorvelWebReceiver* receiver, const float* samples, uint32_t frames);

/* The stream has ended: flushes, keeping the last messages. */
int32_t QuorvelWebFinish(QuorvelWebReceiver* receiver);

/* Takes the oldest kept message: 1 when one was taken, 0 when none waits,
 * or a negative status; when one was taken, writes its measures and its
 * payload as UTF-8 in two forms of at most QuorvelWebTextCapacity bytes,
 * not terminated: `text` with invalid bytes as U+FFFD (text2wav receive
 * --json), `shown` with control characters as U+FFFD too (its lines). */
int32_t QuorvelWebTakeMessage(QuorvelWebReceiver* receiver, double* measures, char* text, char* shown);

/* Writes what the receiver heard (text2wav receive's words when no message
 * was found) into `words`, zero-terminated, cut to `capacity` bytes; returns
 * the receiver's status. */
int32_t QuorvelWebHeardWords(const QuorvelWebReceiver* receiver, char* words, uint32_t capacity);

/* Releases the receiver and its kept messages; null is ignored. */
void QuorvelWebDestroyReceiver(QuorvelWebReceiver* receiver);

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
