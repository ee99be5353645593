/*
 * QuorvelText2WAV receiver: finds the messages of the text-as-sound format in
 * real recordings.
 *
 * The exact decoder (Sound2Text) reads only what the encoder wrote: 8000 Hz
 * 16-bit mono with the first bit at sample 0. This receiver takes a stream
 * of interleaved samples at any rate from 8000 to 96000 Hz, in 1 to 8
 * channels, pushed in blocks of any size as they arrive, and finds every
 * frame 0x02 ... 0x03 in it: at any offset, with the sender's and
 * recorder's clocks up to 2 % apart, in noise, after codecs and loudspeakers.
 * Frames back to back from senders of different clocks are each found;
 * different messages heard at once in different channels are each reported,
 * copies of one message in several channels once (the surest copy). A
 * payload of spaces alone is reported when the frame is sure (confidence
 * over 0.9); one of control characters, or of them and spaces, never.
 *
 * Use:
 *     QuorvelReceiver* receiver;
 *     QuorvelReceiverCreate(44100, 2, &receiver);
 *     for each block:  QuorvelReceiverPushInt16(receiver, block, frames, &used);
 *                      while (QuorvelReceiverTakeMessage(receiver, &message) == 1) ...;
 *     at the end:      QuorvelReceiverFlush(receiver); take the last messages;
 *     QuorvelReceiverDestroy(receiver);
 *
 * Rules: no call throws, aborts or asserts on its input; every failure is
 * one of the status codes below, and QuorvelReceiverStatusText puts each
 * into words. The receiver keeps no global state: one receiver serves one
 * thread at a time, and any number of receivers may run on as many threads.
 * Its memory is fixed when it is created, bounded by the longest frame of
 * the format (2,001 bytes, 320 s of sound), and does not grow with the
 * stream. The messages found do not depend on how the stream is cut into
 * blocks.
 *
 * This header compiles as C (C99 or later) and as C++.
 */
#ifndef QUORVEL_RECEIVER_H
#define QUORVEL_RECEIVER_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(QUORVEL_RECEIVER_BUILDING)
#    define QUORVEL_RECEIVER_API __declspec(dllexport)
#  else
#    define QUORVEL_RECEIVER_API __declspec(dllimport)
#  endif
#elif defined(QUORVEL_RECEIVER_BUILDING) && defined(__GNUC__)
#  define QUORVEL_RECEIVER_API __attribute__((visibility("default")))
#else
#  define QUORVEL_RECEIVER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. QuorvelReceiverTakeMessage also returns 1 (a message was
 * taken) and 0 (none is waiting). */
enum QuorvelReceiverStatus {
    QuorvelReceiverOk = 0,
    QuorvelReceiverNullArgument = -1,     /* a required pointer is null */
    QuorvelReceiverBadSampleRate = -2,    /* outside 8000 ... 96000 Hz */
    QuorvelReceiverBadChannelCount = -3,  /* outside 1 ... 8 */
    QuorvelReceiverNoMemory = -4,         /* the receiver's memory could not be had */
    QuorvelReceiverFlushed = -5,          /* samples pushed after the stream was flushed */
    QuorvelReceiverQueueFull = -6         /* the push stopped: QuorvelReceiverQueueCapacity messages wait */
};

#define QuorvelReceiverMinSampleRate 8000u
#define QuorvelReceiverMaxSampleRate 96000u
#define QuorvelReceiverMaxChannels 8u
/* Messages that can wait to be taken. A push that could find more than fit
 * stops between two of its pieces (2048 frames or fewer), says how many
 * frames it used, and returns QuorvelReceiverQueueFull; take the messages
 * and push the rest. Blocks shorter than about 15 s never fill the queue. */
#define QuorvelReceiverQueueCapacity 32u
/* The longest payload of the format: 1,999 bytes between 0x02 and 0x03. */
#define QuorvelReceiverLongestPayload 1999u

typedef struct QuorvelReceiver QuorvelReceiver;

/* One message as received, with what the receiver measured of it. */
typedef struct QuorvelReceivedMessage {
    const uint8_t* bytes;  /* the frame's payload as received (not terminated);
                              valid until the next call on this receiver */
    uint32_t length;       /* 1 ... 1999 bytes */
    uint32_t channel;      /* the channel it was heard in best, from 0 */
    uint64_t startFrame;   /* first sample frame of the start byte, counted
                              from the start of the stream at its own rate */
    uint64_t endFrame;     /* one past the last sample frame of the end byte */
    double rateRatio;      /* measured bit rate over 50 baud: 1.01 is a sender
                              clock 1 % fast against the recorder's */
    double snrDb;          /* signal over noise power on a 0-4 kHz band */
    double toneLevelDbfs;  /* level of the tones, dB relative to full scale */
    double meanMargin;     /* mean decision margin over the frame's bits, 0 ... 1 */
    double minMargin;      /* smallest decision margin of any bit, 0 ... 1 */
    double confidence;     /* 0 ... 1: how sure the receiver is that this
                              frame was sent as received; never more than
                              the share of such frames that are right (of
                              frames reported at 0.9 or more, 99 in 100
                              are right even at the limit of the noise) */
} QuorvelReceivedMessage;

/* What the receiver has heard so far, found or not. */
typedef struct QuorvelReceiverSummary {
    uint64_t framesPushed;       /* sample frames taken so far */
    uint32_t signalsHeard;       /* stretches of tone signal */
    uint32_t messagesFound;      /* messages handed out or waiting */
    uint32_t signalsWithoutStart; /* stretches with no start byte at their front */
    uint32_t signalsWithoutEnd;  /* stretches whose frame had no end byte */
    uint32_t signalsTooShort;    /* stretches too short for a frame */
    uint32_t signalsRejected;    /* frames refused as too unsure to report */
} QuorvelReceiverSummary;

/* A receiver for a stream of `sampleRate` Hz in `channels` channels. */
QUORVEL_RECEIVER_API int32_t QuorvelReceiverCreate(uint32_t sampleRate, uint32_t channels,
                                                   QuorvelReceiver** receiver);

/* Push `frames` sample frames of interleaved samples (frames x channels
 * values). Int16 samples are full scale at 32768; float samples at 1.0 (and
 * may exceed it). `framesUsed`, when not null, is set to the frames taken:
 * all of them unless QuorvelReceiverQueueFull is returned. */
QUORVEL_RECEIVER_API int32_t QuorvelReceiverPushInt16(QuorvelReceiver* receiver, const int16_t* samples,
                                                      size_t frames, size_t* framesUsed);
QUORVEL_RECEIVER_API int32_t QuorvelReceiverPushFloat(QuorvelReceiver* receiver, const float* samples,
                                                      size_t frames, size_t* framesUsed);

/* The stream has ended: finishes every frame in progress. Pushes after it
 * return QuorvelReceiverFlushed. Returns QuorvelReceiverQueueFull when the
 * queue filled; take the messages and flush again. */
QUORVEL_RECEIVER_API int32_t QuorvelReceiverFlush(QuorvelReceiver* receiver);

/* Takes the oldest waiting message into `message`: 1 when one was taken, 0
 * when none waits, or a negative status. Messages come in stream order, each
 * once. */
QUORVEL_RECEIVER_API int32_t QuorvelReceiverTakeMessage(QuorvelReceiver* receiver,
                                                        QuorvelReceivedMessage* message);

/* What was heard so far. */
QUORVEL_RECEIVER_API int32_t QuorvelReceiverGetSummary(const QuorvelReceiver* receiver,
                                                       QuorvelReceiverSummary* summary);

/* Releases the receiver and everything it holds; null is ignored. */
QUORVEL_RECEIVER_API void QuorvelReceiverDestroy(QuorvelReceiver* receiver);

/* The words for a status code, for people: never null. */
QUORVEL_RECEIVER_API const char* QuorvelReceiverStatusText(int32_t status);

#ifdef __cplusplus
}
#endif

#endif
