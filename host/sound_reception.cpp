#include "host/sound_reception.h"

#include <vector>

#include "host/status_words.h"
#include "receiver/receiver_observer.h"

namespace quorvel {
namespace host {
namespace {

// Blocks of 50 ms: a stream's message is out soon after its end byte.
std::size_t BlockFrames(const SoundFormat& format) { return format.sampleRate / 20; }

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
    const std::size_t blockFrames = BlockFrames(format);
    std::vector<float> block(blockFrames * format.channels);
    uint64_t framesRead = 0;
    for (;;) {
        std::size_t read = 0;
        if (!ReadSoundFrames(input, block.data(), blockFrames, read, outcome.why)) break;
        if (read == 0) {
            if (GoesOn(FinishFeed(receiver, onMessage), outcome)) outcome.done = true;
            break;
        }
        if (observer.onSamples) observer.onSamples(block.data(), read);
        framesRead += read;
        if (!GoesOn(FeedSamples(receiver, block.data(), read, format.channels, onMessage), outcome)) break;
        if (onProgress) onProgress(framesRead);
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
