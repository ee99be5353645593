#include "cli/sound_reception.h"

#include <vector>

namespace text2wav {
namespace {

// Hands out every waiting message; false when the handler asked to stop.
bool TakeMessages(QuorvelReceiver* receiver, const MessageHandler& onMessage) {
    QuorvelReceivedMessage message;
    while (QuorvelReceiverTakeMessage(receiver, &message) == 1) {
        if (!onMessage(message)) return false;
    }
    return true;
}

std::string ReceiverWords(int32_t status) { return std::string("the receiver failed: ") + QuorvelReceiverStatusText(status); }

}  // namespace

ReceptionOutcome ReceiveSound(SoundInput& input, const MessageHandler& onMessage, const ProgressHandler& onProgress) {
    ReceptionOutcome outcome{false, "", false, QuorvelReceiverSummary{}};
    const SoundFormat& format = input.format;
    if (format.sampleRate < QuorvelReceiverMinSampleRate || format.sampleRate > QuorvelReceiverMaxSampleRate) {
        outcome.why = "the sample rate is " + std::to_string(format.sampleRate) + " Hz; the receiver takes " +
                      std::to_string(QuorvelReceiverMinSampleRate) + " to " +
                      std::to_string(QuorvelReceiverMaxSampleRate) + " Hz";
        return outcome;
    }
    if (format.channels > QuorvelReceiverMaxChannels) {
        outcome.why = "the sound has " + std::to_string(format.channels) + " channels; the receiver takes 1 to " +
                      std::to_string(QuorvelReceiverMaxChannels);
        return outcome;
    }
    QuorvelReceiver* receiver = nullptr;
    int32_t status = QuorvelReceiverCreate(format.sampleRate, format.channels, &receiver);
    if (status != QuorvelReceiverOk) {
        outcome.why = ReceiverWords(status);
        return outcome;
    }
    // Blocks of 50 ms: a stream's message is out soon after its end byte.
    const std::size_t blockFrames = format.sampleRate / 20;
    std::vector<float> block(blockFrames * format.channels);
    uint64_t framesRead = 0;
    bool reading = true;
    while (reading) {
        std::size_t read = 0;
        if (!ReadSoundFrames(input, block.data(), blockFrames, read, outcome.why)) break;
        if (read == 0) {
            reading = false;
            break;
        }
        framesRead += read;
        for (std::size_t used = 0; used < read;) {
            std::size_t n = 0;
            status = QuorvelReceiverPushFloat(receiver, block.data() + used * format.channels, read - used, &n);
            used += n;
            if (!TakeMessages(receiver, onMessage)) {
                outcome.stopped = true;
                break;
            }
            if (status != QuorvelReceiverOk && status != QuorvelReceiverQueueFull) {
                outcome.why = ReceiverWords(status);
                break;
            }
        }
        if (outcome.stopped || !outcome.why.empty()) break;
        if (onProgress) onProgress(framesRead);
    }
    if (!reading) {
        // The end of the sound: the last frames come out.
        bool stop = false;
        while ((status = QuorvelReceiverFlush(receiver)) == QuorvelReceiverQueueFull) {
            if (!TakeMessages(receiver, onMessage)) {
                stop = true;
                break;
            }
        }
        if (!stop) stop = !TakeMessages(receiver, onMessage);
        outcome.stopped = stop;
        if (!stop && status != QuorvelReceiverOk) {
            outcome.why = ReceiverWords(status);
        } else {
            outcome.done = true;
        }
    } else {
        outcome.done = outcome.why.empty();
    }
    QuorvelReceiverGetSummary(receiver, &outcome.summary);
    QuorvelReceiverDestroy(receiver);
    return outcome;
}

}  // namespace text2wav
