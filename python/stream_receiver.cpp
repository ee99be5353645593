/*
 * Runs sample blocks through a QuorvelReceiver and hands the messages back as Python objects. A
 * push chooses its route by sample kind and gathers messages in a C++ vector while the GIL is
 * released; the Python list is made, and a bad status raised, only once the GIL is held again. The
 * mutex busy_ keeps pushes and flushes of one receiver apart. ReceiveSamples takes a recording
 * through the whole course: check, create, push, flush.
 */
#include "python/stream_receiver.h"

#include <cstdio>
#include <vector>

#include "host/payload_text.h"
#include "host/receiver_feed.h"
#include "python/python_errors.h"
#include "python/sample_block.h"

namespace py = pybind11;

namespace quorvel_python {
namespace {

// float64 samples become float32 through a buffer of this many frames, so
// that a long array is never copied whole.
constexpr std::size_t ConversionFrames = 4096;

// Keeps each message the receiver hands out.
quorvel::host::MessageHandler KeepEach(uint32_t sampleRate, std::vector<Message>& messages) {
    // The vector is captured by reference, so the handler must not outlive it. MessageOf copies
    // the payload into strings, so what is kept does not point into the receiver's record.
    return [sampleRate, &messages](const QuorvelReceivedMessage& message) {
        messages.push_back(MessageOf(message, sampleRate));
        return true;
    };
}

// Pushes every frame, taking the messages whenever the queue fills.
template <typename Sample>
int32_t PushAll(QuorvelReceiver* receiver, const Sample* samples, std::size_t frames, uint32_t channels,
                uint32_t sampleRate, std::vector<Message>& messages) {
    return quorvel::host::FeedSamples(receiver, samples, frames, channels, KeepEach(sampleRate, messages)).status;
}

// Converts and pushes one run at a time: 10000 frames go as 4096, 4096 and 1808. A failed run ends
// the push, and messages from earlier runs stay in `messages`.
int32_t PushDoubles(QuorvelReceiver* receiver, const double* samples, std::size_t frames, uint32_t channels,
                    uint32_t sampleRate, std::vector<Message>& messages) {
    std::vector<float> buffer(ConversionFrames * channels);
    std::size_t done = 0;
    // The body runs at least once, so an empty block still reaches FeedSamples and yields its
    // status, as it does for the other sample kinds.
    do {
        const std::size_t n = frames - done < ConversionFrames ? frames - done : ConversionFrames;
        for (std::size_t i = 0; i < n * channels; ++i) buffer[i] = static_cast<float>(samples[done * channels + i]);
        const int32_t status = PushAll(receiver, buffer.data(), n, channels, sampleRate, messages);
        if (status != QuorvelReceiverOk) return status;
        done += n;
    } while (done < frames);
    return QuorvelReceiverOk;
}

int32_t PushBlock(QuorvelReceiver* receiver, const SampleBlock& block, uint32_t sampleRate,
                  std::vector<Message>& messages) {
    switch (block.kind) {
        case SampleKind::Int16:
            return PushAll(receiver, static_cast<const int16_t*>(block.samples), block.frames, block.channels,
                           sampleRate, messages);
        case SampleKind::Float32:
            return PushAll(receiver, static_cast<const float*>(block.samples), block.frames, block.channels,
                           sampleRate, messages);
        case SampleKind::Float64: break;
    }
    return PushDoubles(receiver, static_cast<const double*>(block.samples), block.frames, block.channels, sampleRate,
                       messages);
}

int32_t FlushAll(QuorvelReceiver* receiver, uint32_t sampleRate, std::vector<Message>& messages) {
    return quorvel::host::FinishFeed(receiver, KeepEach(sampleRate, messages)).status;
}

// The receiver's words for a rate or count it refuses, with the value given.
[[noreturn]] void RaiseRefused(int32_t status, int64_t value) {
    RaiseValueError(std::string(QuorvelReceiverStatusText(status)) + " (got " + std::to_string(value) + ")");
}

}  // namespace

Message MessageOf(const QuorvelReceivedMessage& m, uint32_t sampleRate) {
    const double rate = sampleRate;
    // The values follow the order of Message's fields. Many neighbours are doubles, so a field
    // moved in the struct but not here would compile and carry the wrong number.
    return Message{quorvel::host::PayloadText(m.bytes, m.length, true),
                   std::string(reinterpret_cast<const char*>(m.bytes), m.length),
                   static_cast<double>(m.startFrame) / rate,
                   static_cast<double>(m.endFrame) / rate,
                   m.confidence,
                   m.snrDb,
                   m.rateRatio,
                   m.toneLevelDbfs,
                   m.meanMargin,
                   m.minMargin,
                   m.channel,
                   m.startFrame,
                   m.endFrame};
}

std::string MessageRepr(const Message& m) {
    char numbers[200];
    std::snprintf(numbers, sizeof numbers,
                  ", start_seconds=%.3f, end_seconds=%.3f, confidence=%.3f, snr_db=%.1f, rate_ratio=%.4f, channel=%u)",
                  m.startSeconds, m.endSeconds, m.confidence, m.snrDb, m.rateRatio, m.channel);
    return "Message(text=" + py::repr(py::str(m.text)).cast<std::string>() + numbers;
}

// The text and the end time are left out, as MessageOf derives them from fields compared here and
// the sample rate. The start time brings in that rate: frame 48000 is 1.0 s at 48000 Hz but about
// 1.088 s at 44100 Hz.
bool SameMessage(const Message& a, const Message& b) {
    return a.bytes == b.bytes && a.startFrame == b.startFrame && a.endFrame == b.endFrame && a.channel == b.channel &&
           a.confidence == b.confidence && a.snrDb == b.snrDb && a.rateRatio == b.rateRatio &&
           a.toneLevelDbfs == b.toneLevelDbfs && a.meanMargin == b.meanMargin && a.minMargin == b.minMargin &&
           a.startSeconds == b.startSeconds;
}

// Moves each message into its Python object, so the vector's contents are spent afterwards. The
// GIL must be held.
py::list MessageList(std::vector<Message>& messages) {
    py::list list;
    for (Message& message : messages) list.append(py::cast(std::move(message)));
    return list;
}

// The Raise functions do not return, so no case falls into the next. pybind11 turns the
// std::runtime_error into a Python RuntimeError.
void RaiseForStatus(int32_t status) {
    switch (status) {
        case QuorvelReceiverOk: return;
        case QuorvelReceiverNoMemory: RaiseMemoryError(QuorvelReceiverStatusText(status));
        case QuorvelReceiverFlushed: RaiseValueError(QuorvelReceiverStatusText(status));
        default: throw std::runtime_error(std::string("the receiver failed: ") + QuorvelReceiverStatusText(status));
    }
}

StreamReceiver::StreamReceiver(int64_t sampleRate, int64_t channels) {
    // Both arguments are checked at 64 bits, before the casts below: 4294967297 channels would
    // otherwise narrow to 1.
    if (sampleRate < QuorvelReceiverMinSampleRate || sampleRate > QuorvelReceiverMaxSampleRate) {
        RaiseRefused(QuorvelReceiverBadSampleRate, sampleRate);
    }
    if (channels < 1 || channels > QuorvelReceiverMaxChannels) RaiseRefused(QuorvelReceiverBadChannelCount, channels);
    sampleRate_ = static_cast<uint32_t>(sampleRate);
    channels_ = static_cast<uint32_t>(channels);
    const int32_t status = QuorvelReceiverCreate(sampleRate_, channels_, &receiver_);
    RaiseForStatus(status);
}

StreamReceiver::~StreamReceiver() { QuorvelReceiverDestroy(receiver_); }

// The block is checked before the receiver is touched, so a refused array leaves the stream as it
// was.
py::list StreamReceiver::Push(const py::handle& samples) { return PushSamples(ToSampleBlock(samples, channels_)); }

py::list StreamReceiver::PushSamples(const SampleBlock& block) {
    std::vector<Message> messages;
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        // Locked after the GIL is released, and unlocked before it is taken back, as destruction
        // runs in reverse. Waiting for the mutex with the GIL held could deadlock against a thread
        // that has the mutex and wants the GIL.
        const std::lock_guard<std::mutex> hold(busy_);
        status = PushBlock(receiver_, block, sampleRate_, messages);
    }
    py::list found = MessageList(messages);
    // When this raises, the caller gets the exception and no list, even if messages were gathered.
    RaiseForStatus(status);
    return found;
}

py::list StreamReceiver::Flush() {
    std::vector<Message> messages;
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> hold(busy_);
        status = FlushAll(receiver_, sampleRate_, messages);
    }
    py::list found = MessageList(messages);
    RaiseForStatus(status);
    return found;
}

py::list ReceiveSamples(const py::handle& samples, int64_t sampleRate) {
    // The block comes first because the receiver is created with the channel count read from its
    // shape.
    const SampleBlock block = ToSampleBlock(samples, 0);
    StreamReceiver receiver(sampleRate, block.channels);
    // PushSamples takes the block already checked; Push would convert and scan the samples again.
    py::list found = receiver.PushSamples(block);
    // Flushed messages go after the pushed ones. append takes its own reference, so they outlive
    // the temporary list.
    for (const py::handle message : receiver.Flush()) found.append(message);
    return found;
}

}  // namespace quorvel_python
