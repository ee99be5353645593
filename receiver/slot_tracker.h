// Tracking: one bit slot after another, from a frame's start byte to its end
// byte, deciding each bit coherently and holding the timing.
//
// Every slot is correlated with both tones at phase zero at its start. The
// references hold what each tone's correlation should be when it was sent
// (the channel's gain and phase), so the decision is the likelihood ratio
// of the two hypotheses in Gaussian noise:
//     LLR = (2 Re(Z1 R1*) - |R1|^2) / N1 - (2 Re(Z0 R0*) - |R0|^2) / N0
// with N0, N1 the noise energy of one correlation with each tone (measured
// where the other tone was sent: in a room each tone rings into the other's
// slots by its own amount). The phase of the sent tone
// against its reference, over the tone's frequency, is the timing error in
// samples; a second-order loop on it corrects the next slot's start and the
// period (where the slots stand far over the noise, a third-order one that
// also follows the period's rate of change: a speed that wobbles), so the
// clock is followed across a whole 2,001-byte frame. The
// references and the noise follow the channel slowly; a gap of silence or
// of the room's noise inside a frame (an underrun) is cut out of the slot it
// falls in, and the slots after it are taken that much later; the tones' level
// over the references follows it within a few slots, so that an automatic
// gain control's swing or a fade moves no decision and loses no slot.
#ifndef QUORVEL_RECEIVER_SLOT_TRACKER_H
#define QUORVEL_RECEIVER_SLOT_TRACKER_H

#include <cstdint>

#include "receiver/acquisition.h"
#include "receiver/tone_correlation.h"
#include "receiver/tuning.h"
#include "receiver/working_signal.h"

namespace quorvel {
namespace receiver {

// What one frame's bits measured, for its assessment.
struct FrameMeasures {
    uint32_t slots;          // from start to end, those before the stream included
    uint32_t bits;           // measured
    double start;            // working time of the first slot
    double end;              // working time after the last slot
    double logIntact;        // sum over bits of log P(bit decided right)
    double marginSum;
    double minMargin;
    double signalEnergy;     // sums over bits of the sent tone's energy
    double noiseEnergy;      // ... and of the other tone's
    uint32_t quietSlots;     // bits whose other tone held almost none of the noise it holds on average
    double spaceAmplitude;   // mean |R0| and |R1| over the frame
    double markAmplitude;
};

enum class TrackerMode {
    InFrame,     // between a start byte and its end byte
    AfterFrame,  // one byte after an end byte: a start byte begins another frame, anything else ends
};

enum class SlotEvent {
    None,
    FrameEnded,   // an end byte completed a frame: bytes and measures are ready
    NotStart,     // the first byte was not 0x02
    Held,         // no slot decided: a gap inside the frame, whose end is not yet in
    SignalLost,   // the signal faded before an end byte
    TooLong,      // 2,001 bytes without an end byte
    StretchEnded, // after a frame, something other than a start byte
    NextFrame,    // after a frame, a start byte: another frame, to acquire afresh
};

// What one slot gave, for whoever watches.
struct SlotRecord {
    double start;
    double period;
    SlotTones tones;
    double llr;
    int bit;
    bool present;
    double noise;  // the noise energy of one correlation, as the tracker holds it
    double sureLlr;  // the LLR that the bit's probability of being right is taken from
};

// One of a frame's least sure bits, for the second pass.
struct WeakBit {
    uint32_t index;  // in the frame's bits, from the start byte's first, most significant first
    double llr;      // its log-likelihood ratio's magnitude
};

// The logarithms of the timing loop's slot ratios, taken once a frame.
struct LoopLogs {
    double quiet;  // of QuietLoopRatio
    double fast;   // of FastLoopRatio
    double rate;   // of RateLoopRatio
    double most;   // of MostSlotRatio
};

struct SlotTracker {
    TrackerMode mode;
    double next;       // working time of the next slot's start
    double period;
    double periodRate;  // the period's change a slot, working samples (a speed that changes)
    Complex space;     // references
    Complex mark;
    double level;      // the tones' amplitude now over the references' (1 at the start): an AGC's or a fade's swing
    double shiftTurn;   // both tones' common shift off the bit clock, radians a working sample
    double shiftPhase;  // the shift's phase at `next`, in the sender's time (a gap does not move it)
    double noise;       // of one correlation, both tones together
    double spaceNoise;  // the 0-bit tone's correlation where a 1 was sent
    double markNoise;   // the 1-bit tone's correlation where a 0 was sent
    double slotRatio;   // the log of the sent tone's energy over the other's, followed over a few slots
    LoopLogs loopLogs;
    uint8_t absent[8];  // presence of the last 8 slots, 1 = no signal
    uint32_t absentCount;
    uint32_t slotIndex;
    uint8_t bytes[LongestFrameBytes];
    uint32_t byteCount;
    uint32_t bitsInByte;
    uint32_t currentByte;
    FrameMeasures measures;
    FrameMeasures byteMeasures;  // the byte being received, until it joins the frame
    WeakBit weakest[WeakBitsKept];  // the frame's least sure bits after its start byte, surest last
    uint32_t weakCount;
    SlotRecord last;
    double lastByteStart;  // working time of the last whole byte's first slot
    uint64_t gapFrom;      // a gap's first sample, in the slot at `next`; 0: none
    uint64_t gapScanned;   // the gap's samples looked at so far
    uint64_t gapNeed;      // the ring's end it waits for
    double gapLimit;       // the magnitude under which its samples lie
    uint64_t noGapBefore;  // a hole that was no gap: none looked for before its end
};

// Starts tracking at the start byte that acquisition found.
void StartTracking(SlotTracker& tracker, const AcquiredFrame& frame);

// Working samples needed in the ring for the next slot (and for seeing
// whether a gap begins in it), or for looking further into a gap.
inline uint64_t NextSlotEnd(const SlotTracker& tracker) {
    if (tracker.gapFrom != 0) return tracker.gapNeed;
    return SlotEnd(tracker.next, tracker.period) + GapRun;
}

// Decides the next slot, whose samples are in the ring.
SlotEvent TrackSlot(SlotTracker& tracker, const SampleRing& ring);

}  // namespace receiver
}  // namespace quorvel

#endif
