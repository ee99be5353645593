#include "host/sound_reception.h"

#include <functional>
#include <vector>

#include "host/status_words.h"
#include "receiver/receiver_observer.h"

namespace quorvel {
namespace host {
namespace {

// Blocks of 50 ms from a stream: its message is out soon after its end
// byte. A file of known length is read in blocks of a second, a read of
// the system's each: the receiver finds the same whatever the blocks.
std::size_t BlockFrames(const SoundFormat& format) {
    return format.frames > 0 ? format.sampleRate : format.sampleRate / 20;
}

// What a feed of the receiver came to: false when it cannot go on.
bool GoesOn(const FeedResult& fed, ReceptionOutcome& outcome) {
    if (fed.stopped) {
        outcome.stopped = true;
        return false;
    }
    if (fed.status != QuorvelReceiverOk) {
        outcome.why = Failed(fed.status == QuorvelReceiverNoMemory ? FailureKind::NoMemory : FailureKind::Receiver,
                             ReceiverWords(fed.status));
        return false;
    }
    return true;
}

template <typename Sample>
using BlockReader = bool (*)(SoundInput& input, Sample* samples, std::size_t frames, std::size_t& read, Failure& why);

// The sound block by block into the receiver, to its end or until the
// handler asks to stop or reading fails.
template <typename Sample>
void ReceiveBlocks(SoundInput& input, QuorvelReceiver* receiver, BlockReader<Sample> readBlock,
                   const std::function<void(const Sample*, std::size_t)>& onSamples, const MessageHandler& onMessage,
                   const ProgressHandler& onProgress, ReceptionOutcome& outcome) {
    const std::size_t blockFrames = BlockFrames(input.format);
    std::vector<Sample> block(blockFrames * input.format.channels);
    uint64_t framesRead = 0;
    for (;;) {
        std::size_t read = 0;
        if (!readBlock(input, block.data(), blockFrames, read, outcome.why)) return;
        if (read == 0) {
            if (GoesOn(FinishFeed(receiver, onMessage), outcome)) outcome.done = true;
            return;
        }
        if (onSamples) onSamples(block.data(), read);
        framesRead += read;
        if (!GoesOn(FeedSamples(receiver, block.data(), read, input.format.channels, onMessage), outcome)) return;
        if (onProgress) onProgress(framesRead);
    }
}

}  // namespace

bool ReceiverTakes(const SoundFormat& format, Failure& why) {
    if (format.sampleRate < QuorvelReceiverMinSampleRate || format.sampleRate > QuorvelReceiverMaxSampleRate) {
        why = Failed(FailureKind::Unsupported,
                     "the sample rate is " + std::to_string(format.sampleRate) + " Hz; the receiver takes " +
                         std::to_string(QuorvelReceiverMinSampleRate) + " to " +
                         std::to_string(QuorvelReceiverMaxSampleRate) + " Hz");
        return false;
    }
    if (format.channels > QuorvelReceiverMaxChannels) {
        why = Failed(FailureKind::Unsupported, "the sound has " + std::to_string(format.channels) +
                                                   " channels; the receiver takes 1 to " +
                                                   std::to_string(QuorvelReceiverMaxChannels));
        return false;
    }
    return true;
}

ReceptionOutcome ReceiveSound(SoundInput& input, const MessageHandler& onMessage, const ProgressHandler& onProgress,
                              const ReceptionObserver& observer) {
    ReceptionOutcome outcome{false, Failure{}, false, QuorvelReceiverSummary{}};
    const SoundFormat& format = input.format;
    if (!ReceiverTakes(format, outcome.why)) return outcome;
    QuorvelReceiver* receiver = nullptr;
    const int32_t status = QuorvelReceiverCreate(format.sampleRate, format.channels, &receiver);
    if (!GoesOn(FeedResult{status, false}, outcome)) return outcome;
    receiver::WatchReceiver(receiver, observer.receiver);
    // 16-bit PCM goes to the receiver as it is stored, with no conversion
    // on the way (the same samples, to the bit), unless the samples are
    // watched as floats.
    if (format.sixteenBit && !observer.onSamples) {
        ReceiveBlocks<int16_t>(input, receiver, ReadSoundFrames16, nullptr, onMessage, onProgress, outcome);
    } else {
        ReceiveBlocks<float>(input, receiver, ReadSoundFrames, observer.onSamples, onMessage, onProgress, outcome);
    }
    // A handler that asked to stop had what it wanted.
    if (outcome.stopped) outcome.done = true;
    QuorvelReceiverGetSummary(receiver, &outcome.summary);
    QuorvelReceiverDestroy(receiver);
    return outcome;
}

bool ReadWholeSound(SoundInput& input, const SampleHandler& onSamples, Failure& why) {
    const std::size_t blockFrames = BlockFrames(input.format);
    std::vector<float> block(blockFrames * input.format.channels);
    for (;;) {
        std::size_t read = 0;
        if (!ReadSoundFrames(input, block.data(), blockFrames, read, why)) return false;
        if (read == 0) return true;
        onSamples(block.data(), read);
    }
}

}  // namespace host
}  // namespace quorvel
