#include "cli/sound_reception.h"

#include <functional>
#include <vector>

#include "receiver/receiver_observer.h"

namespace text2wav {
namespace {

// Blocks of 50 ms from a stream: its message is out soon after its end
// byte. A file of known length is read in blocks of a second, a read of
// the system's each: the receiver finds the same whatever the blocks.
std::size_t BlockFrames(const SoundFormat& format) {
    return format.frames > 0 ? format.sampleRate : format.sampleRate / 20;
}

// Hands out every waiting message; false when the handler asked to stop.
bool TakeMessages(QuorvelReceiver* receiver, const MessageHandler& onMessage) {
    QuorvelReceivedMessage message;
    while (QuorvelReceiverTakeMessage(receiver, &message) == 1) {
        if (!onMessage(message)) return false;
    }
    return true;
}

std::string ReceiverWords(int32_t status) { return std::string("the receiver failed: ") + QuorvelReceiverStatusText(status); }

int32_t PushSamples(QuorvelReceiver* receiver, const float* samples, std::size_t frames, std::size_t* used) {
    return QuorvelReceiverPushFloat(receiver, samples, frames, used);
}

int32_t PushSamples(QuorvelReceiver* receiver, const int16_t* samples, std::size_t frames, std::size_t* used) {
    return QuorvelReceiverPushInt16(receiver, samples, frames, used);
}

// One block into the receiver, its messages handed out as they come; false
// when the handler asked to stop or the receiver failed (with `why`).
template <typename Sample>
bool PushBlock(QuorvelReceiver* receiver, const Sample* block, std::size_t frames, uint32_t channels,
               const MessageHandler& onMessage, ReceptionOutcome& outcome) {
    for (std::size_t used = 0; used < frames;) {
        std::size_t n = 0;
        const int32_t status = PushSamples(receiver, block + used * channels, frames - used, &n);
        used += n;
        if (!TakeMessages(receiver, onMessage)) {
            outcome.stopped = true;
            return false;
        }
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
    while ((status = QuorvelReceiverFlush(receiver)) == QuorvelReceiverQueueFull) {
        if (!TakeMessages(receiver, onMessage)) {
            outcome.stopped = true;
            return;
        }
    }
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

template <typename Sample>
using BlockReader = bool (*)(SoundInput& input, Sample* samples, std::size_t frames, std::size_t& read,
                             std::string& why);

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
            FlushReceiver(receiver, onMessage, outcome);
            return;
        }
        if (onSamples) onSamples(block.data(), read);
        framesRead += read;
        if (!PushBlock(receiver, block.data(), read, input.format.channels, onMessage, outcome)) return;
        if (onProgress) onProgress(framesRead);
    }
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
    ReceptionOutcome outcome{false, "", false, QuorvelReceiverSummary{}};
    const SoundFormat& format = input.format;
    if (!ReceiverTakes(format, outcome.why)) return outcome;
    QuorvelReceiver* receiver = nullptr;
    const int32_t status = QuorvelReceiverCreate(format.sampleRate, format.channels, &receiver);
    if (status != QuorvelReceiverOk) {
        outcome.why = ReceiverWords(status);
        return outcome;
    }
    quorvel::receiver::WatchReceiver(receiver, observer.receiver);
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

bool ReadWholeSound(SoundInput& input, const SampleHandler& onSamples, std::string& why) {
    const std::size_t blockFrames = BlockFrames(input.format);
    std::vector<float> block(blockFrames * input.format.channels);
    for (;;) {
        std::size_t read = 0;
        if (!ReadSoundFrames(input, block.data(), blockFrames, read, why)) return false;
        if (read == 0) return true;
        onSamples(block.data(), read);
    }
}

}  // namespace text2wav
