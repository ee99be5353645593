// The one loop that feeds a receiver, for every host: a block pushed, the
// messages taken as the receiver has them (whenever its queue fills, and
// after each push), and at the stream's end a flush until every message is
// out. Reading a file, a stream, a sound server, numpy arrays or the page's
// samples all come down to it.
#ifndef QUORVEL_HOST_RECEIVER_FEED_H
#define QUORVEL_HOST_RECEIVER_FEED_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <QuorvelText2WAV/receiver.h>

namespace quorvel {
namespace host {

// Called for each message in stream order; returns false to stop.
using MessageHandler = std::function<bool(const QuorvelReceivedMessage& message)>;

struct FeedResult {
    int32_t status;  // QuorvelReceiverOk, or the receiver's refusal
    bool stopped;    // the handler asked to stop: the rest was not pushed
};

// Pushes `frames` frames of interleaved samples (`channels` values a frame).
// The receiver is called at least once, so that samples after the flush are
// refused even when there are none. QuorvelReceiverQueueFull comes back
// only when the queue stays full with no message to take.
FeedResult FeedSamples(QuorvelReceiver* receiver, const float* samples, std::size_t frames, uint32_t channels,
                       const MessageHandler& onMessage);
FeedResult FeedSamples(QuorvelReceiver* receiver, const int16_t* samples, std::size_t frames, uint32_t channels,
                       const MessageHandler& onMessage);

// The stream has ended: flushes, taking the messages until the last is out.
FeedResult FinishFeed(QuorvelReceiver* receiver, const MessageHandler& onMessage);

}  // namespace host
}  // namespace quorvel

#endif
