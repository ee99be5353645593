// The receiver's C boundary: a stream's channels, the frames they find, and
// the queue of messages for the caller.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/heap.h"
#include "receiver/channel_receiver.h"
#include "receiver/receiver.h"
#include "receiver/tuning.h"
#include "receiver/receiver_observer.h"

using namespace quorvel::receiver;

namespace {

static_assert(ChunkFrames == 2048, "receiver.h promises that a push stops between pieces of 2048 frames or fewer");
constexpr uint32_t PendingCapacity = 2 * QuorvelReceiverMaxChannels;
constexpr uint32_t ReleasedMemory = QuorvelReceiverMaxChannels;

struct StoredMessage {
    QuorvelReceivedMessage fields;
    double start;  // working times, for overlaps
    double end;
    uint8_t payload[QuorvelReceiverLongestPayload];
};

}  // namespace

struct QuorvelReceiver {
    uint32_t sampleRate;
    uint32_t channelCount;
    bool flushed;
    uint64_t framesPushed;
    ResamplerKernel kernel;
    AcquisitionScratch scratch;
    ChannelReceiver channels[QuorvelReceiverMaxChannels];
    // Channels that have carried exactly channel 0's samples so far (a mono
    // recording stored as stereo): they are heard once, through channel 0,
    // and take its state when they first differ.
    bool mirrors[QuorvelReceiverMaxChannels];
    // Frames found by a channel, waiting until no other channel can still
    // report the same one.
    StoredMessage pending[PendingCapacity];
    uint32_t pendingCount;
    // The latest messages released, newest last: a channel that hears one
    // of them late is not heard again.
    StoredMessage released[ReleasedMemory];
    uint32_t releasedCount;
    StoredMessage queue[QuorvelReceiverQueueCapacity];
    uint32_t queueHead;
    uint32_t queueCount;
    uint32_t messagesFound;
    StoredMessage taken;
    const ReceiverObserver* observer;  // null unless watched
};

namespace {

// Two frames are one when they share more than half of the shorter one:
// frames sent back to back touch, and may overlap by a fraction of a slot.
bool Overlap(double aStart, double aEnd, double bStart, double bEnd) {
    const double shared = (aEnd < bEnd ? aEnd : bEnd) - (aStart > bStart ? aStart : bStart);
    const double shorter = (aEnd - aStart) < (bEnd - bStart) ? (aEnd - aStart) : (bEnd - bStart);
    return shared > 0.5 * shorter;
}

// Copies of one message heard in several channels (the same sound, delayed,
// halved or inverted) carry the same bytes; a poorer copy may differ in a
// few bits that noise flipped, but then it starts where the other does. A
// different message sent at the same time in another channel differs in
// its bytes, or starts elsewhere.
bool SameMessage(const StoredMessage& kept, const FoundFrame& frame) {
    if (kept.fields.length != frame.length) return false;
    uint32_t differing = 0;
    for (uint32_t i = 0; i < frame.length; ++i) {
        for (auto x = static_cast<uint32_t>(kept.payload[i] ^ frame.payload[i]); x != 0; x = x & (x - 1)) ++differing;
    }
    if (differing == 0) return true;
    return differing <= 1 + frame.length / CopyBytesPerFlip && std::fabs(kept.start - frame.start) <= CopyStartSamples;
}

uint64_t ToStreamFrame(const QuorvelReceiver& r, double working) {
    if (working <= 0.0) return 0;
    return static_cast<uint64_t>(std::floor(working * static_cast<double>(r.sampleRate) / WorkingRate + 0.5));
}

// A channel's frame becomes a pending message, unless a better one of the
// same stretch is already there.
void TakeFrame(void* context, const FoundFrame& frame) {
    auto& r = *static_cast<QuorvelReceiver*>(context);
    for (uint32_t i = 0; i < r.releasedCount; ++i) {
        const StoredMessage& m = r.released[i];
        if (Overlap(frame.start, frame.end, m.start, m.end) && SameMessage(m, frame)) {
            return;
        }
    }
    StoredMessage* slot = nullptr;
    for (uint32_t i = 0; i < r.pendingCount; ++i) {
        if (Overlap(frame.start, frame.end, r.pending[i].start, r.pending[i].end) && SameMessage(r.pending[i], frame)) {
            // The surer one stays; between equals, the lower channel, so
            // that the order in which channels ran never matters.
            const double kept = r.pending[i].fields.confidence;
            if (kept > frame.assessment.confidence ||
                (kept == frame.assessment.confidence && r.pending[i].fields.channel < frame.channel)) {
                return;
            }
            slot = &r.pending[i];
            break;
        }
    }
    if (slot == nullptr) {
        if (r.pendingCount == PendingCapacity) return;  // cannot happen: frames are 0.48 s apart or more
        slot = &r.pending[r.pendingCount++];
    }
    slot->start = frame.start;
    slot->end = frame.end;
    std::memcpy(slot->payload, frame.payload, frame.length);
    QuorvelReceivedMessage& m = slot->fields;
    m.bytes = nullptr;
    m.length = frame.length;
    m.channel = frame.channel;
    m.startFrame = ToStreamFrame(r, frame.start);
    m.endFrame = ToStreamFrame(r, frame.end);
    m.rateRatio = frame.assessment.rateRatio;
    m.snrDb = frame.assessment.snrDb;
    m.toneLevelDbfs = frame.assessment.toneLevelDbfs;
    m.meanMargin = frame.assessment.meanMargin;
    m.minMargin = frame.assessment.minMargin;
    m.confidence = frame.assessment.confidence;
}

// Moves pending messages to the queue, in stream order, once no other
// channel can still report one overlapping them.
void ReleasePending(QuorvelReceiver& r, bool all) {
    for (;;) {
        uint32_t earliest = r.pendingCount;
        for (uint32_t i = 0; i < r.pendingCount; ++i) {
            if (earliest == r.pendingCount || r.pending[i].start < r.pending[earliest].start) earliest = i;
        }
        if (earliest == r.pendingCount) return;
        StoredMessage& m = r.pending[earliest];
        if (!all) {
            for (uint32_t c = 0; c < r.channelCount; ++c) {
                if (c != m.fields.channel && !r.mirrors[c] && ChannelHorizon(r.channels[c]) < m.end) return;
            }
        }
        if (r.queueCount == QuorvelReceiverQueueCapacity) return;
        r.queue[(r.queueHead + r.queueCount) % QuorvelReceiverQueueCapacity] = m;
        r.queueCount = r.queueCount + 1;
        r.messagesFound = r.messagesFound + 1;
        if (r.releasedCount == ReleasedMemory) {
            std::memmove(r.released, r.released + 1, sizeof(StoredMessage) * (ReleasedMemory - 1));
            r.releasedCount = r.releasedCount - 1;
        }
        r.released[r.releasedCount++] = m;
        if (r.observer != nullptr && r.observer->reported != nullptr) {
            r.observer->reported(r.observer->channel.context, m.fields, m.start, m.end);
        }
        r.pending[earliest] = r.pending[r.pendingCount - 1];
        r.pendingCount = r.pendingCount - 1;
    }
}

uint32_t FreeSlots(const QuorvelReceiver& r) {
    return QuorvelReceiverQueueCapacity - r.queueCount;
}

// True when channel c of `frames` interleaved frames holds the very samples
// of channel 0.
template <typename Sample>
bool SameAsFirst(const Sample* samples, uint32_t channels, uint32_t c, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        const Sample* frame = samples + static_cast<size_t>(i) * channels;
        if (std::memcmp(frame, frame + c, sizeof(Sample)) != 0) return false;
    }
    return true;
}

// One channel of `frames` interleaved frames as the receiver takes it.
// Floats are tamed (NaN, infinities and levels past LoudestSample); a
// 16-bit sample over 32768 is always finite and within full scale, so it
// is only scaled, to the same bits.
void TakeChannel(const float* from, uint32_t channels, uint32_t frames, float scale, float* to) {
    for (uint32_t i = 0; i < frames; ++i) to[i] = TamedSample(from[static_cast<size_t>(i) * channels] * scale);
}

void TakeChannel(const int16_t* from, uint32_t channels, uint32_t frames, float scale, float* to) {
    static_assert(32768.0f <= LoudestSample * 32768.0f, "16-bit samples need no taming");
    // A constant stride for the common counts, which the compiler turns
    // into vector loads and shuffles.
    if (channels == 1) {
        for (uint32_t i = 0; i < frames; ++i) to[i] = static_cast<float>(from[i]) * scale;
        return;
    }
    if (channels == 2) {
        for (uint32_t i = 0; i < frames; ++i) to[i] = static_cast<float>(from[static_cast<size_t>(i) * 2]) * scale;
        return;
    }
    for (uint32_t i = 0; i < frames; ++i) to[i] = static_cast<float>(from[static_cast<size_t>(i) * channels]) * scale;
}

template <typename Sample>
int32_t Push(QuorvelReceiver* r, const Sample* samples, size_t frames, size_t* framesUsed, float scale) {
    if (framesUsed != nullptr) *framesUsed = 0;
    if (r == nullptr || (samples == nullptr && frames > 0)) return QuorvelReceiverNullArgument;
    if (r->flushed) return QuorvelReceiverFlushed;
    const uint32_t chunk = ResamplerChunk(r->kernel) < ChunkFrames ? ResamplerChunk(r->kernel) : ChunkFrames;
    size_t used = 0;
    while (used < frames) {
        // A chunk is shorter than the shortest frame: it ends at most one
        // frame a channel.
        if (FreeSlots(*r) < r->channelCount + r->pendingCount) {
            if (framesUsed != nullptr) *framesUsed = used;
            return QuorvelReceiverQueueFull;
        }
        const size_t left = frames - used;
        const auto n = static_cast<uint32_t>(left < chunk ? left : chunk);
        for (uint32_t c = 1; c < r->channelCount; ++c) {
            if (r->mirrors[c] && !SameAsFirst(samples + used * r->channelCount, r->channelCount, c, n)) {
                CopyChannelReceiver(r->channels[c], r->channels[0], r->kernel);
                r->mirrors[c] = false;
            }
        }
        // Every channel heard brought to the working rate, then all of them
        // processed: the channels' results are those of one after another.
        ChannelReceiver* heard[QuorvelReceiverMaxChannels];
        uint32_t produced[QuorvelReceiverMaxChannels];
        uint32_t heardCount = 0;
        for (uint32_t c = 0; c < r->channelCount; ++c) {
            if (r->mirrors[c]) continue;
            // Straight into the resampler's history (at 8000 Hz into the
            // working samples): no copy on the way.
            TakeChannel(samples + used * r->channelCount + c, r->channelCount, n, scale,
                        ChannelInput(r->channels[c], r->kernel));
            produced[heardCount] = ResampleChannelInput(r->channels[c], r->kernel, n);
            heard[heardCount++] = &r->channels[c];
        }
        ProcessResampledChannels(heard, produced, heardCount, r->scratch, TakeFrame, r);
        ReleasePending(*r, false);
        used = used + n;
        r->framesPushed = r->framesPushed + n;
    }
    if (framesUsed != nullptr) *framesUsed = used;
    return QuorvelReceiverOk;
}

}  // namespace

namespace quorvel {
namespace receiver {

void WatchReceiver(QuorvelReceiver* r, const ReceiverObserver* observer) {
    if (r == nullptr) return;
    r->observer = observer;
    const ChannelObserver* const channel = observer != nullptr ? &observer->channel : nullptr;
    for (uint32_t c = 0; c < r->channelCount; ++c) r->channels[c].observer = channel;
}

}  // namespace receiver
}  // namespace quorvel

extern "C" {

int32_t QuorvelReceiverCreate(uint32_t sampleRate, uint32_t channels, QuorvelReceiver** receiver) {
    if (receiver == nullptr) return QuorvelReceiverNullArgument;
    *receiver = nullptr;
    if (sampleRate < QuorvelReceiverMinSampleRate || sampleRate > QuorvelReceiverMaxSampleRate) {
        return QuorvelReceiverBadSampleRate;
    }
    if (channels < 1 || channels > QuorvelReceiverMaxChannels) return QuorvelReceiverBadChannelCount;

    static_assert(alignof(QuorvelReceiver) <= quorvel::BlockAlignment, "a heap block holds the receiver's lanes");
    auto* r = static_cast<QuorvelReceiver*>(quorvel::AllocateBlock(sizeof(QuorvelReceiver)));
    if (r == nullptr) return QuorvelReceiverNoMemory;
    std::memset(r, 0, sizeof *r);
    r->sampleRate = sampleRate;
    r->channelCount = channels;
    for (uint32_t c = 1; c < channels; ++c) r->mirrors[c] = true;
    bool made = CreateResamplerKernel(r->kernel, sampleRate) && CreateAcquisitionScratch(r->scratch);
    for (uint32_t c = 0; made && c < channels; ++c) made = CreateChannelReceiver(r->channels[c], c, r->kernel);
    if (!made) {
        QuorvelReceiverDestroy(r);
        return QuorvelReceiverNoMemory;
    }
    *receiver = r;
    return QuorvelReceiverOk;
}

int32_t QuorvelReceiverPushInt16(QuorvelReceiver* receiver, const int16_t* samples, size_t frames,
                                 size_t* framesUsed) {
    return Push(receiver, samples, frames, framesUsed, 1.0f / 32768.0f);
}

int32_t QuorvelReceiverPushFloat(QuorvelReceiver* receiver, const float* samples, size_t frames,
                                 size_t* framesUsed) {
    return Push(receiver, samples, frames, framesUsed, 1.0f);
}

int32_t QuorvelReceiverFlush(QuorvelReceiver* r) {
    if (r == nullptr) return QuorvelReceiverNullArgument;
    if (r->flushed) return QuorvelReceiverOk;
    // The last frames of every channel can still come out.
    ReleasePending(*r, false);
    if (FreeSlots(*r) < 2 * r->channelCount + r->pendingCount) return QuorvelReceiverQueueFull;

    for (uint32_t c = 0; c < r->channelCount; ++c) {
        if (!r->mirrors[c]) EndChannel(r->channels[c], r->kernel, r->scratch, TakeFrame, r);
    }
    ReleasePending(*r, true);
    r->flushed = true;
    return QuorvelReceiverOk;
}

int32_t QuorvelReceiverTakeMessage(QuorvelReceiver* r, QuorvelReceivedMessage* message) {
    if (r == nullptr || message == nullptr) return QuorvelReceiverNullArgument;
    if (r->queueCount == 0) return 0;
    r->taken = r->queue[r->queueHead];
    r->queueHead = (r->queueHead + 1) % QuorvelReceiverQueueCapacity;
    r->queueCount = r->queueCount - 1;
    *message = r->taken.fields;
    message->bytes = r->taken.payload;
    return 1;
}

int32_t QuorvelReceiverGetSummary(const QuorvelReceiver* r, QuorvelReceiverSummary* summary) {
    if (r == nullptr || summary == nullptr) return QuorvelReceiverNullArgument;
    *summary = QuorvelReceiverSummary{};
    summary->framesPushed = r->framesPushed;
    summary->messagesFound = r->messagesFound;
    // A stretch heard in several channels is one stretch: take each count
    // from the channel that heard most.
    for (uint32_t c = 0; c < r->channelCount; ++c) {
        const ChannelCounts& n = r->channels[c].counts;
        if (n.heard > summary->signalsHeard) summary->signalsHeard = n.heard;
        if (n.noStart > summary->signalsWithoutStart) summary->signalsWithoutStart = n.noStart;
        if (n.noEnd > summary->signalsWithoutEnd) summary->signalsWithoutEnd = n.noEnd;
        if (n.tooShort > summary->signalsTooShort) summary->signalsTooShort = n.tooShort;
        if (n.rejected > summary->signalsRejected) summary->signalsRejected = n.rejected;
    }
    return QuorvelReceiverOk;
}

void QuorvelReceiverDestroy(QuorvelReceiver* r) {
    if (r == nullptr) return;
    for (uint32_t c = 0; c < QuorvelReceiverMaxChannels; ++c) DestroyChannelReceiver(r->channels[c]);
    DestroyAcquisitionScratch(r->scratch);
    DestroyResamplerKernel(r->kernel);
    quorvel::ReleaseBlock(r);
}

const char* QuorvelReceiverStatusText(int32_t status) {
    switch (status) {
        case QuorvelReceiverOk: return "done";
        case QuorvelReceiverNullArgument: return "a required pointer is null";
        case QuorvelReceiverBadSampleRate: return "the sample rate is outside 8000 to 96000 Hz";
        case QuorvelReceiverBadChannelCount: return "the channel count is outside 1 to 8";
        case QuorvelReceiverNoMemory: return "out of memory";
        case QuorvelReceiverFlushed: return "the stream was already flushed";
        case QuorvelReceiverQueueFull: return "messages are waiting to be taken";
        default: return "unknown status";
    }
}

}  // extern "C"
