#include "receiver/onset_detector.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "receiver/portable_math.h"
#include "receiver/vex_coded.h"

namespace quorvel {
namespace receiver {
namespace {

// Cycles per 160 samples of each bin: the tones, then the noise frequencies.
constexpr double BinCycles[OnsetBins] = {SpaceCycles, MarkCycles, OnsetNoiseCycles[0], OnsetNoiseCycles[1]};
constexpr uint32_t FirstNoiseBin = 2;

// What each hop reads and moves on, apart from the window's sums: taken
// from the detector into locals for a run of hops (registers, where there
// are enough) and put back after it.
struct HopState {
    uint64_t position;
    uint64_t hops;
    uint64_t aboveHistory;
    uint32_t aboveCount;
    uint32_t quietRun;
    double noiseFloor;
    double riseFloor;
    bool armed;
    uint32_t toneQuietRun;
    uint64_t signalFrom;
    bool inGap;
    double spaceEnergy;
    double markEnergy;
    double noiseEnergy;
};

// A hop's steps, inlined into each coding of the run of hops, and the
// tests whose taken side comes only at the stream's start or at a mark:
// the common path laid out straight, where the compiler can be told so.
#if defined(__GNUC__)
#define QUORVEL_HOP_STEP __attribute__((always_inline)) inline
#define QUORVEL_SELDOM(test) __builtin_expect(static_cast<bool>(test), 0)
#else
#define QUORVEL_HOP_STEP inline
#define QUORVEL_SELDOM(test) (test)
#endif

HopState StateOf(const OnsetDetector& d) {
    HopState s;
    s.position = d.position;
    s.hops = d.hops;
    s.aboveHistory = d.aboveHistory;
    s.aboveCount = d.aboveCount;
    s.quietRun = d.quietRun;
    s.noiseFloor = d.noiseFloor;
    s.riseFloor = d.riseFloor;
    s.armed = d.armed;
    s.toneQuietRun = d.toneQuietRun;
    s.signalFrom = d.signalFrom;
    s.inGap = d.inGap;
    s.spaceEnergy = d.spaceEnergy;
    s.markEnergy = d.markEnergy;
    s.noiseEnergy = d.noiseEnergy;
    return s;
}

void PutState(OnsetDetector& d, const HopState& s) {
    d.position = s.position;
    d.hops = s.hops;
    d.aboveHistory = s.aboveHistory;
    d.aboveCount = s.aboveCount;
    d.quietRun = s.quietRun;
    d.noiseFloor = s.noiseFloor;
    d.riseFloor = s.riseFloor;
    d.armed = s.armed;
    d.toneQuietRun = s.toneQuietRun;
    d.signalFrom = s.signalFrom;
    d.inGap = s.inGap;
    d.spaceEnergy = s.spaceEnergy;
    d.markEnergy = s.markEnergy;
    d.noiseEnergy = s.noiseEnergy;
}

// A floor follows the noise slowly as it rises, a hop's noise counted at
// most OnsetFloorRise times the floor (an impulse lifts it by a fraction),
// and falls by `fall` of the difference a hop (NextFloor, on compilers
// without vector lanes). The noise floor falls by OnsetFloorSmoothing, the
// rise floor by OnsetFloorFall.
#if defined(__GNUC__)
// Both floors, or two bins, side by side: each lane does the arithmetic of
// the value alone, in the same order, to the same bits.
typedef double Pair __attribute__((vector_size(16)));
typedef int64_t PairMask __attribute__((vector_size(16)));

// Both floors' next values at once (the noise floor in lane 0, the rise
// floor in lane 1), with selections in place of the branches that noise
// makes a coin toss. Where the noise is at or under the floor it is under
// the ceiling too (the floor's multiple, or the noise itself): the capped
// noise is the noise, and falling differs from rising only in its factor,
// which the noise floor's lane has the same either way.
void NextFloors(HopState& s, double noise) {
    const Pair floor = {s.noiseFloor, s.riseFloor}, heard = {noise, noise};
    const Pair silent = {OnsetSilentEnergy, OnsetSilentEnergy}, rise = {OnsetFloorRise, OnsetFloorRise};
    const Pair smoothing = {OnsetFloorSmoothing, OnsetFloorSmoothing};
    // What falling adds to the factor, lane by lane: the smoothing plus it
    // is the falling factor exactly. A vector cast keeps the bits.
    const Pair faster = {0.0, OnsetFloorFall - OnsetFloorSmoothing};
    static_assert(OnsetFloorSmoothing + (OnsetFloorFall - OnsetFloorSmoothing) == OnsetFloorFall, "exact");
    const Pair ceiling = floor > silent ? rise * floor : heard;
    const Pair capped = heard < ceiling ? heard : ceiling;
    const PairMask below = heard <= floor;
    const Pair factor = smoothing + (Pair)(below & (PairMask)faster);
    const Pair next = floor + (capped - floor) * factor;
    s.noiseFloor = next[0];
    s.riseFloor = next[1];
}
#else
QUORVEL_HOP_STEP double NextFloor(double floor, double noise, double fall) {
    if (noise <= floor) return floor + (noise - floor) * fall;
    const double ceiling = floor > OnsetSilentEnergy ? OnsetFloorRise * floor : noise;
    return floor + ((noise < ceiling ? noise : ceiling) - floor) * OnsetFloorSmoothing;
}

void NextFloors(HopState& s, double noise) {
    s.noiseFloor = NextFloor(s.noiseFloor, noise, OnsetFloorSmoothing);
    s.riseFloor = NextFloor(s.riseFloor, noise, OnsetFloorFall);
}
#endif

// The hop's sums into its slot among the window's, and the window's energy
// at each bin: the sum of its hops in slot order, from 0. The sums of this
// turn's hops before it were kept as they completed; the newest is added to
// them (and kept for the next hop), then the older hops in the slots after
// it: the same bits as adding all eight up, with 4.5 additions a hop in
// place of 8. The sine sums are kept without the minus sign of exp(-j...):
// sums of negated terms are the negated sums, bit for bit, and the energy
// squares the sign away.
#if defined(__GNUC__)
// A bin's four sums, or energies, side by side: each lane does the
// arithmetic of its bin alone, so where the processor's lanes are half as
// wide it is the same as two pairs. Taken and given by reference only
// (by value it would have two callings, with and without the VEX coding).
typedef double Quad __attribute__((vector_size(32)));

// The sums of this turn's hops so far (the detector's `lead`), held in
// registers over a run of hops.
struct Lead {
    Quad cos, sin;
};

QUORVEL_HOP_STEP void LoadQuad(Quad& quad, const double* lanes) { std::memcpy(&quad, lanes, sizeof quad); }

QUORVEL_HOP_STEP void PutQuad(double* lanes, const Quad& quad) { std::memcpy(lanes, &quad, sizeof quad); }

QUORVEL_HOP_STEP void TakeLead(const OnsetDetector& d, Lead& lead) {
    LoadQuad(lead.cos, d.lead.cos);
    LoadQuad(lead.sin, d.lead.sin);
}

QUORVEL_HOP_STEP void PutLead(OnsetDetector& d, const Lead& lead) {
    PutQuad(d.lead.cos, lead.cos);
    PutQuad(d.lead.sin, lead.sin);
}

QUORVEL_HOP_STEP void StoreHop(OnsetDetector& d, Lead& lead, uint32_t slot, const HopSums& sums, double* energy) {
    typedef float Four __attribute__((vector_size(16)));
    Four c, s;
    std::memcpy(&c, sums.cos, sizeof c);
    std::memcpy(&s, sums.sin, sizeof s);
    const Quad freshCos = __builtin_convertvector(c, Quad), freshSin = __builtin_convertvector(s, Quad);
    PutQuad(d.hopSums[slot].cos, freshCos);
    PutQuad(d.hopSums[slot].sin, freshSin);
    Quad windowCos = lead.cos + freshCos, windowSin = lead.sin + freshSin;
    const bool lastOfTurn = slot + 1 == OnsetWindowHops;  // the next hop starts from 0
    lead.cos = lastOfTurn ? Quad{} : windowCos;
    lead.sin = lastOfTurn ? Quad{} : windowSin;
    // The older hops after the newest, in slot order: a jump into one run
    // of additions, at the slot after it.
    static_assert(OnsetWindowHops == 8, "a case for each slot");
    const OnsetSums* h = d.hopSums;
    Quad older;
#define QUORVEL_ADD_OLDER(k)                      \
    LoadQuad(older, h[k].cos);                    \
    windowCos = windowCos + older;                \
    LoadQuad(older, h[k].sin);                    \
    windowSin = windowSin + older
    switch (slot) {
        case 0: QUORVEL_ADD_OLDER(1); [[fallthrough]];
        case 1: QUORVEL_ADD_OLDER(2); [[fallthrough]];
        case 2: QUORVEL_ADD_OLDER(3); [[fallthrough]];
        case 3: QUORVEL_ADD_OLDER(4); [[fallthrough]];
        case 4: QUORVEL_ADD_OLDER(5); [[fallthrough]];
        case 5: QUORVEL_ADD_OLDER(6); [[fallthrough]];
        case 6: QUORVEL_ADD_OLDER(7); [[fallthrough]];
        default: break;
    }
#undef QUORVEL_ADD_OLDER
    const Quad energies = windowCos * windowCos + windowSin * windowSin;
    std::memcpy(energy, &energies, sizeof energies);
}
#else
// The detector's `lead` itself, where there are no vector lanes.
struct Lead {};
void TakeLead(const OnsetDetector&, Lead&) {}
void PutLead(OnsetDetector&, const Lead&) {}

void StoreHop(OnsetDetector& d, Lead&, uint32_t slot, const HopSums& sums, double* energy) {
    const bool lastOfTurn = slot + 1 == OnsetWindowHops;  // the next hop starts from 0
    OnsetSums window;
    for (uint32_t b = 0; b < OnsetLanes; ++b) {
        const double c = static_cast<double>(sums.cos[b]), s = static_cast<double>(sums.sin[b]);
        d.hopSums[slot].cos[b] = c;
        d.hopSums[slot].sin[b] = s;
        window.cos[b] = d.lead.cos[b] + c;
        window.sin[b] = d.lead.sin[b] + s;
        d.lead.cos[b] = lastOfTurn ? 0.0 : window.cos[b];
        d.lead.sin[b] = lastOfTurn ? 0.0 : window.sin[b];
    }
    for (uint32_t h = slot + 1; h < OnsetWindowHops; ++h) {
        for (uint32_t b = 0; b < OnsetLanes; ++b) {
            window.cos[b] = window.cos[b] + d.hopSums[h].cos[b];
            window.sin[b] = window.sin[b] + d.hopSums[h].sin[b];
        }
    }
    for (uint32_t b = 0; b < OnsetLanes; ++b) energy[b] = window.cos[b] * window.cos[b] + window.sin[b] * window.sin[b];
}
#endif

// Keeps a rarely taken step out of line, where the compiler can be told
// so: the hop's common path then saves no registers for it.
#if defined(__GNUC__)
#define QUORVEL_RARE __attribute__((noinline, cold))
#elif defined(_MSC_VER)
#define QUORVEL_RARE __declspec(noinline)
#else
#define QUORVEL_RARE
#endif

// Neither tone in the window: a run long enough marks an end (true when
// the hop marks one). Noise makes each hop's test a coin toss: the run, the
// gap and the stretch's start are selections, not branches.
bool FollowEnd(HopState& s, const double* energy) {
    const double quietLimit = EndQuietRatio * s.noiseFloor > OnsetSilentEnergy ? EndQuietRatio * s.noiseFloor
                                                                                 : OnsetSilentEnergy;
#if defined(__GNUC__)
    const Pair tones = {energy[0], energy[1]}, limits = {quietLimit, quietLimit};
    const PairMask quiet = tones <= limits;
    const bool toneQuiet = (quiet[0] & quiet[1]) != 0;
#else
    const bool toneQuiet = (energy[0] <= quietLimit) & (energy[1] <= quietLimit);
#endif
    const bool restart = !toneQuiet & s.inGap;  // a tone after a gap: a new stretch
    s.signalFrom = s.signalFrom + ((s.position - s.signalFrom) & (0u - uint64_t{restart}));
    const uint32_t run = (s.toneQuietRun + 1) & (0u - static_cast<uint32_t>(toneQuiet));
    s.toneQuietRun = run;
    s.inGap = (s.inGap & toneQuiet) | (run == EndGapHops);
    const uint64_t quietFrom = s.position - uint64_t{EndQuietHops} * OnsetHop;
    return run == EndQuietHops && quietFrom >= s.signalFrom + ShortestEndedStretch;
}

// The 0-bit tone over the rise floor, counted over the history (true when
// the hop is an onset: enough were above after a quiet spell). The tone is
// over both the floor's multiple and the silent energy when it is over the
// greater of them (the multiple when it is not a number, which nothing is
// over).
bool FollowOnset(HopState& s, double spaceEnergy) {
    const double riseLimit = OnsetAboveRatio * s.riseFloor;
    const double limit = OnsetSilentEnergy > riseLimit ? OnsetSilentEnergy : riseLimit;
    const bool above = spaceEnergy > limit;
    static_assert(OnsetHistoryHops <= 64, "the history in one word");
    const uint64_t history = s.aboveHistory;
    const uint32_t leaving = static_cast<uint32_t>(history >> (OnsetHistoryHops - 1)) & 1u;
    const uint32_t count = s.aboveCount - leaving + above;
    s.aboveCount = count;
    s.aboveHistory = (history << 1) | above;
    const uint32_t quiet = (s.quietRun + 1) & (0u - static_cast<uint32_t>(!above));
    s.quietRun = quiet;
    const bool armed = s.armed | (quiet >= OnsetQuietHops);
    const bool onset = armed & above & (count >= OnsetRiseHops);
    s.armed = armed & !onset;
    return onset;
}

// Queues the hop's end and onset, as FollowEnd and FollowOnset found them,
// at the hop's end `at` (the end with the noise floor there), the oldest
// dropped from a full queue.
QUORVEL_RARE void QueueMarks(OnsetDetector& d, bool end, bool onset, uint64_t at, double noiseFloor) {
    if (end) {
        if (d.endCount == EndQueue) {
            for (uint32_t i = 1; i < EndQueue; ++i) d.ends[i - 1] = d.ends[i];
            d.endCount = d.endCount - 1;
        }
        d.ends[d.endCount++] = {at, noiseFloor};
    }
    if (onset) {
        if (d.onsetCount == OnsetQueue) {
            for (uint32_t i = 1; i < OnsetQueue; ++i) d.onsets[i - 1] = d.onsets[i];
            d.onsetCount = d.onsetCount - 1;
        }
        d.onsets[d.onsetCount++] = at;
    }
}

// The hop whose sums are `sums`, ending at s.position: into the window, and
// its window through the floors, the ends and the onsets.
QUORVEL_HOP_STEP void CompleteHop(OnsetDetector& d, HopState& s, Lead& lead, const HopSums& sums) {
    static_assert(OnsetLanes == OnsetBins, "a lane for each bin");
    const uint32_t slot = static_cast<uint32_t>(s.hops % OnsetWindowHops);
    double energy[OnsetBins];
    StoreHop(d, lead, slot, sums, energy);  // the hop's sums are made whole at its end: nothing to clear
    s.hops = s.hops + 1;
    if (QUORVEL_SELDOM(s.hops <= OnsetWindowHops)) {  // one test on the common path for both of the first window's
        if (s.hops < OnsetWindowHops) return;  // the first window is not full yet
    }

    // The noise bins' mean (an energy is never -0, so starting from the
    // first is starting from 0).
    double noise = energy[FirstNoiseBin];
    for (uint32_t b = FirstNoiseBin + 1; b < OnsetBins; ++b) noise = noise + energy[b];
    noise = noise / static_cast<double>(OnsetBins - FirstNoiseBin);
    if (QUORVEL_SELDOM(s.hops == OnsetWindowHops)) {
        s.noiseFloor = noise;
        s.riseFloor = noise;
    } else {
        NextFloors(s, noise);
    }
    s.spaceEnergy = energy[0];
    s.markEnergy = energy[1];
    s.noiseEnergy = s.noiseFloor;
    const bool end = FollowEnd(s, energy);
    const bool onset = FollowOnset(s, energy[0]);
    if (QUORVEL_SELDOM(end | onset)) QueueMarks(d, end, onset, s.position, s.noiseFloor);
}

// Adds samples [0, count) from table row `phase` on to every bin's sums of
// the hop, each to the part of its working index modulo OnsetGroup: the
// same bits on every processor, whether or not it has vector lanes, and
// wherever a block of samples ended. A whole group of samples goes to
// every bin's parts side by side.
inline void AddSample(OnsetDetector& d, float x, uint32_t row) {
    const uint32_t g = row / OnsetGroup, j = row % OnsetGroup;
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        d.partCos[b][j] = d.partCos[b][j] + x * d.table[g][b].cos[j];
        d.partSin[b][j] = d.partSin[b][j] + x * d.table[g][b].sin[j];
    }
}

#if defined(__GNUC__)
typedef float Lanes __attribute__((vector_size(16)));
static_assert(OnsetGroup == 4 && OnsetBins == 4, "one vector of lanes");

inline Lanes LoadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void AddSamples(OnsetDetector& d, const float* samples, uint32_t count, uint32_t phase) {
    uint32_t i = 0;
    for (; i < count && (phase + i) % OnsetGroup != 0; ++i) AddSample(d, samples[i], phase + i);
    if (i + OnsetGroup <= count) {
        Lanes c[OnsetBins], s[OnsetBins];
        for (uint32_t b = 0; b < OnsetBins; ++b) {
            c[b] = LoadLanes(d.partCos[b]);
            s[b] = LoadLanes(d.partSin[b]);
        }
        for (; i + OnsetGroup <= count; i += OnsetGroup) {
            const Lanes x = LoadLanes(samples + i);
            const uint32_t g = (phase + i) / OnsetGroup;
            for (uint32_t b = 0; b < OnsetBins; ++b) {
                c[b] = c[b] + x * LoadLanes(d.table[g][b].cos);
                s[b] = s[b] + x * LoadLanes(d.table[g][b].sin);
            }
        }
        for (uint32_t b = 0; b < OnsetBins; ++b) {
            std::memcpy(d.partCos[b], &c[b], sizeof c[b]);
            std::memcpy(d.partSin[b], &s[b], sizeof s[b]);
        }
    }
    for (; i < count; ++i) AddSample(d, samples[i], phase + i);
}
#else
void AddSamples(OnsetDetector& d, const float* samples, uint32_t count, uint32_t phase) {
    for (uint32_t i = 0; i < count; ++i) AddSample(d, samples[i], phase + i);
}
#endif

// Each bin's parts of the hop's sums in one, (part 0 + part 1) + (part 2 +
// part 3), and the parts back to zero for the next hop.
void MakeWhole(OnsetDetector& d, HopSums& whole) {
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        const float* const c = d.partCos[b];
        const float* const s = d.partSin[b];
        whole.cos[b] = (c[0] + c[1]) + (c[2] + c[3]);
        whole.sin[b] = (s[0] + s[1]) + (s[2] + s[3]);
        for (uint32_t j = 0; j < OnsetGroup; ++j) {
            d.partCos[b][j] = 0.0f;
            d.partSin[b][j] = 0.0f;
        }
    }
}

#if defined(__GNUC__)
#if defined(__clang__)
#define QUORVEL_PICK(a, b, i0, i1, i2, i3) __builtin_shufflevector(a, b, i0, i1, i2, i3)
#else
typedef int32_t LaneMask __attribute__((vector_size(16)));
#define QUORVEL_PICK(a, b, i0, i1, i2, i3) __builtin_shuffle(a, b, LaneMask{i0, i1, i2, i3})
#endif

// Four bins' parts (a bin's in each vector) made whole, the bins in
// lanes: each bin's (part 0 + part 1) + (part 2 + part 3), as MakeWhole.
inline Lanes Whole(Lanes b0, Lanes b1, Lanes b2, Lanes b3) {
    const Lanes low = QUORVEL_PICK(b0, b1, 0, 2, 4, 6) + QUORVEL_PICK(b0, b1, 1, 3, 5, 7);   // b0 01, 23, b1 01, 23
    const Lanes high = QUORVEL_PICK(b2, b3, 0, 2, 4, 6) + QUORVEL_PICK(b2, b3, 1, 3, 5, 7);  // b2, b3
    return QUORVEL_PICK(low, high, 0, 2, 4, 6) + QUORVEL_PICK(low, high, 1, 3, 5, 7);
}
#undef QUORVEL_PICK

// A bin's parts of the hop's cosine sums, then of its sine sums, in one
// vector: each lane does the arithmetic of its part alone, so where the
// processor's lanes are half as wide it is the same as two vectors of
// parts.
typedef float Terms __attribute__((vector_size(32)));
static_assert(sizeof(Terms) == sizeof(OnsetTableRows), "a bin's rows in one vector");

// Every bin's parts of a hop's sums, held in registers over the groups.
struct Parts {
    Terms bins[OnsetBins];
};

// A bin's cosine parts and sine parts in one vector, and back (gcc 12 and
// clang widen and narrow vectors by picking lanes). Macros: a function
// taking or giving the wide vector would have two callings, with and
// without the VEX coding.
#define QUORVEL_JOINED(cos, sin) __builtin_shufflevector(cos, sin, 0, 1, 2, 3, 4, 5, 6, 7)
#define QUORVEL_COS_OF(terms) __builtin_shufflevector(terms, terms, 0, 1, 2, 3)
#define QUORVEL_SIN_OF(terms) __builtin_shufflevector(terms, terms, 4, 5, 6, 7)

inline Parts PartsOf(const OnsetDetector& d) {
    Parts p;
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        p.bins[b] = QUORVEL_JOINED(LoadLanes(d.partCos[b]), LoadLanes(d.partSin[b]));
    }
    return p;
}

inline void PutParts(OnsetDetector& d, const Parts& p) {
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        const Lanes cos = QUORVEL_COS_OF(p.bins[b]), sin = QUORVEL_SIN_OF(p.bins[b]);
        std::memcpy(d.partCos[b], &cos, sizeof cos);
        std::memcpy(d.partSin[b], &sin, sizeof sin);
    }
}

// The terms of `groups` groups of samples from x on, the table's rows from
// `rows` on, to every bin's parts side by side, group after group.
__attribute__((always_inline)) inline void AddGroupTerms(Parts& p, const float* x,
                                                         const OnsetTableRows (*rows)[OnsetBins], uint32_t groups) {
    for (uint32_t k = 0; k < groups; ++k) {
        const Lanes group = LoadLanes(x + k * OnsetGroup);
        const Terms samples = QUORVEL_JOINED(group, group);  // for the cosines and the sines
        for (uint32_t b = 0; b < OnsetBins; ++b) {
            Terms terms;
            std::memcpy(&terms, &rows[k][b], sizeof terms);
            p.bins[b] = p.bins[b] + samples * terms;
        }
    }
}

// The hop's parts made whole into hops[ended], and back to zero. In the
// VEX coding a whole vector at a time, each half (the cosines, the sines)
// on its own: two bins' parts 0 + 1 and 2 + 3, then those sums' pairs, as
// MakeWhole (picked as horizontal sums are).
#define QUORVEL_EVENS(a, b) __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14)
#define QUORVEL_ODDS(a, b) __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15)
static_assert(sizeof(HopSums) == sizeof(Terms) && offsetof(HopSums, sin) == sizeof(Lanes), "cosines, then sines");
template <bool Vex>
__attribute__((always_inline)) inline void EndHop(Parts& p, HopSums* hops, uint32_t& ended) {
    const Terms* t = p.bins;
#if QUORVEL_VEX_CODED
    if constexpr (Vex) {
        const Terms low = QUORVEL_EVENS(t[0], t[1]) + QUORVEL_ODDS(t[0], t[1]);
        const Terms high = QUORVEL_EVENS(t[2], t[3]) + QUORVEL_ODDS(t[2], t[3]);
        const Terms whole = QUORVEL_EVENS(low, high) + QUORVEL_ODDS(low, high);
        std::memcpy(&hops[ended], &whole, sizeof whole);
    } else
#endif
    {
        const Lanes cos =
            Whole(QUORVEL_COS_OF(t[0]), QUORVEL_COS_OF(t[1]), QUORVEL_COS_OF(t[2]), QUORVEL_COS_OF(t[3]));
        const Lanes sin =
            Whole(QUORVEL_SIN_OF(t[0]), QUORVEL_SIN_OF(t[1]), QUORVEL_SIN_OF(t[2]), QUORVEL_SIN_OF(t[3]));
        std::memcpy(hops[ended].cos, &cos, sizeof cos);
        std::memcpy(hops[ended].sin, &sin, sizeof sin);
    }
    ended = ended + 1;
    for (uint32_t b = 0; b < OnsetBins; ++b) p.bins[b] = Terms{};
}
#undef QUORVEL_EVENS
#undef QUORVEL_ODDS

// The groups of samples [i, count) from a group's start: the terms of a
// group to every bin's parts side by side, the parts in registers, each
// hop made whole at its end. The rest of the hop under way first, then
// whole hops of a fixed number of groups, then the groups of the last,
// unfinished hop. Returns the sample it stopped at: the start of the last,
// partial group, or the end of the `most`-th hop.
template <bool Vex>
__attribute__((always_inline)) inline uint32_t AddGroupsOf(OnsetDetector& d, const float* samples, uint32_t i,
                                                            uint32_t count, uint32_t inHop, uint32_t row, HopSums* hops,
                                                            uint32_t most, uint32_t& ended) {
    constexpr uint32_t HopGroups = OnsetHop / OnsetGroup;
    Parts p = PartsOf(d);
    uint32_t made = ended;  // in a register, not through the reference
    const float* x = samples + i;
    const OnsetTableRows(*rows)[OnsetBins] = d.table + row / OnsetGroup;
    uint32_t groups = (count - i) / OnsetGroup;  // whole groups left
    // The table's rows on past a hop's, back to the start after the last
    // hop's (a hop never wraps the table).
    const auto nextRows = [&](uint32_t hopGroups) {
        rows = rows + hopGroups;
        if (rows == d.table + OnsetTablePeriod / OnsetGroup) rows = d.table;
    };
    const uint32_t toEnd = (OnsetHop - inHop) / OnsetGroup;  // groups to the hop's end
    if (groups >= toEnd) {
        AddGroupTerms(p, x, rows, toEnd);
        EndHop<Vex>(p, hops, made);
        x = x + toEnd * OnsetGroup;
        groups = groups - toEnd;
        nextRows(toEnd);
        while (made < most && groups >= HopGroups) {
            AddGroupTerms(p, x, rows, HopGroups);
            EndHop<Vex>(p, hops, made);
            x = x + OnsetHop;
            groups = groups - HopGroups;
            nextRows(HopGroups);
        }
        if (made == most) groups = 0;
    }
    // Fewer than the hop's rest: the hop goes on in the next call.
    AddGroupTerms(p, x, rows, groups);
    x = x + groups * OnsetGroup;
    PutParts(d, p);
    ended = made;
    return static_cast<uint32_t>(x - samples);
}

#undef QUORVEL_JOINED
#undef QUORVEL_COS_OF
#undef QUORVEL_SIN_OF

uint32_t AddGroupsPlain(OnsetDetector& d, const float* samples, uint32_t i, uint32_t count, uint32_t inHop,
                        uint32_t row, HopSums* hops, uint32_t most, uint32_t& ended) {
    return AddGroupsOf<false>(d, samples, i, count, inHop, row, hops, most, ended);
}

#if QUORVEL_VEX_CODED
QUORVEL_VEX_CODED_FUNCTION uint32_t AddGroupsVex(OnsetDetector& d, const float* samples, uint32_t i, uint32_t count,
                                                 uint32_t inHop, uint32_t row, HopSums* hops, uint32_t most,
                                                 uint32_t& ended) {
    return AddGroupsOf<true>(d, samples, i, count, inHop, row, hops, most, ended);
}
#endif

uint32_t AddGroups(OnsetDetector& d, const float* samples, uint32_t i, uint32_t count, uint32_t inHop, uint32_t row,
                   HopSums* hops, uint32_t most, uint32_t& ended) {
    if (i + OnsetGroup > count) return i;
#if QUORVEL_VEX_CODED
    if (VexCoded()) return AddGroupsVex(d, samples, i, count, inHop, row, hops, most, ended);
#endif
    return AddGroupsPlain(d, samples, i, count, inHop, row, hops, most, ended);
}
#else
uint32_t AddGroups(OnsetDetector&, const float*, uint32_t i, uint32_t, uint32_t, uint32_t, HopSums*, uint32_t,
                   uint32_t&) {
    return i;
}
#endif

// Samples [i, end) a sample at a time, each hop that ends among them
// made whole into `hops`; where it stopped: at `end`, or just after the hop
// that filled `hops`.
uint32_t AddOneByOne(OnsetDetector& d, const float* samples, uint32_t i, uint32_t end, uint32_t& row,
                     uint32_t& inHop, HopSums* hops, uint32_t most, uint32_t& ended) {
    for (; i < end; ++i) {
        AddSample(d, samples[i], row);
        row = row + 1;
        inHop = inHop + 1;
        if (inHop == OnsetHop) {
            MakeWhole(d, hops[ended++]);
            inHop = 0;
            row = row % OnsetTablePeriod;
            if (ended == most) return i + 1;
        }
    }
    return i;
}

}  // namespace

uint32_t AddHopSumsOfHops(OnsetDetector& d, const float* samples, uint32_t count, HopSums* hops, uint32_t most,
                          uint32_t& ended) {
    static_assert(OnsetTablePeriod % OnsetHop == 0, "a hop's rows lie in one run of the table");
    static_assert(OnsetHop % OnsetGroup == 0, "a hop ends at a group's end");
    ended = 0;
    if (most == 0) return 0;
    uint32_t inHop = d.inHop;
    uint32_t row = static_cast<uint32_t>(d.position % OnsetTablePeriod);
    uint32_t i = 0;
    while (i < count) {
        // A sample at a time up to a group's start (the hop's start is
        // one)...
        const uint32_t toGroup = (OnsetGroup - row % OnsetGroup) % OnsetGroup;
        i = AddOneByOne(d, samples, i, count - i < toGroup ? count : i + toGroup, row, inHop, hops, most, ended);
        if (ended == most) return i;
        // ... then whole groups side by side ...
        const uint32_t from = i;
        i = AddGroups(d, samples, i, count, inHop, row, hops, most, ended);
        inHop = inHop + (i - from);
        row = row + (i - from);
        if (ended == most) return i;
        while (inHop >= OnsetHop) inHop = inHop - OnsetHop;
        row = row % OnsetTablePeriod;
        // ... and a sample at a time to the end (a group's part, or all of
        // them without vector lanes).
        i = AddOneByOne(d, samples, i, count, row, inHop, hops, most, ended);
        if (ended == most) return i;
    }
    return i;
}

namespace {

// PassOnsetHops' run of hops, for each coding.
QUORVEL_HOP_STEP void PassHopsOf(OnsetDetector& d, const HopSums* hops, uint32_t count) {
    HopState s = StateOf(d);
    Lead lead;
    TakeLead(d, lead);
    s.position = s.position - d.inHop;  // the hop's start: each hop moves on by a whole one
    d.inHop = 0;
    for (uint32_t h = 0; h < count; ++h) {
        s.position = s.position + OnsetHop;
        CompleteHop(d, s, lead, hops[h]);
    }
    PutLead(d, lead);
    PutState(d, s);
}

void PassHopsPlain(OnsetDetector& d, const HopSums* hops, uint32_t count) { PassHopsOf(d, hops, count); }

#if QUORVEL_VEX_CODED
QUORVEL_VEX_CODED_FUNCTION void PassHopsVex(OnsetDetector& d, const HopSums* hops, uint32_t count) {
    PassHopsOf(d, hops, count);
}
#endif

}  // namespace

uint32_t PassOnsetHops(OnsetDetector& d, const HopSums* hops, uint32_t count) {
    if (count == 0) return 0;
    const uint32_t passed = count * OnsetHop - d.inHop;
#if QUORVEL_VEX_CODED
    if (VexCoded()) {
        PassHopsVex(d, hops, count);
    } else {
        PassHopsPlain(d, hops, count);
    }
#else
    PassHopsPlain(d, hops, count);
#endif
    return passed;
}

void PassOnsetHop(OnsetDetector& d, const HopSums& sums) { PassOnsetHops(d, &sums, 1); }

void InitOnsetDetector(OnsetDetector& detector) {
    std::memset(&detector, 0, sizeof detector);  // large: never built on the stack
    detector.armed = true;  // the start of the stream is quiet enough
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        for (uint32_t n = 0; n < OnsetTablePeriod; ++n) {
            const double angle = TwoPi * BinCycles[b] * static_cast<double>(n) / NominalPeriod;
            detector.table[n / OnsetGroup][b].cos[n % OnsetGroup] = static_cast<float>(Cos(angle));
            detector.table[n / OnsetGroup][b].sin[n % OnsetGroup] = static_cast<float>(Sin(angle));
        }
    }
}

void AddHopSums(OnsetDetector& d, const float* samples, uint32_t count) {
    // The rest of the hop; a hop never wraps the table (320 = 16 hops).
    static_assert(OnsetTablePeriod % OnsetHop == 0, "a hop's rows lie in one run of the table");
    AddSamples(d, samples, count, static_cast<uint32_t>(d.position % OnsetTablePeriod));
}

void PassOnsetSamples(OnsetDetector& d, uint32_t count) {
    if (d.inHop + count == OnsetHop) {
        HopSums whole;
        MakeWhole(d, whole);
        PassOnsetHop(d, whole);  // the rest of the hop is `count`
        return;
    }
    d.position = d.position + count;
    d.inHop = d.inHop + count;
}

void FeedOnsetDetector(OnsetDetector& d, const float* samples, uint32_t count) {
    for (uint32_t done = 0; done < count;) {
        HopSums hops[OnsetHopsAtMost];
        uint32_t ended = 0;
        const uint32_t n = AddHopSumsOfHops(d, samples + done, count - done, hops, OnsetHopsAtMost, ended);
        const uint32_t passed = PassOnsetHops(d, hops, ended);
        if (n > passed) PassOnsetSamples(d, n - passed);
        done = done + n;
    }
}

namespace {

// Removes and returns the oldest of `count` positions at or after
// `notBefore`, dropping the older ones.
bool TakeOldest(uint64_t* positions, uint32_t& count, uint64_t notBefore, uint64_t& taken) {
    uint32_t skip = 0;
    while (skip < count && positions[skip] < notBefore) ++skip;
    const bool found = skip < count;
    if (found) {
        taken = positions[skip];
        skip = skip + 1;
    }
    for (uint32_t i = skip; i < count; ++i) positions[i - skip] = positions[i];
    count = count - skip;
    return found;
}

}  // namespace

bool TakeOnset(OnsetDetector& d, uint64_t notBefore, uint64_t& onset) {
    return TakeOldest(d.onsets, d.onsetCount, notBefore, onset);
}

bool TakeEnd(OnsetDetector& d, uint64_t notBefore, uint64_t before, SignalEnd& end) {
    uint32_t skip = 0;
    while (skip < d.endCount && d.ends[skip].at < notBefore) ++skip;
    // One from `before` on stays, first in the queue.
    const bool found = skip < d.endCount && d.ends[skip].at < before;
    if (found) {
        end = d.ends[skip];
        skip = skip + 1;
    }
    for (uint32_t i = skip; i < d.endCount; ++i) d.ends[i - skip] = d.ends[i];
    d.endCount = d.endCount - skip;
    return found;
}

}  // namespace receiver
}  // namespace quorvel
