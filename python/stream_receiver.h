// The receiver from Python: a stream pushed in blocks of numpy arrays, and
// the messages each block completes.
#ifndef QUORVEL_PYTHON_STREAM_RECEIVER_H
#define QUORVEL_PYTHON_STREAM_RECEIVER_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include <QuorvelText2WAV/receiver.h>

#include "python/sample_block.h"

namespace quorvel_python {

// One message as received, owning its bytes.
struct Message {
    std::string text;   // UTF-8, as text2wav receive --json gives it
    std::string bytes;  // the payload as received
    double startSeconds;
    double endSeconds;
    double confidence;
    double snrDb;
    double rateRatio;
    double toneLevelDbfs;
    double meanMargin;
    double minMargin;
    uint32_t channel;
    uint64_t startFrame;
    uint64_t endFrame;
};

// The message from the receiver's own record, at the stream's `sampleRate`.
Message MessageOf(const QuorvelReceivedMessage& message, uint32_t sampleRate);

// A readable form: Message(text='...', start_seconds=..., ...).
std::string MessageRepr(const Message& message);

bool SameMessage(const Message& a, const Message& b);

class StreamReceiver {
public:
    // ValueError for a rate or channel count the receiver does not take.
    StreamReceiver(int64_t sampleRate, int64_t channels);
    ~StreamReceiver();
    StreamReceiver(const StreamReceiver&) = delete;
    StreamReceiver& operator=(const StreamReceiver&) = delete;

    // The messages completed by the block; ValueError for samples of the
    // wrong dtype, shape or value, or after flush.
    pybind11::list Push(const pybind11::handle& samples);
    pybind11::list PushSamples(const SampleBlock& block);
    // Ends the stream: the messages that remain.
    pybind11::list Flush();

    uint32_t sampleRate() const { return sampleRate_; }
    uint32_t channels() const { return channels_; }

private:
    std::mutex busy_;  // one thread in the receiver at a time; held without the GIL
    QuorvelReceiver* receiver_ = nullptr;
    uint32_t sampleRate_;
    uint32_t channels_;
};

// A whole recording at once: shape (frames,) or (frames, channels).
pybind11::list ReceiveSamples(const pybind11::handle& samples, int64_t sampleRate);

// Python objects for the messages, and the exception for a receiver status.
pybind11::list MessageList(std::vector<Message>& messages);
void RaiseForStatus(int32_t status);

}  // namespace quorvel_python

#endif
