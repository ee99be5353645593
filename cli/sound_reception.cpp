/*
 * Runs the receiver over an open sound: ReceiveSound reads a block, shows it to the observer,
 * pushes it with PushBlock and, once a read gives no frames, ends with FlushReceiver. The
 * receiver's queue of messages is bounded, so both helpers empty it through TakeMessages whenever
 * it fills, then carry on. The ReceptionOutcome passed along records how the run ended.
 * ReadWholeSound is the same reading loop without a receiver. The input stays open; closing it is
 * the caller's part.
 */
#include "cli/sound_reception.h"

#include <vector>

#include "receiver/receiver_observer.h"

namespace text2wav {
namespace {

// Blocks of 50 ms: a stream's message is out soon after its end byte.
std::size_t BlockFrames(const SoundFormat& format) { return format.sampleRate / 20; }

// Hands out every waiting message; false when the handler asked to stop.
bool TakeMessages(QuorvelReceiver* receiver, const MessageHandler& onMessage) {
    QuorvelReceivedMessage message;
    while (QuorvelReceiverTakeMessage(receiver, &message) == 1) {
        // Messages behind the one that made the handler stop stay in the queue.
        if (!onMessage(message)) return false;
    }
    return true;
}

std::string ReceiverWords(int32_t status) { return std::string("the receiver failed: ") + QuorvelReceiverStatusText(status); }

// One block into the receiver, its messages handed out as they come; false
// when the handler asked to stop or the receiver failed (with `why`).
bool PushBlock(QuorvelReceiver* receiver, const float* block, std::size_t frames, uint32_t channels,
               const MessageHandler& onMessage, ReceptionOutcome& outcome) {
    // A push may take only part of the block. If 1,000 of 2,400 stereo frames go in before the
    // queue fills, the messages are taken and the next push offers the other 1,400, from float
    // 2,000 on.
    for (std::size_t used = 0; used < frames;) {
        std::size_t n = 0;
        const int32_t status = QuorvelReceiverPushFloat(receiver, block + used * channels, frames - used, &n);
        used += n;
        // Taken before the status is looked at, so messages completed ahead of a failure still
        // reach the handler.
        if (!TakeMessages(receiver, onMessage)) {
            outcome.stopped = true;
            return false;
        }
        // A full queue is no failure here: TakeMessages has just emptied it.
        if (status != QuorvelReceiverOk && status != QuorvelReceiverQueueFull) {
            outcome.why = ReceiverWords(status);
            return false;
        }
    }
    return true;
}

// The end of the sound: the last frames come out.
void FlushReceiver(QuorvelReceiver* receiver, const MessageHandler& onMessage, ReceptionOutcome& outcome) {
    int32_t status;
    // Each flush that fills the queue is followed by another, until one ends with a different
    // status.
    while ((status = QuorvelReceiverFlush(receiver)) == QuorvelReceiverQueueFull) {
        if (!TakeMessages(receiver, onMessage)) {
            outcome.stopped = true;
            return;
        }
    }
    // The last flush may have left messages too, whatever its status.
    if (!TakeMessages(receiver, onMessage)) {
        outcome.stopped = true;
        return;
    }
    if (status != QuorvelReceiverOk) {
        outcome.why = ReceiverWords(status);
        return;
    }
    outcome.done = true;
}

}  // namespace

bool ReceiverTakes(const SoundFormat& format, std::string& why) {
    if (format.sampleRate < QuorvelReceiverMinSampleRate || format.sampleRate > QuorvelReceiverMaxSampleRate) {
        why = "the sample rate is " + std::to_string(format.sampleRate) + " Hz; the receiver takes " +
              std::to_string(QuorvelReceiverMinSampleRate) + " to " + std::to_string(QuorvelReceiverMaxSampleRate) +
              " Hz";
        return false;
    }
    if (format.channels > QuorvelReceiverMaxChannels) {
        why = "the sound has " + std::to_string(format.channels) + " channels; the receiver takes 1 to " +
              std::to_string(QuorvelReceiverMaxChannels);
        return false;
    }
    return true;
}

ReceptionOutcome ReceiveSound(SoundInput& input, const MessageHandler& onMessage, const ProgressHandler& onProgress,
                              const ReceptionObserver& observer) {
    // `done` starts false and turns true only through a completed flush or a handler's stop;
    // leaving the loop in another way is a failure, told in `why`.
    ReceptionOutcome outcome{false, "", false, QuorvelReceiverSummary{}};
    const SoundFormat& format = input.format;
    // Checked before a receiver exists, so this return has nothing to destroy.
    if (!ReceiverTakes(format, outcome.why)) return outcome;
    QuorvelReceiver* receiver = nullptr;
    const int32_t status = QuorvelReceiverCreate(format.sampleRate, format.channels, &receiver);
    if (status != QuorvelReceiverOk) {
        outcome.why = ReceiverWords(status);
        return outcome;
    }
    // Attached before the first push, so that the observer misses no sound.
    quorvel::receiver::WatchReceiver(receiver, observer.receiver);
    const std::size_t blockFrames = BlockFrames(format);
    // At 48,000 Hz in stereo a block is 2,400 frames, or 4,800 floats.
    std::vector<float> block(blockFrames * format.channels);
    uint64_t framesRead = 0;
    for (;;) {
        std::size_t read = 0;
        if (!ReadSoundFrames(input, block.data(), blockFrames, read, outcome.why)) break;
        if (read == 0) {
            FlushReceiver(receiver, onMessage, outcome);
            break;
        }
        if (observer.onSamples) observer.onSamples(block.data(), read);
        framesRead += read;
        if (!PushBlock(receiver, block.data(), read, format.channels, onMessage, outcome)) break;
        if (onProgress) onProgress(framesRead);
    }
    // A handler that asked to stop had what it wanted.
    if (outcome.stopped) outcome.done = true;
    // Taken on failure as well, and before the receiver is destroyed.
    QuorvelReceiverGetSummary(receiver, &outcome.summary);
    QuorvelReceiverDestroy(receiver);
    return outcome;
}

bool ReadWholeSound(SoundInput& input, const SampleHandler& onSamples, std::string& why) {
    const std::size_t blockFrames = BlockFrames(input.format);
    std::vector<float> block(blockFrames * input.format.channels);
    for (;;) {
        std::size_t read = 0;
        if (!ReadSoundFrames(input, block.data(), blockFrames, read, why)) return false;
        // An empty read is the end; a shorter block before it is handed out like the others.
        if (read == 0) return true;
        onSamples(block.data(), read);
    }
}

}  // namespace text2wav
