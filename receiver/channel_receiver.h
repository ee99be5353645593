// One channel of a stream, from its own samples to the frames it carries:
// resampling to the working rate, a DC block, the ring of working samples,
// the onset detector, acquisition and the slot tracker, as one state
// machine driven only by the samples, so that the frames found never depend
// on how the stream was cut into blocks.
#ifndef QUORVEL_RECEIVER_CHANNEL_RECEIVER_H
#define QUORVEL_RECEIVER_CHANNEL_RECEIVER_H

#include <cstdint>

#include "receiver/acquisition.h"
#include "receiver/dc_block.h"
#include "receiver/frame_assessment.h"
#include "receiver/onset_detector.h"
#include "receiver/resampler.h"
#include "receiver/slot_tracker.h"
#include "receiver/working_signal.h"

namespace quorvel {
namespace receiver {

// A frame one channel found, assessed.
struct FoundFrame {
    uint32_t channel;
    double start;  // working times
    double end;
    const uint8_t* payload;  // in the channel's tracker, until it goes on
    uint32_t length;
    FrameAssessment assessment;
};

// What became of a stretch of signal.
enum class StretchOutcome {
    Heard,        // an onset: a stretch begins
    TooShort,
    NoStart,
    RateOutside,
    NoEnd,        // the signal faded, or 2,001 bytes passed, before an end byte
    Rejected,     // a frame too unsure to report
    Reported,
};

// Someone who watches what a channel measures (the host's inspection); each
// member may be null.
struct ChannelObserver {
    void* context;
    // After each hop of the onset detector; `position` is the working time
    // at the hop's end.
    void (*hop)(void* context, uint32_t channel, uint64_t position, const OnsetDetector& detector);
    void (*acquired)(void* context, uint32_t channel, const AcquiredFrame& frame);
    void (*slot)(void* context, uint32_t channel, const SlotRecord& slot);
    void (*stretch)(void* context, uint32_t channel, double at, StretchOutcome outcome);
    void (*frame)(void* context, const FoundFrame& frame);
};

enum class ChannelState { Idle, Acquiring, Tracking };

struct ChannelCounts {
    uint32_t heard;
    uint32_t tooShort;
    uint32_t noStart;
    uint32_t noEnd;
    uint32_t rejected;
};

// CopyChannelReceiver copies it member by member: a new member goes there
// too.
struct ChannelReceiver {
    uint32_t index;
    ResamplerState resampler;
    float lastInput;  // the channel's newest sample at its own rate
    DcBlock dc;
    SampleRing ring;
    OnsetDetector onset;
    SlotTracker tracker;
    ChannelState state;
    uint64_t windowStart;
    uint64_t earliestStart; // the frame being acquired cannot have begun before this
    uint64_t quietBefore;   // the acquisition takes samples before this as silence
    uint64_t handledUntil;  // onsets before this belong to stretches already handled
    uint64_t windowFloor;   // no acquisition window reaches back before this
    ChannelCounts counts;
    const ChannelObserver* observer;
    float working[ChunkFrames + 2];  // a chunk brought to the working rate (the input rate is 8000 Hz or more)
};

// Takes each frame found, at once: its payload is valid only during the call.
typedef void (*FrameSink)(void* context, const FoundFrame& frame);

bool CreateChannelReceiver(ChannelReceiver& channel, uint32_t index, const ResamplerKernel& kernel);
void DestroyChannelReceiver(ChannelReceiver& channel);

// Makes `to` what `from` is now, as if it had heard the same samples: for a
// channel that carried the same samples as another until now.
void CopyChannelReceiver(ChannelReceiver& to, const ChannelReceiver& from, const ResamplerKernel& kernel);

// Takes working samples (at most 4096), runs the channel as far as they
// allow, and hands every frame worth reporting to `sink`.
void ProcessWorkingSamples(ChannelReceiver& channel, float* samples, uint32_t count,
                           AcquisitionScratch& scratch, FrameSink sink, void* sinkContext);

// Working silence that ends a stream: enough for an acquisition window
// opened at its last sample and for a tracked signal to fade.
constexpr uint32_t EndingSamples = AcquisitionSamples + AcquisitionLead + 16 * SamplesPerBit;

// Takes `count` samples of the channel's own rate (at most
// ResamplerChunk(kernel) and ChunkFrames), brings them to the working rate and
// processes them.
void ProcessChannelSamples(ChannelReceiver& channel, const ResamplerKernel& kernel, const float* samples,
                           uint32_t count, AcquisitionScratch& scratch, FrameSink sink, void* sinkContext);

// The two halves of ProcessChannelSamples for several channels at once:
// each channel's samples brought to the working rate into its `working`
// (returns how many), then `count` channels' working samples (`produced`
// of each) processed, their frames handed on in the channels' order, as
// ProcessChannelSamples would, one channel after the other. Channels at
// the same working index run their DC blocks side by side.
uint32_t ResampleChannel(ChannelReceiver& channel, const ResamplerKernel& kernel, const float* samples,
                         uint32_t count);
// ResampleChannel for samples that the caller writes where ChannelInput
// points (at most ResamplerChunk(kernel) and ChunkFrames): no copy of them.
float* ChannelInput(ChannelReceiver& channel, const ResamplerKernel& kernel);
uint32_t ResampleChannelInput(ChannelReceiver& channel, const ResamplerKernel& kernel, uint32_t count);
void ProcessResampledChannels(ChannelReceiver* const* channels, const uint32_t* produced, uint32_t count,
                              AcquisitionScratch& scratch, FrameSink sink, void* sinkContext);

// The stream has ended: silence through the resampler's delay and the
// working rate's EndingSamples, then whatever is in progress ends with it.
void EndChannel(ChannelReceiver& channel, const ResamplerKernel& kernel, AcquisitionScratch& scratch,
                FrameSink sink, void* sinkContext);

// The earliest working time at which a frame found later by this channel
// can start.
double ChannelHorizon(const ChannelReceiver& channel);

}  // namespace receiver
}  // namespace quorvel

#endif
