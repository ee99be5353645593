#include "receiver/dc_block.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "receiver/tuning.h"
#include "receiver/vex_coded.h"

namespace quorvel {
namespace receiver {
namespace {

static_assert(LevelGroup == 4, "the block form's lanes are a group");
static_assert(RingSamples % LevelGroup == 0, "a group lies in one run of the ring");

// The block form's coefficients: powers of the pole, each rounded once.
constexpr double Pole = static_cast<double>(DcPole);
constexpr float Pole2 = static_cast<float>(Pole * Pole);
constexpr float Pole3 = static_cast<float>(Pole * Pole * Pole);
constexpr float Pole4 = static_cast<float>(Pole * Pole * Pole * Pole);
constexpr float Unlimited = std::numeric_limits<float>::infinity();

// The limit held over a group that starts at `level`.
inline float LimitOf(float level) { return level < QuietestLevel ? Unlimited : ImpulseOverLevel * level; }

// The level at a group's end, from the one held over it and the sum of the
// group's heard magnitudes ((h0 + h1) + (h2 + h3)): the larger of the rise
// and the fall, that is the rise when the mean is over the level.
inline float NextLevel(float level, float heard) {
    const float risen = level * GroupRiseKeep + heard * GroupRiseShare;
    const float fallen = level * GroupFallKeep + heard * GroupFallShare;
    return risen > fallen ? risen : fallen;
}

// The block form of a group's four samples from the state (input, output)
// at its start, lane by lane in the order dc_block.h gives.
inline void BlockLanes(const float* x, float input, float output, float* y) {
    const float before[4] = {input, x[0], x[1], x[2]};
    float d[4];
    for (uint32_t j = 0; j < 4; ++j) d[j] = x[j] - before[j];
    const float d1[4] = {0.0f, d[0], d[1], d[2]};
    const float d2[4] = {0.0f, 0.0f, d[0], d[1]};
    const float d3[4] = {0.0f, 0.0f, 0.0f, d[0]};
    const float held[4] = {DcPole, Pole2, Pole3, Pole4};
    for (uint32_t j = 0; j < 4; ++j) {
        y[j] = (((d[j] + DcPole * d1[j]) + Pole2 * d2[j]) + Pole3 * d3[j]) + held[j] * output;
    }
}

// Lanes [first, count) of the group whose inputs are x[0, count) (lanes
// before `first` came out in an earlier push; lanes from `count` on have
// not come in), from the block's state at the group's start: into
// samples[at0 + j - first] and the ring at groupAt + j. With the group
// complete (count 4) the block moves to the next group's start; otherwise
// it keeps the group's inputs so far.
void RunGroup(DcBlock& dc, const float* x, uint32_t first, uint32_t count, const DcChannel& channel,
              uint32_t at0, uint64_t groupAt) {
    float y[4];
    BlockLanes(x, dc.input, dc.output, y);
    float input = dc.input, output = dc.output, level = dc.level, stepFrom = dc.stepFrom;
    float limit = LimitOf(level);
    float heard[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The lanes up to the first that the block form does not take: an
    // impulse, or a sample that opens or closes a step.
    uint32_t j = 0;
    for (; j < count; ++j) {
        const float magnitude = std::fabs(y[j]);
        if (stepFrom != 0.0f || (input == 0.0f && output == 0.0f && x[j] != 0.0f) || magnitude > limit) break;
        heard[j] = magnitude;
        input = x[j];
        output = y[j];
    }
    float* const ring = channel.ring->values;
    constexpr uint64_t mask = RingSamples - 1;
    // The rest sample by sample.
    for (; j < count; ++j) {
        // Out of digital silence, a step (a recorder's input switching on,
        // to its offset, as the tones begin at phase zero) is taken as the
        // level held, as the stream's first sample is: it would ring
        // through the block for slots. A step's second sample stays within
        // StepSpread of its first, where a tone's swings by far more. The
        // step's first sample goes back to zero, and the level with the
        // group's magnitudes heard so far.
        if (stepFrom != 0.0f) {
            if (std::fabs(x[j] - stepFrom) < StepSpread * std::fabs(stepFrom)) {
                input = stepFrom;
                output = 0.0f;
                level = 0.0f;
                limit = Unlimited;
                for (uint32_t k = 0; k < j; ++k) heard[k] = 0.0f;
                if (j > 0) y[j - 1] = 0.0f;
                if (j == first) {  // the sample before came out already (before `first`: in an earlier push)
                    if (at0 > 0) channel.samples[at0 - 1] = 0.0f;
                    ring[(groupAt + j - 1) & mask] = 0.0f;
                }
            }
            stepFrom = 0.0f;
        } else if (input == 0.0f && output == 0.0f && x[j] != 0.0f) {
            stepFrom = x[j];
        }
        y[j] = (x[j] - input) + DcPole * output;
        // An impulse, far over the recent level, passes to the ring (where
        // the tone measurements blank it) but not into the filter's state,
        // which would ring with it for slots. Out of silence, every sample
        // counts: a sound that rises is none.
        const float magnitude = std::fabs(y[j]);
        heard[j] = magnitude < limit ? magnitude : limit;
        if (magnitude <= limit) {
            output = y[j];
            input = x[j];
        }
    }
    for (uint32_t k = first; k < count; ++k) {
        channel.samples[at0 + k - first] = y[k];
        ring[(groupAt + k) & mask] = y[k];
    }
    if (count < 4) {
        for (uint32_t k = 0; k < count; ++k) dc.group[k] = x[k];
        return;
    }
    dc.input = input;
    dc.output = output;
    dc.level = NextLevel(level, (heard[0] + heard[1]) + (heard[2] + heard[3]));
    dc.stepFrom = stepFrom;
}

// The group that a push begins inside: its first samples from the block,
// the rest from the push. Returns the samples of the push it took.
uint32_t FinishGroup(DcBlock& dc, const DcChannel& channel, uint32_t count, uint64_t at) {
    const auto first = static_cast<uint32_t>(at % LevelGroup);
    if (first == 0 || count == 0) return 0;
    const uint32_t end = first + count < LevelGroup ? first + count : LevelGroup;
    float x[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t k = 0; k < first; ++k) x[k] = dc.group[k];
    for (uint32_t k = first; k < end; ++k) x[k] = channel.samples[k - first];
    RunGroup(dc, x, first, end, channel, 0, at - first);
    return end - first;
}

// The groups from sample i of the push on (i at a group's start), the
// last one as far as the push goes.
inline void RunRest(DcBlock& dc, const DcChannel& channel, uint32_t i, uint32_t count, uint64_t at) {
    float x[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint32_t n = count - i < 4 ? count - i : 4;
    for (uint32_t k = 0; k < n; ++k) x[k] = channel.samples[i + k];
    RunGroup(dc, x, 0, n, channel, i, at + i);
}

#if defined(__GNUC__)
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t Mask __attribute__((vector_size(16)));

// Lanes of a and b (b's from 4 on) picked.
#if defined(__clang__)
#define QUORVEL_PICK(a, b, i0, i1, i2, i3) __builtin_shufflevector(a, b, i0, i1, i2, i3)
#else
#define QUORVEL_PICK(a, b, i0, i1, i2, i3) __builtin_shuffle(a, b, Mask{i0, i1, i2, i3})
#endif

inline Lanes Splat(float x) { return Lanes{x, x, x, x}; }

// Four samples from anywhere (a group's start need not be aligned): read
// straight into a register (through memcpy, compilers would pass them
// through the stack as an integer vector).
typedef float UnalignedLanes __attribute__((vector_size(16), aligned(4), may_alias));
inline Lanes Load(const float* p) { return *reinterpret_cast<const UnalignedLanes*>(p); }

// Whether any lane of a mask is set.
inline bool Any(Mask m) {
#if defined(__SSE__)
    return __builtin_ia32_movmskps(reinterpret_cast<Lanes>(m)) != 0;
#else
    return ((m[0] | m[1]) | (m[2] | m[3])) != 0;
#endif
}

// a > b ? a : b, lane by lane.
inline Lanes Larger(Lanes a, Lanes b) {
#if defined(__SSE__)
    return __builtin_ia32_maxps(a, b);  // b where a is not over it, as the selection
#else
    const Mask over = a > b;
    return reinterpret_cast<Lanes>((over & reinterpret_cast<Mask>(a)) | (~over & reinterpret_cast<Mask>(b)));
#endif
}

// Groups from sample i on through RunGroup while a step out of digital
// silence is open (it closes at the next sample, in a group of its own
// or the next). Returns the sample after them.
inline uint32_t RunOpenSteps(DcBlock& dc, const DcChannel& channel, uint32_t i, uint32_t count, uint64_t at) {
    for (; dc.stepFrom != 0.0f && i < count; i += 4) RunRest(dc, channel, i, count, at);
    return i;
}

// Up to `groups` complete groups of samples x (in place, the first at a
// group's start, no step open) through the block form as far as it
// surely holds: into the ring's run `toRing` too. Returns the groups it
// took: those before the first it may not hold for. The state lives in
// every lane: the input held in the last lane of the group before, the
// output and the level in all of them. No call in the loop: its
// constants stay in registers.
__attribute__((always_inline)) inline uint32_t RunWholeGroups(DcBlock& dc, float* x, float* toRing, uint32_t groups) {
    const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Lanes c1 = Splat(DcPole), c2 = Splat(Pole2), c3 = Splat(Pole3);
    const Lanes held = {DcPole, Pole2, Pole3, Pole4};
    const Lanes riseKeep = Splat(GroupRiseKeep), riseShare = Splat(GroupRiseShare);
    const Lanes fallKeep = Splat(GroupFallKeep), fallShare = Splat(GroupFallShare);
    const Lanes over = Splat(ImpulseOverLevel);
    const Mask magnitudeBits = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    Lanes previous = Splat(dc.input), output = Splat(dc.output), level = Splat(dc.level);
    float* const start = x;
    for (float* const end = x + 4 * groups; x != end; x += 4, toRing += 4) {
        const Lanes input = Load(x);
        const Lanes before = QUORVEL_PICK(previous, input, 3, 4, 5, 6);  // {input held, x0, x1, x2}
        const Lanes d = input - before;
        const Lanes d1 = QUORVEL_PICK(d, zero, 4, 0, 1, 2);
        const Lanes d2 = QUORVEL_PICK(d, zero, 4, 4, 0, 1);
        const Lanes d3 = QUORVEL_PICK(d, zero, 4, 4, 4, 0);
        const Lanes y = (((d + c1 * d1) + c2 * d2) + c3 * d3) + held * output;
        const Lanes magnitude = reinterpret_cast<Lanes>(reinterpret_cast<Mask>(y) & magnitudeBits);
        // Where the block form may not hold: an impulse (over
        // ImpulseOverLevel times the level), or a sample out of digital
        // silence (a zero input before it). RunGroup tells, to the same
        // bits where it does hold: under QuietestLevel, where there is no
        // limit, as well (a level that low is digital silence, or a sound
        // that rises out of it within a group or two).
        if (Any((magnitude > over * level) | (before == zero))) break;
        std::memcpy(x, &y, sizeof y);
        std::memcpy(toRing, &y, sizeof y);
        // (m0 + m1) + (m2 + m3) in every lane, as a + b is b + a.
        const Lanes pairs = magnitude + QUORVEL_PICK(magnitude, magnitude, 1, 0, 3, 2);
        const Lanes heard = pairs + QUORVEL_PICK(pairs, pairs, 2, 3, 0, 1);
        level = Larger(level * riseKeep + heard * riseShare, level * fallKeep + heard * fallShare);
        previous = input;
        output = QUORVEL_PICK(y, y, 3, 3, 3, 3);
    }
    dc.input = previous[3];
    dc.output = output[0];
    dc.level = level[0];
    return static_cast<uint32_t>((x - start) / 4);
}

// One channel. The complete groups that the block form takes whole (no
// impulse, no step) take the vector path; any other goes through
// RunGroup, to the same bits.
__attribute__((always_inline)) inline void RunChannel(const DcChannel& channel, uint32_t count, uint64_t at) {
    DcBlock& dc = *channel.block;
    float* const samples = channel.samples;
    float* const ring = channel.ring->values;
    uint32_t i = at % LevelGroup == 0 ? 0 : FinishGroup(dc, channel, count, at);
    i = RunOpenSteps(dc, channel, i, count, at);
    while (i + 4 <= count) {
        // As far as the push goes, or the ring's end.
        const auto toRing = static_cast<uint32_t>((at + i) & (RingSamples - 1));
        const uint32_t ahead = (count - i) / 4, onRing = (RingSamples - toRing) / 4;
        const uint32_t groups = ahead < onRing ? ahead : onRing;
        const uint32_t taken = RunWholeGroups(dc, samples + i, ring + toRing, groups);
        i = i + 4 * taken;
        if (taken == groups) continue;
        // The group it stopped at, through the rule, and any step it opens.
        RunRest(dc, channel, i, count, at);
        i = RunOpenSteps(dc, channel, i + 4, count, at);
    }
    if (i < count) RunRest(dc, channel, i, count, at);
}
#undef QUORVEL_PICK

void RunChannelPlain(const DcChannel& channel, uint32_t count, uint64_t at) { RunChannel(channel, count, at); }

#if QUORVEL_VEX_CODED
QUORVEL_VEX_CODED_FUNCTION void RunChannelVex(const DcChannel& channel, uint32_t count, uint64_t at) {
    RunChannel(channel, count, at);
}
#endif

void RunChannelOf(const DcChannel& channel, uint32_t count, uint64_t at) {
#if QUORVEL_VEX_CODED
    if (VexCoded()) {
        RunChannelVex(channel, count, at);
        return;
    }
#endif
    RunChannelPlain(channel, count, at);
}
#else
// The portable path: the same groups through RunGroup alone.
void RunChannelPortably(const DcChannel& channel, uint32_t count, uint64_t at) {
    DcBlock& dc = *channel.block;
    for (uint32_t i = FinishGroup(dc, channel, count, at); i < count; i += 4) RunRest(dc, channel, i, count, at);
}
#endif

}  // namespace

void RunDcBlocks(const DcChannel* channels, uint32_t lanes, uint32_t count, uint64_t at) {
    if (lanes < 1 || lanes > DcLanes) return;
    // Channels one after the other: each channel's chains are short enough
    // that the processor overlaps its groups, and a channel's bits do not
    // depend on the others'.
    for (uint32_t k = 0; k < lanes; ++k) {
#if defined(__GNUC__)
        RunChannelOf(channels[k], count, at);
#else
        RunChannelPortably(channels[k], count, at);
#endif
    }
}

}  // namespace receiver
}  // namespace quorvel
