// Acquisition: from the onset of a stretch to the clock, the timing and the
// first slot of its frame.
//
// 1. The clock ratio r. Both tones keep their phase across a whole stretch
//    (they restart at zero in every slot and fit whole cycles in it), so
//    over the window they are two sharp spectral lines at 600 r and 1200 r.
//    r is where the sum of their energies peaks, searched over 0.975 ...
//    1.025 on the window's 4 ms block sums, then refined. Tones that a
//    single-sideband radio tuned off moves by the same s (the bit clock
//    not) lie at 600 r + s and 1200 r + s: each tone's line is looked for
//    on its own, and where they tell of a shift the frame is acquired on it
//    too (every tone correlated at its shifted frequency, the shift's phase
//    turned back) and the start that decides more clearly kept.
// 2. The timing: the slot phase at which the slots' tone energies differ
//    most, summed over the window (|E1 - E0|), on a half-sample grid.
// 3. The frame: the first slot from which eight slots, all carrying signal,
//    decide 00000010, the start byte; or, when the window opens at the
//    stream's first sample, the end of a start byte that began before it.
// 4. The tones' references: the mean coherent correlation of each tone over
//    the slots of the first three bytes that decide for it (where the
//    tones' level moves over them, as under a fade, each slot's taken at
//    the start byte's level), and the noise: the mean energy of the tone
//    that was not sent. The same slots are also followed by a timing loop
//    (a speed that turns within the window turns the tones' phase off any
//    one grid), and where that decides them more clearly, far over the
//    noise, its references, noise and period are kept.
#ifndef QUORVEL_RECEIVER_ACQUISITION_H
#define QUORVEL_RECEIVER_ACQUISITION_H

#include <cstdint>

#include "receiver/tuning.h"
#include "receiver/working_signal.h"

namespace quorvel {
namespace receiver {

constexpr uint32_t AcquisitionSamples = AcquisitionSlots * SamplesPerBit;

// A number of each tone side by side: the 0-bit tone's in [0], the 1-bit
// tone's in [1].
struct TonePair {
    double re[2];
    double im[2];
};

// The rotations of both tones' lines at one clock ratio: at the first
// block's centre, and from one block to the next.
struct ClockTurns {
    TonePair first;
    TonePair step;
};

// The acquisition's working memory: a block of the window's samples and
// sums, and one of the rotations that every window uses, made once.
struct AcquisitionScratch {
    void* block;              // samples ... energies
    void* tables;             // turns ... coarseTurns
    double* samples;          // AcquisitionSamples: the window's, silence and impulses zeroed
    TonePair* running;        // AcquisitionSamples + 1 running sums
    TonePair* lineSums;       // AcquisitionSamples / ShiftBlock block sums
    TonePair* clockSums;      // AcquisitionSamples / LineBlock block sums
    TonePair* lines;          // ShiftSpectrum: the line sums' spectra
    double* energies;         // 2 ShiftSpectrum: the 0-bit tone's lines' energies, then the 1-bit tone's
    Complex* turns;           // ShiftSpectrum / 2: exp(-j 2 pi k / ShiftSpectrum)
    TonePair* toneTurns;      // SamplesPerBit: exp(-j 2 pi cycles n / NominalPeriod) at both tones' cycles
    ClockTurns* coarseTurns;  // CoarseSteps + 1: the coarse clock grid's
};

bool CreateAcquisitionScratch(AcquisitionScratch& scratch);
void DestroyAcquisitionScratch(AcquisitionScratch& scratch);

enum class AcquisitionResult {
    Found,
    TooShort,      // fewer slots of signal than the shortest frame
    NoStart,       // signal, but no start byte at its front
    RateOutside,   // the clock is outside the range searched
};

struct AcquiredFrame {
    double rate;       // bit rate over 50 baud
    double period;     // working samples per slot
    double start;      // working time of the start byte's first slot (before the stream when slots were lost)
    uint32_t lostSlots;  // the start byte's 0 slots before the stream's first whole slot: 0, or 1 to 6
    Complex space;     // expected correlation of a 0 slot's 0-bit tone
    Complex mark;      // expected correlation of a 1 slot's 1-bit tone
    double noise;      // mean energy of a tone's correlation where it was not sent
    double shiftTurn;    // both tones' common shift off the bit clock, in radians a working sample (0: none)
    double shiftOrigin;  // the working time at which the shift's phase is taken as zero
};

// Acquires the frame whose window is working samples [windowStart,
// windowStart + length), all in the ring; samples before `quietBefore` are
// taken as silence (the end of a frame just before, which must not pull
// the clock and timing its way); `noiseFloor` is the onset detector's
// floor (the energy of a 160-sample window at a noise frequency).
AcquisitionResult Acquire(const SampleRing& ring, uint64_t windowStart, uint32_t length, uint64_t quietBefore,
                          double noiseFloor, AcquisitionScratch& scratch, AcquiredFrame& frame);

// True when the frame acquired has visibly ended by working time `end`:
// its last EndQuietSlots whole slots before `end` carry neither tone over
// the presence of acquisition (PresenceRatio times `noiseFloor`), after at
// least a shortest frame's slots from its start byte.
bool FrameEndedBy(const SampleRing& ring, const AcquiredFrame& frame, uint64_t end, double noiseFloor);

}  // namespace receiver
}  // namespace quorvel

#endif
