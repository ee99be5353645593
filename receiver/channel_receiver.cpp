#include "receiver/channel_receiver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/heap.h"
#include "receiver/second_pass.h"

namespace quorvel {
namespace receiver {
namespace {


void Tell(const ChannelReceiver& c, double at, StretchOutcome outcome) {
    if (c.observer != nullptr && c.observer->stretch != nullptr) {
        c.observer->stretch(c.observer->context, c.index, at, outcome);
    }
}

// Counts what became of a stretch in the channel's summary, and tells the
// observer.
void CountAndTell(ChannelReceiver& c, double at, StretchOutcome outcome) {
    switch (outcome) {
        case StretchOutcome::Heard: ++c.counts.heard; break;
        case StretchOutcome::TooShort: ++c.counts.tooShort; break;
        case StretchOutcome::NoStart:
        case StretchOutcome::RateOutside: ++c.counts.noStart; break;
        case StretchOutcome::NoEnd: ++c.counts.noEnd; break;
        case StretchOutcome::Rejected: ++c.counts.rejected; break;
        case StretchOutcome::Reported: break;
    }
    Tell(c, at, outcome);
}

// An onset is raised at least OnsetRiseHops hops after its tone rose.
constexpr uint64_t OnsetDelay = uint64_t{OnsetRiseHops} * OnsetHop;
static_assert(AcquisitionLead > OnsetDelay, "an acquisition window opens before the tone that raised its onset");
static_assert(AcquisitionSamples + AcquisitionLead + ChunkFrames <= RingSamples,
              "the ring holds an acquisition window, the lead in front of it and a chunk more");

void GoIdle(ChannelReceiver& c, double at) {
    c.state = ChannelState::Idle;
    c.handledUntil = at > 0.0 ? static_cast<uint64_t>(at) : 0;
    c.windowFloor = c.handledUntil;
}

// After a frame: the next one may start right at its end, so its window may
// reach back to there; an onset raised sooner belongs to the frame's own tail.
void IdleAfterFrame(ChannelReceiver& c, double frameEnd) {
    GoIdle(c, frameEnd);
    c.handledUntil = c.windowFloor + OnsetDelay;
}

// The frame that ended at the tracker's end byte, assessed and handed on.
// A text that fails its checks first goes through the second pass, whose
// flips lower the frame's likelihood of being intact.
void FinishFrame(ChannelReceiver& c, FrameSink sink, void* sinkContext) {
    SlotTracker& t = c.tracker;
    FoundFrame frame{};
    frame.channel = c.index;
    frame.start = t.measures.start;
    frame.end = t.measures.end;
    frame.payload = t.bytes + 1;
    frame.length = t.byteCount - 2;
    FrameMeasures measures = t.measures;
    const SecondPassResult second = SecondPass(t.bytes + 1, frame.length, t.weakest, t.weakCount);
    measures.logIntact = measures.logIntact + second.logLikelihood;
    frame.assessment = AssessFrame(frame.payload, frame.length, measures);
    if (c.observer != nullptr && c.observer->frame != nullptr) c.observer->frame(c.observer->context, frame);
    if (!frame.assessment.report) {
        CountAndTell(c, frame.end, StretchOutcome::Rejected);
        return;
    }
    CountAndTell(c, frame.end, StretchOutcome::Reported);
    sink(sinkContext, frame);
}

// 1. Idle: the next onset not yet handled opens an acquisition window a
//    lead before it. False when no onset waits.
bool OpenWindow(ChannelReceiver& c) {
    uint64_t onset;
    if (!TakeOnset(c.onset, c.handledUntil, onset)) return false;
    CountAndTell(c, static_cast<double>(onset), StretchOutcome::Heard);
    uint64_t start = onset > AcquisitionLead ? onset - AcquisitionLead : 0;
    if (start < c.windowFloor) start = c.windowFloor;
    if (start < RingOldest(c.ring)) start = RingOldest(c.ring);
    c.windowStart = start;
    // The tone that raised the onset rose within the detector's history and
    // window before it.
    const uint64_t history = uint64_t{OnsetHistoryHops} * OnsetHop + SamplesPerBit;
    c.earliestStart = onset > start + history ? onset - history : start;
    c.quietBefore = 0;
    c.state = ChannelState::Acquiring;
    return true;
}

// The window's frame found: tracking begins.
void BeginTracking(ChannelReceiver& c, const AcquiredFrame& frame) {
    if (c.observer != nullptr && c.observer->acquired != nullptr) {
        c.observer->acquired(c.observer->context, c.index, frame);
    }
    StartTracking(c.tracker, frame);
    c.state = ChannelState::Tracking;
}

// 2'. Acquiring, the window not yet full: a signal that has visibly ended
//    (EndQuietSlots slots without either tone, at least a shortest frame
//    from where the frame can have begun) is acquired on the window up to
//    that end, a place in the samples (never where a block ended). Only a
//    frame found that ends there is taken; else the window fills as ever.
bool AcquireEnded(ChannelReceiver& c, AcquisitionScratch& scratch) {
    const uint64_t full = c.windowStart + AcquisitionSamples;
    const double shortest = static_cast<double>(ShortestFrameSlots + EndQuietSlots) * NominalPeriod / FastestRate;
    const uint64_t earliest = c.earliestStart + static_cast<uint64_t>(shortest);
    SignalEnd end;
    while (TakeEnd(c.onset, earliest, full, end)) {
        // Judged by the noise floor where the signal ended, whatever the
        // detector has heard since: the same in any blocks.
        AcquiredFrame frame;
        const auto length = static_cast<uint32_t>(end.at - c.windowStart);
        const AcquisitionResult result =
            Acquire(c.ring, c.windowStart, length, c.quietBefore, end.noiseFloor, scratch, frame);
        if (result == AcquisitionResult::Found && FrameEndedBy(c.ring, frame, end.at, end.noiseFloor)) {
            BeginTracking(c, frame);
            return true;
        }
    }
    return false;
}

// 2. Acquiring: once the whole window is in, acquisition finds the frame's
//    clock, timing and start byte, and tracking begins; or it finds none,
//    and the channel goes idle. False while the window's samples are not
//    all in.
bool AcquireInWindow(ChannelReceiver& c, AcquisitionScratch& scratch) {
    if (AcquireEnded(c, scratch)) return true;
    if (c.ring.end - c.windowStart < AcquisitionSamples) return false;
    AcquiredFrame frame;
    const AcquisitionResult result =
        Acquire(c.ring, c.windowStart, AcquisitionSamples, c.quietBefore, c.onset.noiseFloor, scratch, frame);
    if (result != AcquisitionResult::Found) {
        const double at = static_cast<double>(c.windowStart + AcquisitionSamples);
        CountAndTell(c, at, result == AcquisitionResult::TooShort  ? StretchOutcome::TooShort
                     : result == AcquisitionResult::NoStart ? StretchOutcome::NoStart
                                                            : StretchOutcome::RateOutside);
        // The next onset comes after a quiet spell: a new stretch.
        GoIdle(c, static_cast<double>(c.windowStart) + AcquisitionLead);
        return true;
    }
    BeginTracking(c, frame);
    return true;
}

// A start byte (or a byte of signal) right after a frame: a window for it
// from two slots before that byte, silence taken before it but for a few
// samples' grace.
void AcquireNextFrame(ChannelReceiver& c) {
    CountAndTell(c, c.tracker.lastByteStart, StretchOutcome::Heard);
    const double from = c.tracker.lastByteStart - 2.0 * c.tracker.period;
    c.windowStart =
        from > static_cast<double>(RingOldest(c.ring)) ? static_cast<uint64_t>(from) : RingOldest(c.ring);
    // The frame before ends where this one starts: a few samples' grace for
    // where this start byte's first slot really lies.
    const double quiet = c.tracker.lastByteStart - NextFrameGrace;
    c.quietBefore = quiet > static_cast<double>(c.windowStart) ? static_cast<uint64_t>(quiet) : c.windowStart;
    c.earliestStart = c.quietBefore;
    c.handledUntil = static_cast<uint64_t>(c.tracker.lastByteStart);
    c.state = ChannelState::Acquiring;
}

// The stretch the tracker followed is over, with or without a frame.
void EndStretch(ChannelReceiver& c, SlotEvent event) {
    const double at = c.tracker.next;
    if (event == SlotEvent::NotStart) CountAndTell(c, at, StretchOutcome::NoStart);
    if (event == SlotEvent::SignalLost || event == SlotEvent::TooLong) CountAndTell(c, at, StretchOutcome::NoEnd);
    // After a frame, the next one may begin in the byte that ended the
    // stretch: its onset counts from the end of the frame.
    if (event == SlotEvent::StretchEnded) {
        IdleAfterFrame(c, c.tracker.measures.end);
    } else {
        GoIdle(c, at);
    }
}

// 3. Tracking: every slot whose samples are in, until the stretch ends or
//    the next frame is to be acquired (the channel then leaves Tracking).
void TrackSlots(ChannelReceiver& c, FrameSink sink, void* sinkContext) {
    while (NextSlotEnd(c.tracker) <= c.ring.end) {
        const SlotEvent event = TrackSlot(c.tracker, c.ring);
        if (event == SlotEvent::Held) continue;
        if (c.observer != nullptr && c.observer->slot != nullptr) {
            c.observer->slot(c.observer->context, c.index, c.tracker.last);
        }
        if (event == SlotEvent::None) continue;
        if (event == SlotEvent::FrameEnded) {
            FinishFrame(c, sink, sinkContext);
        } else if (event == SlotEvent::NextFrame) {
            AcquireNextFrame(c);
            return;
        } else {
            EndStretch(c, event);
            return;
        }
    }
}

// The channel's stages, as far as the samples in the ring allow.
void Advance(ChannelReceiver& c, AcquisitionScratch& scratch, FrameSink sink, void* sinkContext) {
    for (;;) {
        if (c.state == ChannelState::Idle && !OpenWindow(c)) return;
        if (c.state == ChannelState::Acquiring && !AcquireInWindow(c, scratch)) return;
        if (c.state == ChannelState::Tracking) {
            TrackSlots(c, sink, sinkContext);
            if (c.state == ChannelState::Tracking) return;
        }
    }
}

}  // namespace

bool CreateChannelReceiver(ChannelReceiver& c, uint32_t index, const ResamplerKernel& kernel) {
    std::memset(&c, 0, sizeof c);  // large: never built on the stack
    c.index = index;
    c.ring.values = static_cast<float*>(AllocateBlock(sizeof(float) * RingSamples));
    if (c.ring.values == nullptr || !CreateResamplerState(c.resampler, kernel)) {
        DestroyChannelReceiver(c);
        return false;
    }
    std::memset(c.ring.values, 0, sizeof(float) * RingSamples);
    InitOnsetDetector(c.onset);
    c.state = ChannelState::Idle;
    return true;
}

void DestroyChannelReceiver(ChannelReceiver& c) {
    ReleaseBlock(c.ring.values);
    c.ring.values = nullptr;
    DestroyResamplerState(c.resampler);
}

// Member by member: `to` keeps its index, its observer and its own blocks,
// and takes what `from` holds in them. `working` holds a chunk only while
// it is processed.
void CopyChannelReceiver(ChannelReceiver& to, const ChannelReceiver& from, const ResamplerKernel& kernel) {
    CopyResamplerState(to.resampler, from.resampler, kernel);
    to.lastInput = from.lastInput;
    to.dc = from.dc;
    std::memcpy(to.ring.values, from.ring.values, sizeof(float) * RingSamples);
    to.ring.end = from.ring.end;
    to.onset = from.onset;
    to.tracker = from.tracker;
    to.state = from.state;
    to.windowStart = from.windowStart;
    to.earliestStart = from.earliestStart;
    to.quietBefore = from.quietBefore;
    to.handledUntil = from.handledUntil;
    to.windowFloor = from.windowFloor;
    to.counts = from.counts;
}

namespace {

// Working samples [0, count) of `lanes` channels (at most DcLanes) at the
// same working index and hop phase through their DC blocks, then hop by
// hop through their onset detectors, and on through their stages in turn.
void RunChannels(ChannelReceiver* const* channels, float* const* samples, uint32_t lanes, uint32_t count,
                 AcquisitionScratch& scratch, FrameSink sink, void* sinkContext) {
    const uint64_t at = channels[0]->ring.end;
    DcChannel dc[DcLanes];
    for (uint32_t k = 0; k < lanes; ++k) {
        ChannelReceiver& c = *channels[k];
        // The stream's first sample is taken as the level it has held: a DC
        // offset present from the start is no step for the filter to ring
        // with.
        if (c.ring.end == 0 && count > 0) c.dc.input = samples[k][0];
        dc[k] = {&c.dc, samples[k], &c.ring};
    }
    RunDcBlocks(dc, lanes, count, at);
    // The hop sums over the chunk, up to OnsetHopsAtMost hops a pass, and
    // then the detectors' hops in turn (a channel's onset detector
    // depends on no other's).
    for (uint32_t k = 0; k < lanes; ++k) {
        ChannelReceiver& c = *channels[k];
        for (uint32_t done = 0; done < count;) {
            HopSums hops[OnsetHopsAtMost];
            uint32_t ended = 0;
            const uint32_t n = AddHopSumsOfHops(c.onset, samples[k] + done, count - done, hops, OnsetHopsAtMost, ended);
            uint32_t passed = 0;
            if (c.observer != nullptr && c.observer->hop != nullptr) {
                for (uint32_t h = 0; h < ended; ++h) {  // a hop at a time, watched
                    passed = passed + (OnsetHop - c.onset.inHop);
                    PassOnsetHop(c.onset, hops[h]);
                    c.observer->hop(c.observer->context, c.index, c.onset.position, c.onset);
                }
            } else {
                passed = PassOnsetHops(c.onset, hops, ended);
            }
            if (n > passed) PassOnsetSamples(c.onset, n - passed);
            done = done + n;
        }
    }
    for (uint32_t k = 0; k < lanes; ++k) {
        ChannelReceiver& c = *channels[k];
        // A block's worth of silence lets the filter's state decay towards
        // the denormal range, where arithmetic crawls: it is zero by then.
        if (std::fabs(c.dc.output) < NegligibleState) c.dc.output = 0.0f;
        if (c.dc.level < NegligibleState) c.dc.level = 0.0f;
        c.ring.end = c.ring.end + count;
        Advance(c, scratch, sink, sinkContext);
    }
}

}  // namespace

void ProcessWorkingSamples(ChannelReceiver& c, float* samples, uint32_t count, AcquisitionScratch& scratch,
                           FrameSink sink, void* sinkContext) {
    ChannelReceiver* const channel = &c;
    RunChannels(&channel, &samples, 1, count, scratch, sink, sinkContext);
}

uint32_t ResampleChannel(ChannelReceiver& c, const ResamplerKernel& kernel, const float* samples, uint32_t count) {
    if (count > 0) c.lastInput = samples[count - 1];
    return Resample(kernel, c.resampler, samples, count, c.working);
}

float* ChannelInput(ChannelReceiver& c, const ResamplerKernel& kernel) {
    return ResamplerInput(kernel, c.resampler, c.working);
}

uint32_t ResampleChannelInput(ChannelReceiver& c, const ResamplerKernel& kernel, uint32_t count) {
    if (count > 0) c.lastInput = ChannelInput(c, kernel)[count - 1];
    return ResampleInput(kernel, c.resampler, count, c.working);
}

void ProcessResampledChannels(ChannelReceiver* const* channels, const uint32_t* produced, uint32_t count,
                              AcquisitionScratch& scratch, FrameSink sink, void* sinkContext) {
    for (uint32_t first = 0; first < count;) {
        // Side by side: channels at the same place, that nobody watches (a
        // watcher hears each channel's hops and then its frames, in turn).
        uint32_t lanes = 1;
        const ChannelReceiver& lead = *channels[first];
        while (lanes < DcLanes && first + lanes < count && lead.observer == nullptr) {
            const ChannelReceiver& next = *channels[first + lanes];
            if (next.observer != nullptr || next.ring.end != lead.ring.end || next.onset.inHop != lead.onset.inHop ||
                produced[first + lanes] != produced[first]) {
                break;
            }
            lanes = lanes + 1;
        }
        float* samples[DcLanes];
        for (uint32_t k = 0; k < lanes; ++k) samples[k] = channels[first + k]->working;
        RunChannels(channels + first, samples, lanes, produced[first], scratch, sink, sinkContext);
        first = first + lanes;
    }
}

void ProcessChannelSamples(ChannelReceiver& c, const ResamplerKernel& kernel, const float* samples, uint32_t count,
                           AcquisitionScratch& scratch, FrameSink sink, void* sinkContext) {
    const uint32_t produced = ResampleChannel(c, kernel, samples, count);
    ProcessWorkingSamples(c, c.working, produced, scratch, sink, sinkContext);
}

void EndChannel(ChannelReceiver& c, const ResamplerKernel& kernel, AcquisitionScratch& scratch, FrameSink sink,
                void* sinkContext) {
    // The stream's last level is held, as its first was: a DC offset that
    // ends with the stream is no step for the filter to ring with into the
    // last slots.
    float held[256];
    for (float& x : held) x = c.lastInput;
    for (uint32_t done = 0; done < 2 * kernel.halfTaps + 2; done += 256) {
        ProcessChannelSamples(c, kernel, held, 256, scratch, sink, sinkContext);
    }
    for (uint32_t done = 0; done < EndingSamples; done += 256) {
        float working[256];
        for (float& x : working) x = c.dc.input;
        const uint32_t n = EndingSamples - done < 256 ? EndingSamples - done : 256;
        ProcessWorkingSamples(c, working, n, scratch, sink, sinkContext);
    }
    if (c.state == ChannelState::Tracking && c.tracker.mode == TrackerMode::InFrame) {
        CountAndTell(c, static_cast<double>(c.ring.end), StretchOutcome::NoEnd);
    }
    GoIdle(c, static_cast<double>(c.ring.end));
}

double ChannelHorizon(const ChannelReceiver& c) {
    switch (c.state) {
        case ChannelState::Tracking:
            return c.tracker.mode == TrackerMode::InFrame ? c.tracker.measures.start
                                                          : c.tracker.next - c.tracker.period;
        case ChannelState::Acquiring: return static_cast<double>(c.windowStart);
        case ChannelState::Idle: break;
    }
    uint64_t earliest = c.ring.end;
    for (uint32_t i = 0; i < c.onset.onsetCount; ++i) {
        if (c.onset.onsets[i] >= c.handledUntil && c.onset.onsets[i] < earliest) earliest = c.onset.onsets[i];
    }
    return static_cast<double>(earliest) - static_cast<double>(AcquisitionLead);
}

}  // namespace receiver
}  // namespace quorvel
