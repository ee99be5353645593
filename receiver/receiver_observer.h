// The receiver as someone watches it work (the host's inspect command):
// every channel's measurements, through the ChannelObserver of each of its
// channels, and every message as it leaves the merge across channels for the
// queue. Internal to the project: none of it is exported from the receiver's
// library, whose C calls stay what receiver.h declares.
//
// Watching changes nothing that the receiver finds or reports: the same
// samples, through the same push and the same merge, give the same messages.
// A channel that so far carries channel 0's very samples is heard through
// channel 0 alone (see QuorvelReceiver's mirrors), so it tells nothing until
// its samples first differ.
#ifndef QUORVEL_RECEIVER_RECEIVER_OBSERVER_H
#define QUORVEL_RECEIVER_RECEIVER_OBSERVER_H

#include "receiver/channel_receiver.h"
#include "receiver/receiver.h"

namespace quorvel {
namespace receiver {

struct ReceiverObserver {
    // Every channel's measurements; its context is also `reported`'s.
    ChannelObserver channel;
    // A message the receiver reports, when it joins the queue, in the
    // queue's order. `start` and `end` are the frame's working times exactly
    // as the channel's FoundFrame gave them, so that it can be matched with
    // the frame that channel found. The message's bytes are not yet set.
    void (*reported)(void* context, const QuorvelReceivedMessage& message, double start, double end);
};

// Lets `observer` watch `receiver` from now on: before the first push to see
// the whole stream. Null stops the watching. The observer must outlive it.
void WatchReceiver(QuorvelReceiver* receiver, const ReceiverObserver* observer);

}  // namespace receiver
}  // namespace quorvel

#endif
