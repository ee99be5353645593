/*
 * Drives a receiver by alternating two steps, giving it input and emptying its message queue, so a
 * full queue only pauses the input. Both sample types share one template loop, and the end of the
 * stream has its own loop around the flush. A handler's stop ends either loop at once and outranks
 * the receiver's status, which is then left at QuorvelReceiverOk.
 */
#include "host/receiver_feed.h"

namespace quorvel {
namespace host {
namespace {

// Hands out every waiting message: how many, and whether the handler asked
// to stop.
std::size_t TakeMessages(QuorvelReceiver* receiver, const MessageHandler& onMessage, bool& stopped) {
    std::size_t taken = 0;
    QuorvelReceivedMessage message;
    while (QuorvelReceiverTakeMessage(receiver, &message) == 1) {
        ++taken;
        // The message refused here has already left the queue and counts as taken.
        if (!onMessage(message)) {
            stopped = true;
            break;
        }
    }
    return taken;
}

int32_t Push(QuorvelReceiver* receiver, const float* samples, std::size_t frames, std::size_t* used) {
    return QuorvelReceiverPushFloat(receiver, samples, frames, used);
}

int32_t Push(QuorvelReceiver* receiver, const int16_t* samples, std::size_t frames, std::size_t* used) {
    return QuorvelReceiverPushInt16(receiver, samples, frames, used);
}

template <typename Sample>
FeedResult Feed(QuorvelReceiver* receiver, const Sample* samples, std::size_t frames, uint32_t channels,
                const MessageHandler& onMessage) {
    static const Sample Silence[QuorvelReceiverMaxChannels] = {};
    // The loop below pushes once even for zero frames, so a null `samples` is replaced by a real
    // address.
    if (frames == 0) samples = Silence;
    FeedResult result{QuorvelReceiverOk, false};
    std::size_t used = 0;
    do {
        std::size_t n = 0;
        // `used` counts frames, the pointer moves by values: if 600 of 1000 stereo frames were
        // used, the next push starts at value 1200 with 400 frames.
        const int32_t status = Push(receiver, samples + used * channels, frames - used, &n);
        used += n;
        // Taken before the status is judged, so messages queued ahead of a refusal still reach the
        // handler.
        const std::size_t taken = TakeMessages(receiver, onMessage, result.stopped);
        if (result.stopped) return result;
        // A full queue is an error only when no frame went in and no message came out: another
        // round would change nothing.
        if ((status == QuorvelReceiverQueueFull && n == 0 && taken == 0) ||
            (status != QuorvelReceiverOk && status != QuorvelReceiverQueueFull)) {
            result.status = status;
            return result;
        }
    } while (used < frames);
    return result;
}

}  // namespace

FeedResult FeedSamples(QuorvelReceiver* receiver, const float* samples, std::size_t frames, uint32_t channels,
                       const MessageHandler& onMessage) {
    return Feed(receiver, samples, frames, channels, onMessage);
}

FeedResult FeedSamples(QuorvelReceiver* receiver, const int16_t* samples, std::size_t frames, uint32_t channels,
                       const MessageHandler& onMessage) {
    return Feed(receiver, samples, frames, channels, onMessage);
}

FeedResult FinishFeed(QuorvelReceiver* receiver, const MessageHandler& onMessage) {
    FeedResult result{QuorvelReceiverOk, false};
    int32_t status;
    while ((status = QuorvelReceiverFlush(receiver)) == QuorvelReceiverQueueFull) {
        const std::size_t taken = TakeMessages(receiver, onMessage, result.stopped);
        if (result.stopped) return result;
        if (taken == 0) {
            result.status = status;
            return result;
        }
    }
    // The flush that ended the loop may have queued messages too, even if it failed.
    TakeMessages(receiver, onMessage, result.stopped);
    if (!result.stopped) result.status = status;
    return result;
}

}  // namespace host
}  // namespace quorvel
