#include "receiver/dc_block.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "receiver/tuning.h"

namespace quorvel {
namespace receiver {
namespace {

// Sample i of one channel through its block, the rule as it reads: for the
// samples that open or close a step out of digital silence.
inline void DcStep(DcBlock& dc, const DcChannel& channel, uint32_t i, uint64_t at) {
    const float x = channel.samples[i];
    // Out of digital silence, a step (a recorder's input switching on, to
    // its offset, as the tones begin at phase zero) is taken as the level
    // held, as the stream's first sample is: it would ring through the
    // block for slots. A step's second sample stays within StepSpread of
    // its first, where a tone's swings by far more.
    if (dc.stepFrom != 0.0f) {
        if (std::fabs(x - dc.stepFrom) < StepSpread * std::fabs(dc.stepFrom)) {
            dc.input = dc.stepFrom;
            dc.output = 0.0f;
            dc.level = 0.0f;
            if (i > 0) channel.samples[i - 1] = 0.0f;
            channel.ring->values[(at + i - 1) & (RingSamples - 1)] = 0.0f;
        }
        dc.stepFrom = 0.0f;
    } else if (dc.input == 0.0f && dc.output == 0.0f && x != 0.0f) {
        dc.stepFrom = x;
    }
    const float y = x - dc.input + DcPole * dc.output;
    // An impulse, far over the recent level, passes to the ring (where the
    // tone measurements blank it) but not into the filter's state, which
    // would ring with it for slots. Out of silence, every sample counts: a
    // sound that rises is none.
    const float magnitude = std::fabs(y);
    const bool silent = dc.level < QuietestLevel;
    const float limit = silent ? magnitude : ImpulseOverLevel * dc.level;
    const float heard = magnitude < limit ? magnitude : limit;
    dc.level = dc.level + (heard - dc.level) * (heard > dc.level ? LevelRise : LevelFall);
    if (magnitude <= limit) {
        dc.output = y;
        dc.input = x;
    }
    channel.samples[i] = y;
    channel.ring->values[(at + i) & (RingSamples - 1)] = y;
}

// One channel alone: DcStep's arithmetic, to the same bits, with the
// rules that rarely apply off the per-sample path. Its chains of dependent
// steps a sample are the filter's (a product and a sum) and the level's
// (a difference, a product, a sum and the larger of two): the processor
// runs them side by side, the level's the longer. As in RunLanes:
// - out of silence, a sample that passes no impulse's limit (magnitude
//   at most 8 level) is heard whole, and its rise stays under the cap
//   (level + 0.875 level): the level is the larger of level + LevelRise d
//   and level + LevelFall d, d = magnitude - level;
// - in silence every sample is heard whole and nothing caps the rise;
// - a sample over the limit leaves the state as it was, and the level
//   rises to the cap, level + 0.875 level.
inline void OneStep(DcBlock& dc, const DcChannel& channel, uint32_t i, uint64_t at) {
    const float x = channel.samples[i];
    // The step rule's samples: a step pending, or the first sound out of
    // digital silence (whose state is all zeros).
    if (dc.stepFrom != 0.0f || (dc.output == 0.0f && dc.input == 0.0f && x != 0.0f)) {
        DcStep(dc, channel, i, at);
        return;
    }
    const float y = x - dc.input + DcPole * dc.output;
    const float magnitude = std::fabs(y);
    const float level = dc.level;
    const float limit = level < QuietestLevel ? magnitude : ImpulseOverLevel * level;
    channel.samples[i] = y;
    channel.ring->values[(at + i) & (RingSamples - 1)] = y;
    if (magnitude > limit) {  // an impulse: rare, and out of silence
        dc.level = level + (ImpulseOverLevel - 1.0f) * LevelRise * level;
        return;
    }
    const float above = magnitude - level;
    const float risen = level + above * LevelRise, fallen = level + above * LevelFall;
    dc.level = risen > fallen ? risen : fallen;
    dc.output = y;
    dc.input = x;
}

#if defined(__GNUC__)
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t Mask __attribute__((vector_size(16)));
static_assert(DcLanes == 4 && OnsetLanes == 4, "one vector of lanes");

Lanes Splat(float x) { return Lanes{x, x, x, x}; }

// An onset detector's sums of the hop, held in lanes through a run: the
// terms of sample n of the run are added as AddHopSums adds them, the
// sample taken as it is once the run's next sample has been filtered (a
// step found there takes it back to zero).
struct HopSums {
    Lanes cos, sin;
    const float (*cosines)[OnsetLanes];  // the rows of the run's first sample on
    const float (*sines)[OnsetLanes];
};

HopSums TakeHopSums(const OnsetDetector& d) {
    HopSums sums;
    std::memcpy(&sums.cos, d.currentCos, sizeof sums.cos);
    std::memcpy(&sums.sin, d.currentSin, sizeof sums.sin);
    const auto row = static_cast<uint32_t>(d.position % OnsetTablePeriod);
    sums.cosines = d.cosines + row;
    sums.sines = d.sines + row;
    return sums;
}

void GiveHopSums(OnsetDetector& d, const HopSums& sums) {
    std::memcpy(d.currentCos, &sums.cos, sizeof sums.cos);
    std::memcpy(d.currentSin, &sums.sin, sizeof sums.sin);
}

inline void AddTerms(HopSums& sums, float x, uint32_t n) {
    Lanes c, s;
    std::memcpy(&c, sums.cosines[n], sizeof c);
    std::memcpy(&s, sums.sines[n], sizeof s);
    sums.cos = sums.cos + x * c;
    sums.sin = sums.sin + x * s;
}

// One channel, its samples added to its onset detector's sums (Sums) in
// the same loop.
template <bool Sums>
void RunOne(const DcChannel& channel, uint32_t count, uint64_t at) {
    DcBlock dc = *channel.block;
    HopSums sums{};
    if (Sums) sums = TakeHopSums(*channel.onset);
    for (uint32_t i = 0; i < count; ++i) {
        OneStep(dc, channel, i, at);
        if (Sums && i > 0) AddTerms(sums, channel.samples[i - 1], i - 1);
    }
    if (Sums && count > 0) AddTerms(sums, channel.samples[count - 1], count - 1);
    if (Sums) GiveHopSums(*channel.onset, sums);
    *channel.block = dc;
}

// Two channels, one after the other at every sample: each channel's steps
// as in RunOne, independent of the other's, so that the processor runs
// both side by side. (The vector lanes take more steps a sample to move
// samples in and out of the lanes than two channels' scalar steps take; for
// three or four channels the scalar steps run out of registers.)
template <bool Sums>
void RunTwo(const DcChannel* channels, uint32_t count, uint64_t at) {
    DcBlock dc[2] = {*channels[0].block, *channels[1].block};
    HopSums sums[2] = {};
    if (Sums) {
        sums[0] = TakeHopSums(*channels[0].onset);
        sums[1] = TakeHopSums(*channels[1].onset);
    }
    for (uint32_t i = 0; i < count; ++i) {
        OneStep(dc[0], channels[0], i, at);
        OneStep(dc[1], channels[1], i, at);
        if (Sums && i > 0) {
            AddTerms(sums[0], channels[0].samples[i - 1], i - 1);
            AddTerms(sums[1], channels[1].samples[i - 1], i - 1);
        }
    }
    for (uint32_t k = 0; k < 2; ++k) {
        if (Sums && count > 0) AddTerms(sums[k], channels[k].samples[count - 1], count - 1);
        if (Sums) GiveHopSums(*channels[k].onset, sums[k]);
        *channels[k].block = dc[k];
    }
}

// Whether any of the first N lanes of a mask is set.
template <uint32_t N>
bool Any(Mask m) {
    int32_t any = 0;
    for (uint32_t k = 0; k < N; ++k) any = any | m[k];
    return any != 0;
}

// N channels side by side. Every lane takes the steps of DcStep but for
// the step rule (a sample that opens or closes a step goes through DcStep
// itself), with selections in place of the branches that noise makes a
// coin toss, and with the level's update in the form whose chain of
// dependent steps a sample is shortest. Rounding keeps the order of
// values, and a product by a power of two is exact, so:
// - outside silence (the level at least QuietestLevel) heard > level
//   exactly when magnitude > level, and heard - level is the smaller of
//   the roundings of magnitude - level and of 8 level - level (8 level is
//   exact), that is of 7 level; in silence heard is the magnitude;
// - of level + LevelRise d and level + LevelFall d, the first is the
//   larger exactly when d > 0: the level taken is always the larger;
// - a rise to the impulse's cap is level + LevelRise 7 level, rounded as
//   level + 0.875 level, and is the smaller whenever it is taken:
//   the new level is min(max(level + LevelRise (magnitude - level),
//   level + LevelFall (magnitude - level)), that cap), with no cap in
//   silence.
// With Sums, each lane's samples go to its onset detector's sums too.
template <uint32_t N, bool Sums>
void RunLanes(const DcChannel* channels, uint32_t count, uint64_t at) {
    Lanes input = Splat(0.0f), output = Splat(0.0f), level = Splat(0.0f);
    DcBlock blocks[N];
    HopSums sums[N];
    bool stepping = false;  // a lane's stepFrom is set
    for (uint32_t k = 0; k < N; ++k) {
        blocks[k] = *channels[k].block;
        input[k] = blocks[k].input;
        output[k] = blocks[k].output;
        level[k] = blocks[k].level;
        stepping = stepping || blocks[k].stepFrom != 0.0f;
        if (Sums) sums[k] = TakeHopSums(*channels[k].onset);
    }
    static_assert((ImpulseOverLevel - 1.0f) * LevelRise == 0.875f, "the impulse's cap on the rise, in one product");
    const Lanes zero = Splat(0.0f), pole = Splat(DcPole), rise = Splat(LevelRise), fall = Splat(LevelFall);
    const Lanes over = Splat(ImpulseOverLevel), capped = Splat((ImpulseOverLevel - 1.0f) * LevelRise);
    const Lanes quietest = Splat(QuietestLevel), unbounded = Splat(std::numeric_limits<float>::infinity());
    const Mask magnitudeBits = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    for (uint32_t i = 0; i < count; ++i) {
        Lanes x = zero;
        for (uint32_t k = 0; k < N; ++k) x[k] = channels[k].samples[i];
        // The step rule's samples: a step pending, or the first sound out
        // of digital silence (whose state is all zeros).
        if ((stepping || Any<N>(output == zero)) &&
            (stepping || Any<N>((input == zero) & (output == zero) & (x != zero)))) {
            stepping = false;
            for (uint32_t k = 0; k < N; ++k) {
                DcBlock& dc = blocks[k];
                dc.input = input[k];
                dc.output = output[k];
                dc.level = level[k];
                DcStep(dc, channels[k], i, at);
                input[k] = dc.input;
                output[k] = dc.output;
                level[k] = dc.level;
                stepping = stepping || dc.stepFrom != 0.0f;
            }
        } else {
            const Lanes y = x - input + pole * output;
            const Lanes magnitude = (Lanes)((Mask)y & magnitudeBits);  // the sign bit cleared
            const Mask silent = level < quietest;
            const Lanes limit = silent ? magnitude : over * level;
            const Lanes above = magnitude - level;
            const Lanes risen = level + above * rise, fallen = level + above * fall;
            const Lanes followed = risen > fallen ? risen : fallen;
            const Lanes ceiling = silent ? unbounded : level + capped * level;
            level = followed < ceiling ? followed : ceiling;
            // An impulse is rare: the branch costs nothing, where a
            // selection would lengthen the filter's chain.
            const Mask skipped = magnitude > limit;
            if (Any<N>(skipped)) {
                output = skipped ? output : y;
                input = skipped ? input : x;
            } else {
                output = y;
                input = x;
            }
            const uint64_t index = (at + i) & (RingSamples - 1);
            for (uint32_t k = 0; k < N; ++k) {
                channels[k].samples[i] = y[k];
                channels[k].ring->values[index] = y[k];
            }
        }
        if (Sums && i > 0) {
            for (uint32_t k = 0; k < N; ++k) AddTerms(sums[k], channels[k].samples[i - 1], i - 1);
        }
    }
    for (uint32_t k = 0; k < N; ++k) {
        if (Sums && count > 0) AddTerms(sums[k], channels[k].samples[count - 1], count - 1);
        if (Sums) GiveHopSums(*channels[k].onset, sums[k]);
        *channels[k].block = DcBlock{input[k], output[k], level[k], blocks[k].stepFrom};
    }
}

template <bool Sums>
void RunAll(const DcChannel* channels, uint32_t lanes, uint32_t count, uint64_t at) {
    switch (lanes) {
        case 1: RunOne<Sums>(channels[0], count, at); return;
        case 2: RunTwo<Sums>(channels, count, at); return;
        case 3: RunLanes<3, Sums>(channels, count, at); return;
        case 4: RunLanes<4, Sums>(channels, count, at); return;
        default: return;
    }
}
#endif

}  // namespace

void RunDcBlocks(const DcChannel* channels, uint32_t lanes, uint32_t count, uint64_t at) {
    if (lanes < 1 || lanes > DcLanes) return;
    bool all = true;
    for (uint32_t k = 0; k < lanes; ++k) all = all && channels[k].onset != nullptr;
#if defined(__GNUC__)
    if (all) {
        RunAll<true>(channels, lanes, count, at);
        return;
    }
    RunAll<false>(channels, lanes, count, at);
#else
    for (uint32_t k = 0; k < lanes; ++k) {
        DcBlock dc = *channels[k].block;
        for (uint32_t i = 0; i < count; ++i) OneStep(dc, channels[k], i, at);
        *channels[k].block = dc;
    }
#endif
    for (uint32_t k = 0; k < lanes; ++k) {
        if (channels[k].onset != nullptr) AddHopSums(*channels[k].onset, channels[k].samples, count);
    }
}

}  // namespace receiver
}  // namespace quorvel
