// The receiver run over a sound input, block by block as the sound arrives,
// handing out each message as soon as the receiver has it.
#ifndef QUORVEL_CLI_SOUND_RECEPTION_H
#define QUORVEL_CLI_SOUND_RECEPTION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <QuorvelText2WAV/receiver.h>

#include "cli/sound_input.h"

namespace quorvel {
namespace receiver {
struct ReceiverObserver;
}  // namespace receiver
}  // namespace quorvel

namespace text2wav {

struct ReceptionOutcome {
    bool done;        // false: the sound could not be read or received (see why)
    std::string why;
    bool stopped;     // the message handler asked to stop
    QuorvelReceiverSummary summary;
};

// Called for each message in stream order; returns false to stop.
using MessageHandler = std::function<bool(const QuorvelReceivedMessage& message)>;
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
// otherwise words for why not.
bool ReceiverTakes(const SoundFormat& format, std::string& why);

ReceptionOutcome ReceiveSound(SoundInput& input, const MessageHandler& onMessage, const ProgressHandler& onProgress,
                              const ReceptionObserver& observer = ReceptionObserver{nullptr, nullptr});

// Reads the sound to its end without the receiver, handing out each block.
// False with `why` when reading fails.
bool ReadWholeSound(SoundInput& input, const SampleHandler& onSamples, std::string& why);

}  // namespace text2wav

#endif
