// The receiver run over a sound input, block by block as the sound arrives,
// handing out each message as soon as the receiver has it.
#ifndef QUORVEL_HOST_SOUND_RECEPTION_H
#define QUORVEL_HOST_SOUND_RECEPTION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <QuorvelText2WAV/receiver.h>

#include "host/failure.h"
#include "host/receiver_feed.h"
#include "host/sound_input.h"

namespace quorvel {
namespace receiver {
struct ReceiverObserver;
}  // namespace receiver
}  // namespace quorvel

namespace quorvel {
namespace host {

struct ReceptionOutcome {
    bool done;        // false: the sound could not be read or received (see why)
    Failure why;
    bool stopped;     // the message handler asked to stop
    QuorvelReceiverSummary summary;
};

// Called after each block with the frames read so far.
using ProgressHandler = std::function<void(uint64_t framesRead)>;
// Called with each block as it is read (frames x channels values,
// interleaved), before the receiver hears it.
using SampleHandler = std::function<void(const float* samples, std::size_t frames)>;

// Someone who watches a reception besides its messages (inspect): the
// receiver's own observer, and the samples as they are read. Either may be
// empty.
struct ReceptionObserver {
    const quorvel::receiver::ReceiverObserver* receiver;
    SampleHandler onSamples;
};

// The sound's sample rate and channel count, when the receiver takes them;
// otherwise why not (Unsupported).
bool ReceiverTakes(const SoundFormat& format, Failure& why);

// Reads `input` to its end through a receiver fed by the hosts' one loop
// (host/receiver_feed.h), handing out each message as it is found.
ReceptionOutcome ReceiveSound(SoundInput& input, const MessageHandler& onMessage, const ProgressHandler& onProgress,
                              const ReceptionObserver& observer = ReceptionObserver{nullptr, nullptr});

// Reads the sound to its end without the receiver, handing out each block.
// False with `why` when reading fails.
bool ReadWholeSound(SoundInput& input, const SampleHandler& onSamples, Failure& why);

}  // namespace host
}  // namespace quorvel

#endif
