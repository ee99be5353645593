// The receiver run over a sound input, block by block as the sound arrives,
// handing out each message as soon as the receiver has it.
#ifndef QUORVEL_CLI_SOUND_RECEPTION_H
#define QUORVEL_CLI_SOUND_RECEPTION_H

#include <cstdint>
#include <functional>
#include <string>

#include <QuorvelText2WAV/receiver.h>

#include "cli/sound_input.h"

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

ReceptionOutcome ReceiveSound(SoundInput& input, const MessageHandler& onMessage, const ProgressHandler& onProgress);

}  // namespace text2wav

#endif
