#include "receiver/dc_block.h"

#include <cmath>
#include <limits>

#include "receiver/tuning.h"

namespace quorvel {
namespace receiver {
namespace {

// Sample i of one channel through its block, the rule as it reads: for the
// samples that open or close a step out of digital silence, and for
// compilers without vector lanes.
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

#if defined(__GNUC__)
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t Mask __attribute__((vector_size(16)));
static_assert(DcLanes == 4, "one vector of lanes");

Lanes Splat(float x) { return Lanes{x, x, x, x}; }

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
template <uint32_t N>
void RunLanes(const DcChannel* channels, uint32_t count, uint64_t at) {
    Lanes input = Splat(0.0f), output = Splat(0.0f), level = Splat(0.0f);
    DcBlock blocks[N];
    bool stepping = false;  // a lane's stepFrom is set
    for (uint32_t k = 0; k < N; ++k) {
        blocks[k] = *channels[k].block;
        input[k] = blocks[k].input;
        output[k] = blocks[k].output;
        level[k] = blocks[k].level;
        stepping = stepping || blocks[k].stepFrom != 0.0f;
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
            continue;
        }
        const Lanes y = x - input + pole * output;
        const Lanes magnitude = (Lanes)((Mask)y & magnitudeBits);  // the sign bit cleared
        const Mask silent = level < quietest;
        const Lanes limit = silent ? magnitude : over * level;
        const Lanes above = magnitude - level;
        const Lanes risen = level + above * rise, fallen = level + above * fall;
        const Lanes followed = risen > fallen ? risen : fallen;
        const Lanes ceiling = silent ? unbounded : level + capped * level;
        level = followed < ceiling ? followed : ceiling;
        // An impulse is rare: the branch costs nothing, where a selection
        // would lengthen the filter's chain.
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
    for (uint32_t k = 0; k < N; ++k) *channels[k].block = DcBlock{input[k], output[k], level[k], blocks[k].stepFrom};
}
#endif

}  // namespace

void RunDcBlocks(const DcChannel* channels, uint32_t lanes, uint32_t count, uint64_t at) {
#if defined(__GNUC__)
    switch (lanes) {
        case 1: RunLanes<1>(channels, count, at); return;
        case 2: RunLanes<2>(channels, count, at); return;
        case 3: RunLanes<3>(channels, count, at); return;
        case 4: RunLanes<4>(channels, count, at); return;
        default: return;
    }
#else
    for (uint32_t k = 0; k < lanes && k < DcLanes; ++k) {
        for (uint32_t i = 0; i < count; ++i) DcStep(*channels[k].block, channels[k], i, at);
    }
#endif
}

}  // namespace receiver
}  // namespace quorvel
