/*
 * Feeds a whole recording to one receiver, from create to destroy, and collects the messages, the
 * summary and a status in a Reception. The float and 16-bit entry points differ in sample type and
 * push function but share one template. Messages are drained after each push and around the flush,
 * because either call can report a full queue and must then be repeated. The last two functions
 * turn the result into plain texts or a printable report.
 */
#include "tests/receiver/reception.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace quorvel_receiver_test {
namespace {

void TakeAll(QuorvelReceiver* receiver, Reception& out) {
    QuorvelReceivedMessage message;
    int32_t taken;
    while ((taken = QuorvelReceiverTakeMessage(receiver, &message)) == 1) {
        Heard heard{std::string(reinterpret_cast<const char*>(message.bytes), message.length), message};
        // The text is already a copy, and the receiver is destroyed before the Reception is
        // returned, so the pointer must not outlive this function.
        heard.fields.bytes = nullptr;
        out.messages.push_back(heard);
    }
    if (taken < 0 && out.status == QuorvelReceiverOk) out.status = taken;
}

template <class Sample, class Push>
Reception Receive(const std::vector<Sample>& samples, uint32_t sampleRate, uint32_t channels, std::size_t blockFrames,
                  Push push) {
    Reception out;
    QuorvelReceiver* receiver = nullptr;
    out.status = QuorvelReceiverCreate(sampleRate, channels, &receiver);
    if (out.status != QuorvelReceiverOk) return out;
    const std::size_t frames = samples.size() / channels;
    // WholeStream is 0, which would make n 0 below and leave the loop stuck, so it is replaced by
    // the full length.
    const std::size_t block = blockFrames == WholeStream ? std::max<std::size_t>(frames, 1) : blockFrames;
    for (std::size_t done = 0; done < frames && out.status == QuorvelReceiverOk;) {
        const std::size_t n = std::min(block, frames - done);
        std::size_t pushedInBlock = 0;
        while (pushedInBlock < n) {
            std::size_t used = 0;
            const int32_t status =
                push(receiver, samples.data() + (done + pushedInBlock) * channels, n - pushedInBlock, &used);
            // Frames taken before the queue filled must be counted first. If 1000 of 4096 were
            // used, the retry starts at frame 1000 with 3096 left.
            pushedInBlock += used;
            TakeAll(receiver, out);
            if (status == QuorvelReceiverQueueFull) continue;
            if (status != QuorvelReceiverOk) {
                out.status = status;
                break;
            }
        }
        done += n;
    }
    // One flush may yield more messages than the queue holds, so it is repeated after each drain;
    // the TakeAll below fetches what the last flush left.
    int32_t flushed;
    while ((flushed = QuorvelReceiverFlush(receiver)) == QuorvelReceiverQueueFull) TakeAll(receiver, out);
    if (flushed != QuorvelReceiverOk && out.status == QuorvelReceiverOk) out.status = flushed;
    TakeAll(receiver, out);
    const int32_t summarised = QuorvelReceiverGetSummary(receiver, &out.summary);
    if (summarised != QuorvelReceiverOk && out.status == QuorvelReceiverOk) out.status = summarised;
    QuorvelReceiverDestroy(receiver);
    return out;
}

}  // namespace

Reception ReceiveFloat(const Samples& frames, uint32_t sampleRate, uint32_t channels, std::size_t blockFrames) {
    return Receive(frames, sampleRate, channels, blockFrames, QuorvelReceiverPushFloat);
}

Reception ReceiveInt16(const Samples& frames, uint32_t sampleRate, uint32_t channels, std::size_t blockFrames) {
    std::vector<int16_t> samples(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Rounds to the nearest step. An input of 1.0 gives 32768, which does not fit and becomes
        // 32767, while -1.0 fits exactly.
        const double v = std::floor(static_cast<double>(frames[i]) * 32768.0 + 0.5);
        samples[i] = static_cast<int16_t>(std::min(32767.0, std::max(-32768.0, v)));
    }
    return Receive(samples, sampleRate, channels, blockFrames, QuorvelReceiverPushInt16);
}

std::vector<std::string> TextsOf(const Reception& reception) {
    std::vector<std::string> texts;
    for (const Heard& heard : reception.messages) texts.push_back(heard.text);
    return texts;
}

std::string Describe(const Reception& reception) {
    std::ostringstream out;
    out << "status " << reception.status << "; " << reception.messages.size() << " message(s)";
    for (const Heard& heard : reception.messages) {
        const QuorvelReceivedMessage& m = heard.fields;
        out << "\n  \"";
        for (const char c : heard.text) {
            // The cast matters where char is signed: bytes from 0x80 up would otherwise be
            // negative. Byte 0x02 prints as \x2, without padding.
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
                out << "\\x" << std::hex << static_cast<int>(static_cast<unsigned char>(c)) << std::dec;
            } else {
                out << c;
            }
        }
        out << "\" frames " << m.startFrame << "-" << m.endFrame << " channel " << m.channel << " rate "
            << m.rateRatio << " snr " << m.snrDb << " dB level " << m.toneLevelDbfs << " dBFS margins "
            << m.meanMargin << "/" << m.minMargin << " confidence " << m.confidence;
    }
    const QuorvelReceiverSummary& s = reception.summary;
    out << "\n  heard " << s.signalsHeard << ", found " << s.messagesFound << ", no start " << s.signalsWithoutStart
        << ", no end " << s.signalsWithoutEnd << ", too short " << s.signalsTooShort << ", rejected "
        << s.signalsRejected << ", frames pushed " << s.framesPushed;
    return out.str();
}

}  // namespace quorvel_receiver_test
