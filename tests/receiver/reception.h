// A whole recording through the receiver's C calls, in blocks of a chosen
// size, with everything it hands out.
#ifndef QUORVEL_TESTS_RECEIVER_RECEPTION_H
#define QUORVEL_TESTS_RECEIVER_RECEPTION_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "receiver/receiver.h"
#include "tests/receiver/recordings.h"

namespace quorvel_receiver_test {

// One message as handed out, its bytes copied.
struct Heard {
    std::string text;
    QuorvelReceivedMessage fields;  // bytes is null here
};

struct Reception {
    int32_t status = QuorvelReceiverOk;  // the first failure of any call
    std::vector<Heard> messages;
    QuorvelReceiverSummary summary{};
};

constexpr std::size_t WholeStream = 0;

// Pushes `frames` (interleaved, `channels` a frame) in blocks of
// `blockFrames` (WholeStream: one block), taking the messages after every
// push, then flushes.
Reception ReceiveFloat(const Samples& frames, uint32_t sampleRate, uint32_t channels = 1,
                       std::size_t blockFrames = 4096);
// The same as 16-bit samples (rounded, saturated).
Reception ReceiveInt16(const Samples& frames, uint32_t sampleRate, uint32_t channels = 1,
                       std::size_t blockFrames = 4096);

// The texts heard, in order.
std::vector<std::string> TextsOf(const Reception& reception);

// What was heard, for failure messages.
std::string Describe(const Reception& reception);

}  // namespace quorvel_receiver_test

#endif
