// Finds where a stretch of the format's signal begins.
//
// Every frame opens with the start byte 0x02, sent as six 0 bits, a 1 and a
// 0: 120 ms of the 0-bit tone first. The detector measures, every 20
// samples, the energy of the last 160 samples at the two tones and at two
// frequencies between hum harmonics away from them (375 and 1625 Hz), whose
// mean, smoothed, is the noise floor. A hop is "above" when
// the 0-bit tone stands 6 dB over that floor. An onset is the first hop at
// which 28 of the last 40 were above, after a quiet spell of at least 6 hops
// that were not (or the start of the stream): one onset for each rise of the
// tone out of quiet, decided by the samples alone. It also marks where the
// signal has visibly ended: where EndQuietSlots slots have passed with
// neither tone over the floor, after a stretch of signal as long as a
// shortest frame.
#ifndef QUORVEL_RECEIVER_ONSET_DETECTOR_H
#define QUORVEL_RECEIVER_ONSET_DETECTOR_H

#include <cstdint>

#include "receiver/tuning.h"
#include "receiver/working_signal.h"

namespace quorvel {
namespace receiver {

static_assert(OnsetWindowHops * OnsetHop == SamplesPerBit, "the detector's window is one slot");
constexpr uint32_t OnsetBins = 4;  // space, mark, two noise frequencies
constexpr uint32_t OnsetTablePeriod = 320;
constexpr uint32_t OnsetQueue = 8;
// Ends seen and not yet taken: a chunk of working samples (at most 2050,
// 103 hops) holds at most 11, each after a run of quiet hops of its own.
constexpr uint32_t EndQueue = 32;
// Quiet hops in a row whose windows cover EndQuietSlots slots.
constexpr uint32_t EndQuietHops = (EndQuietSlots - 1) * OnsetWindowHops + 1;
static_assert(EndGapHops < EndQuietHops, "the quiet that ends a stretch breaks it");
// The shortest stretch of signal whose end counts, in working samples.
constexpr uint64_t ShortestEndedStretch =
    static_cast<uint64_t>((ShortestFrameSlots - EndSlack) * SamplesPerBit / FastestRate);
constexpr uint32_t OnsetLanes = 4;  // the bins side by side
// Samples whose terms go to a hop's sums side by side (each to a part of
// its own); a hop, and the table, hold whole groups.
constexpr uint32_t OnsetGroup = 4;
static_assert(OnsetHop % OnsetGroup == 0 && OnsetTablePeriod % OnsetGroup == 0, "whole groups");

// Sums of x cos and of x sin at every bin, the bins in lanes.
struct OnsetSums {
    alignas(16) double cos[OnsetLanes];
    alignas(16) double sin[OnsetLanes];
};

// Where a stretch of signal has visibly ended: the working index at which
// its quiet run reached EndQuietHops, and the noise floor there (what comes
// later must not change how the stretch is judged).
struct SignalEnd {
    uint64_t at;
    double noiseFloor;
};

// A bin's cosines and sines for a group of rows, side by side: a group of
// samples feeds both at once where the lanes are wide enough.
struct OnsetTableRows {
    alignas(16) float cos[OnsetGroup];
    alignas(16) float sin[OnsetGroup];
};
static_assert(sizeof(OnsetTableRows) == 2 * OnsetGroup * sizeof(float), "the sines right after the cosines");

struct OnsetDetector {
    // exp(-j 2 pi k n / 160) = cos - j sin for every bin k, in groups of
    // OnsetGroup rows: table[g][k].cos[j] is row n = OnsetGroup g + j, so
    // that a group of samples side by side feeds a bin at once.
    OnsetTableRows table[OnsetTablePeriod / OnsetGroup][OnsetBins];
    // The hop so far: sums of x cos and x sin for every bin in OnsetGroup
    // parts added side by side, part j taking the samples whose working
    // index is j modulo OnsetGroup; at the hop's end each bin's sum of
    // them, (part 0 + part 1) + (part 2 + part 3), is the hop's
    // measurement, kept in its slot of hopSums.
    alignas(16) float partCos[OnsetBins][OnsetGroup];
    alignas(16) float partSin[OnsetBins][OnsetGroup];
    // The window's hops, each in its slot (hops % OnsetWindowHops).
    OnsetSums hopSums[OnsetWindowHops];
    // The sums of this turn's hops so far (slots [0, the next hop's)), in
    // slot order from 0.
    OnsetSums lead;
    uint32_t inHop;
    uint64_t position;  // working index of the next sample
    uint64_t hops;      // hops completed
    // Whether each of the last hops (since the first window was full) was
    // above, the newest in bit 0, and how many of the last
    // OnsetHistoryHops were.
    uint64_t aboveHistory;
    uint32_t aboveCount;
    uint32_t quietRun;  // hops in a row that were not above
    double noiseFloor;  // energy of one 160-sample window at a noise frequency
    // The same floor falling back faster after a burst, for the onsets: a
    // frame right after a burst still rises over it.
    double riseFloor;
    bool armed;         // a quiet spell has passed since the last onset
    uint64_t onsets[OnsetQueue];  // working index at which each rise was seen, oldest first
    uint32_t onsetCount;
    uint32_t toneQuietRun;  // hops in a row whose window held neither tone
    uint64_t signalFrom;    // where the stretch of signal before them began (after EndGapHops quiet hops)
    bool inGap;             // EndGapHops quiet hops or more have passed since signalFrom
    SignalEnd ends[EndQueue];  // oldest first
    uint32_t endCount;
    // The newest hop's window, for whoever watches.
    double spaceEnergy;
    double markEnergy;
    double noiseEnergy;
};

void InitOnsetDetector(OnsetDetector& detector);

// Feeds working samples in stream order.
void FeedOnsetDetector(OnsetDetector& detector, const float* samples, uint32_t count);

// The hop's sums of samples [0, count) (the rest of the hop at most), as
// FeedOnsetDetector adds them: to partCos[b][w % 4] the term x cos[n][b],
// w the sample's working index and n its row in the table, in sample order
// within each part. The caller then passes the samples with
// PassOnsetSamples (FeedOnsetDetector does both).
void AddHopSums(OnsetDetector& detector, const float* samples, uint32_t count);

// Moves the detector past `count` samples (the rest of the hop at most)
// whose terms are in the hop's sums, completing the hop when they end it.
void PassOnsetSamples(OnsetDetector& detector, uint32_t count);

// A hop's sums made whole: each bin's (part 0 + part 1) + (part 2 + part 3).
struct HopSums {
    alignas(16) float cos[OnsetBins];
    alignas(16) float sin[OnsetBins];
};

// The hops that one call of AddHopSumsOfHops ends at most, for a caller's
// buffer.
constexpr uint32_t OnsetHopsAtMost = 16;

// The hop sums of samples [0, count) as AddHopSums adds them, in one pass
// over as many hops as they hold: each hop that ends in them made whole
// into hops[0, ended) and its parts back to zero, stopping at the end of
// the `most`-th. Returns the samples taken. The caller then passes each
// ended hop with PassOnsetHop and the samples after the last with
// PassOnsetSamples.
uint32_t AddHopSumsOfHops(OnsetDetector& detector, const float* samples, uint32_t count, HopSums* hops,
                          uint32_t most, uint32_t& ended);

// Moves the detector past the rest of the hop, whose sums AddHopSumsOfHops
// made whole, and completes it.
void PassOnsetHop(OnsetDetector& detector, const HopSums& sums);

// PassOnsetHop for each of hops[0, count) in turn, to the same state, the
// detector's per-hop state kept in registers from the first to the last:
// for a caller that watches no hop in between. Returns the samples passed.
uint32_t PassOnsetHops(OnsetDetector& detector, const HopSums* hops, uint32_t count);

// Removes and returns the oldest end of a signal (EndQuietSlots slots
// without either tone, up to the working index returned) in [notBefore,
// before); false when there is none. Those before `notBefore` are dropped,
// those from `before` on kept.
bool TakeEnd(OnsetDetector& detector, uint64_t notBefore, uint64_t before, SignalEnd& end);

// Removes and returns the oldest onset at or after `notBefore`; false when
// there is none. Older ones are dropped.
bool TakeOnset(OnsetDetector& detector, uint64_t notBefore, uint64_t& onset);

}  // namespace receiver
}  // namespace quorvel

#endif
