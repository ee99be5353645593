// The two tones of one bit slot, measured coherently.
//
// Both tones start at phase zero at the start of every slot and complete a
// whole number of cycles in it (12 and 24) at any clock, so a slot that
// starts at working time t and lasts P samples is correlated with
// exp(-j w (n - t)) at w = 2 pi 12 / P and 2 pi 24 / P. The phase of the
// result then holds the channel's phase and the timing error; its size, the
// tone's amplitude times P / 2.
#ifndef QUORVEL_RECEIVER_TONE_CORRELATION_H
#define QUORVEL_RECEIVER_TONE_CORRELATION_H

#include "receiver/working_signal.h"

namespace quorvel {
namespace receiver {

struct SlotTones {
    Complex space;  // the 0-bit tone
    Complex mark;   // the 1-bit tone
    uint32_t blanked;  // samples taken as silence: louder than the limit
};

// No limit: every sample counts.
constexpr double NoLimit = 1e300;

// Both tones moved off the bit clock by the same frequency (a single-
// sideband radio tuned a little off): `turn` radians a working sample, and
// the phase that shift has reached at the slot's start. The shift's phase
// runs on across slots, so a slot correlated at the shifted frequencies and
// turned back by `phase` keeps the phase of an unshifted one.
struct ToneShift {
    double turn;
    double phase;
};
constexpr ToneShift NoShift = {0.0, 0.0};

// Correlates samples ceil(start) ... ceil(start + period) - 1, which must be
// in the ring. A sample of magnitude over `limit` (an impulse, far louder
// than the signal can be) counts as silence.
SlotTones CorrelateSlot(const SampleRing& ring, double start, double period, double limit = NoLimit,
                        ToneShift toneShift = NoShift);

// The same for a slot that a gap cut: its samples from `cut` on lie `shift`
// samples later (a player's underrun inserted them), so the slot reads
// ceil(start) ... cut - 1 and then cut + shift on, as one slot.
SlotTones CorrelateCutSlot(const SampleRing& ring, double start, double period, uint64_t cut, uint64_t shift,
                           double limit = NoLimit, ToneShift toneShift = NoShift);

// The first working sample that CorrelateSlot reads past for a slot.
inline uint64_t SlotEnd(double start, double period) {
    return static_cast<uint64_t>(start + period) + 2;
}

}  // namespace receiver
}  // namespace quorvel

#endif
