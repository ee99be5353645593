#include "receiver/tone_correlation.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "receiver/double_pair.h"
#include "receiver/portable_math.h"
#include "receiver/tuning.h"
#include "receiver/vex_coded.h"

namespace quorvel {
namespace receiver {

namespace {

// Keeps a function out of line where the compiler can be told so.
#if defined(__GNUC__)
#define QUORVEL_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define QUORVEL_NOINLINE __declspec(noinline)
#else
#define QUORVEL_NOINLINE
#endif
// And a function inline in each coding (plain, VEX) of what calls it.
#if defined(__GNUC__)
#define QUORVEL_INLINE inline __attribute__((always_inline))
#else
#define QUORVEL_INLINE inline
#endif

// The slot's places run in interleaved lanes (place j in lane j mod
// Lanes), each lane a chain of its own, which the processor runs side by
// side: one chain would wait on every step before it.
constexpr uint32_t LaneLevels = 2;
constexpr uint32_t Lanes = 1u << LaneLevels;
constexpr uint32_t LanePairs = Lanes / 2;

inline Complex Rotator(double angle) {
    const SineCosine t = SinCos(angle);
    return {t.cos, -t.sin};
}

// A number of each tone side by side: the space tone's in lane 0, the mark
// tone's in lane 1, each lane taking the steps the complex arithmetic of
// one tone takes.
struct Both {
    Pair re;
    Pair im;
};

inline Both BothOf(Complex space, Complex mark) { return {PairOf(space.re, mark.re), PairOf(space.im, mark.im)}; }
inline Complex ToneOf(const Both& a, uint32_t tone) { return {Lane(a.re, tone), Lane(a.im, tone)}; }
inline Both Add(const Both& a, const Both& b) { return {a.re + b.re, a.im + b.im}; }
inline Both Subtract(const Both& a, const Both& b) { return {a.re - b.re, a.im - b.im}; }
inline Both Scale(const Both& a, const Pair& s) { return {a.re * s, a.im * s}; }
inline Both Multiply(const Both& a, const Both& b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Both MultiplyConjugate(const Both& a, const Both& b) {
    return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}
inline Both Conjugate(const Both& a) { return {a.re, -a.im}; }
inline Both Divide(const Both& a, const Both& b) {
    const Pair one = PairOf(1.0, 1.0);
    return Scale(MultiplyConjugate(a, b), one / (b.re * b.re + b.im * b.im));
}

// Both tones over the slot, at places i = 0 ... count - 1 (i = n - ceil(start)),
// whose rotators are e_i = exp(-j w (n - start)) = e_0 z^i.
struct Tones {
    Both powers[LaneLevels + 1];  // z, z^2, z^4 ... z^Lanes
    Both first;                   // e_0
    Both past;                    // e_count, the rotator one past the slot
    double twiceCos[2];           // each tone's 2 Re(z^Lanes)
};

// Each tone's rotator advances by its `step` a sample; the slot's first
// sample lies `offset` after its start, the one past its last `pastOffset`
// after. On the bit clock, the mark tone's rotators are the space tone's
// squared (`doubled`: it has twice the frequency).
QUORVEL_INLINE Tones TonesAt(const double step[2], double offset, double pastOffset, bool doubled) {
    Complex z[2], first[2], past[2];
    for (uint32_t t = 0; t < (doubled ? 1u : 2u); ++t) {
        z[t] = Rotator(step[t]);
        first[t] = Rotator(step[t] * offset);
        past[t] = Rotator(step[t] * pastOffset);
    }
    if (doubled) {
        z[1] = Multiply(z[0], z[0]);
        first[1] = Multiply(first[0], first[0]);
        past[1] = Multiply(past[0], past[0]);
    }
    Tones tones;
    tones.powers[0] = BothOf(z[0], z[1]);
    tones.first = BothOf(first[0], first[1]);
    tones.past = BothOf(past[0], past[1]);
    for (uint32_t l = 0; l < LaneLevels; ++l) tones.powers[l + 1] = Multiply(tones.powers[l], tones.powers[l]);
    for (uint32_t t = 0; t < 2; ++t) tones.twiceCos[t] = 2.0 * Lane(tones.powers[LaneLevels].re, t);
    return tones;
}

// Sums of one tone over the slot: of x e, of e and of i e.
struct ToneSums {
    Complex signal;
    Complex rotators;
    Complex ramp;
};

// Each lane's sum of x u^m over its samples (u = z^Lanes, m the sample's
// step), taken at its last sample, by the second-order recursion
// s = 2 Re(u) s1 - s2 + x on real numbers (a product and two sums a sample
// where a rotator's own chain takes six operations) as s1 - u s2.
struct ToneLanes {
    Pair s1[LanePairs];
    Pair s2[LanePairs];
};

// Each lane's sum of x (a) and sum of those running sums (b): with the
// lane's M steps, its sum of m x is M a - b.
struct LineLanes {
    Pair sums[LanePairs];
    Pair sumsOfSums[LanePairs];
};

// A chain's four lanes as the loop holds them: two pairs, or where the VEX
// coding is taken one register of all four; the same operation on each
// lane either way. Each is loaded from and stored to the lanes' pairs.
struct TwoPairs {
    Pair low;   // lanes 0 and 1
    Pair high;  // lanes 2 and 3
};
static_assert(LanePairs == 2, "the lanes are two pairs");

inline TwoPairs operator+(const TwoPairs& a, const TwoPairs& b) { return {a.low + b.low, a.high + b.high}; }
inline TwoPairs operator-(const TwoPairs& a, const TwoPairs& b) { return {a.low - b.low, a.high - b.high}; }
inline TwoPairs operator*(const TwoPairs& a, const TwoPairs& b) { return {a.low * b.low, a.high * b.high}; }
inline void Load(const Pair from[LanePairs], TwoPairs& to) { to = {from[0], from[1]}; }
inline void Store(const TwoPairs& from, Pair to[LanePairs]) {
    to[0] = from.low;
    to[1] = from.high;
}
// A sample whose magnitude is over the limit counts as silence, and is
// counted (each lane of `over` counts down by one for each of its samples
// blanked); the limits in every lane.
#if defined(__GNUC__)
typedef float FloatQuad __attribute__((vector_size(16)));
typedef int32_t FloatQuadMask __attribute__((vector_size(16)));
struct Blanking {
    FloatQuad limits;
    FloatQuadMask over;
};
inline Blanking BlankingOf(float limit) { return {FloatQuad{} + limit, FloatQuadMask{}}; }
inline uint32_t BlankedOf(const Blanking& b) {
    return static_cast<uint32_t>(-(b.over[0] + b.over[1] + b.over[2] + b.over[3]));
}
// Samples p[0] ... p[3], blanked.
QUORVEL_INLINE FloatQuad Blanked(const float* p, Blanking& b) {
    FloatQuad x;
    std::memcpy(&x, p, sizeof x);
    const FloatQuadMask loud = (FloatQuad)((FloatQuadMask)x & 0x7fffffff) > b.limits;
    b.over = b.over + loud;
    return (FloatQuad)((FloatQuadMask)x & ~loud);
}
// Samples p[0] ... p[3], one a lane, as doubles.
QUORVEL_INLINE void LoadSamples(const float* p, Blanking& b, TwoPairs& to) {
    const FloatQuad x = Blanked(p, b);
    to = {PairOf(static_cast<double>(x[0]), static_cast<double>(x[1])),
          PairOf(static_cast<double>(x[2]), static_cast<double>(x[3]))};
}
#else
struct Blanking {
    float limit;
    uint32_t over;
};
inline Blanking BlankingOf(float limit) { return {limit, 0}; }
inline uint32_t BlankedOf(const Blanking& b) { return b.over; }
inline void LoadSamples(const float* p, Blanking& b, TwoPairs& to) {
    double x[4];
    for (uint32_t k = 0; k < 4; ++k) {
        const bool loud = std::fabs(p[k]) > b.limit;
        b.over += loud ? 1u : 0u;
        x[k] = loud ? 0.0 : static_cast<double>(p[k]);
    }
    to = {PairOf(x[0], x[1]), PairOf(x[2], x[3])};
}
#endif
inline void EveryLane(double value, TwoPairs& to) { to = {PairOf(value, value), PairOf(value, value)}; }

#if QUORVEL_VEX_CODED
typedef double DoubleQuad __attribute__((vector_size(32)));
inline void Load(const Pair from[LanePairs], DoubleQuad& to) { std::memcpy(&to, from, sizeof to); }
inline void Store(const DoubleQuad& from, Pair to[LanePairs]) { std::memcpy(to, &from, sizeof from); }
QUORVEL_INLINE void LoadSamples(const float* p, Blanking& b, DoubleQuad& to) {
    const FloatQuad x = Blanked(p, b);
    to = DoubleQuad{static_cast<double>(x[0]), static_cast<double>(x[1]), static_cast<double>(x[2]),
                    static_cast<double>(x[3])};
}
inline void EveryLane(double value, DoubleQuad& to) { to = DoubleQuad{value, value, value, value}; }
#endif

// The chunk's `count` samples (whole pairs of steps) join each lane's sums
// and run through both tones' lanes, s1 and s2 taking turns as the newer.
// Each chain's step is written difference first ((x - s2) + s1 c, the same
// sum and product as c s1 + (x - s2)), which lets the compiler take the
// difference in place and copy fewer registers; and the loop is kept out of
// line (AddLanesPlain, AddLanesVex), so that the slot's rotators and the
// sample copy's masks hold none of the registers that the chains need (in
// memory, each step of a chain waits on a store and a load).
template <typename Four>
QUORVEL_INLINE void AddLanesOf(const float* samples, uint32_t count, const double twiceCos[2], float limit,
                               ToneLanes& space, ToneLanes& mark, LineLanes& line, uint32_t& blanked) {
    Blanking blanking = BlankingOf(limit);
    Four spaceCos, markCos, s1, s2, m1, m2, sums, sumsOfSums;
    EveryLane(twiceCos[0], spaceCos);
    EveryLane(twiceCos[1], markCos);
    Load(space.s1, s1);
    Load(space.s2, s2);
    Load(mark.s1, m1);
    Load(mark.s2, m2);
    Load(line.sums, sums);
    Load(line.sumsOfSums, sumsOfSums);
    for (const float* p = samples; p < samples + count; p += 2 * Lanes) {
        Four x, y;  // a step of the lanes, and the next
        LoadSamples(p, blanking, x);
        LoadSamples(p + Lanes, blanking, y);
        sums = sums + x;
        sumsOfSums = sumsOfSums + sums;
        sums = sums + y;
        sumsOfSums = sumsOfSums + sums;
        s2 = (x - s2) + s1 * spaceCos;
        m2 = (x - m2) + m1 * markCos;
        s1 = (y - s1) + s2 * spaceCos;
        m1 = (y - m1) + m2 * markCos;
    }
    Store(s1, space.s1);
    Store(s2, space.s2);
    Store(m1, mark.s1);
    Store(m2, mark.s2);
    Store(sums, line.sums);
    Store(sumsOfSums, line.sumsOfSums);
    blanked += BlankedOf(blanking);
}

QUORVEL_NOINLINE void AddLanesPlain(const float* samples, uint32_t count, const double twiceCos[2], float limit,
                                    ToneLanes& space, ToneLanes& mark, LineLanes& line, uint32_t& blanked) {
    AddLanesOf<TwoPairs>(samples, count, twiceCos, limit, space, mark, line, blanked);
}

#if QUORVEL_VEX_CODED
QUORVEL_NOINLINE QUORVEL_VEX_CODED_FUNCTION void AddLanesVex(const float* samples, uint32_t count,
                                                             const double twiceCos[2], float limit, ToneLanes& space,
                                                             ToneLanes& mark, LineLanes& line, uint32_t& blanked) {
    AddLanesOf<DoubleQuad>(samples, count, twiceCos, limit, space, mark, line, blanked);
}
#endif

// Runs `count` samples (whole pairs of steps of the lanes) through the
// lanes, a sample whose magnitude is over `limit` as silence; adds to
// `blanked` how many were.
void AddLanes(const float* samples, uint32_t count, const double twiceCos[2], float limit, ToneLanes& space,
              ToneLanes& mark, LineLanes& line, uint32_t& blanked) {
#if QUORVEL_VEX_CODED
    if (VexCoded()) {
        AddLanesVex(samples, count, twiceCos, limit, space, mark, line, blanked);
        return;
    }
#endif
    AddLanesPlain(samples, count, twiceCos, limit, space, mark, line, blanked);
}

// Both tones' sums over the slot. Of x e: the lanes' sums brought together.
// The slot's places were padded at the front to whole steps, so lane k's
// last sample lies at place count - Lanes + k, whose rotator is
// e_count z^(k - Lanes): the sum over k of z^k times each lane's sum,
// pairwise (lanes k and k + 1, then pairs of those ...), turned by
// e_count z^-Lanes. Of e and of i e, which do not depend on the samples
// (and so are the same whether or not a sample was blanked), in closed form:
// (1 - z) sum e_i = e_0 - e_count and
// (1 - z) sum i e_i = sum e_i - e_0 - (count - 1) e_count.
QUORVEL_INLINE void SumTones(const Tones& tones, const ToneLanes& space, const ToneLanes& mark, double count,
                             ToneSums sums[2]) {
    const Both u = tones.powers[LaneLevels];
    Both lanes[Lanes];
    for (uint32_t k = 0; k < Lanes; ++k) {
        const Pair s1 = PairOf(Lane(space.s1[k / 2], k % 2), Lane(mark.s1[k / 2], k % 2));
        const Pair s2 = PairOf(Lane(space.s2[k / 2], k % 2), Lane(mark.s2[k / 2], k % 2));
        lanes[k] = {s1 - u.re * s2, -u.im * s2};
    }
    for (uint32_t l = 0; l < LaneLevels; ++l) {
        const uint32_t apart = 1u << l;
        for (uint32_t k = 0; k < Lanes; k += 2 * apart) lanes[k] = Add(lanes[k], Multiply(tones.powers[l], lanes[k + apart]));
    }
    const Both signal = Multiply(Multiply(tones.past, Conjugate(u)), lanes[0]);
    const Both oneLess = {PairOf(1.0, 1.0) - tones.powers[0].re, -tones.powers[0].im};
    const Both rotators = Divide(Subtract(tones.first, tones.past), oneLess);
    const Both ramp =
        Divide(Subtract(Subtract(rotators, tones.first), Scale(tones.past, PairOf(count - 1.0, count - 1.0))), oneLess);
    for (uint32_t t = 0; t < 2; ++t) sums[t] = {ToneOf(signal, t), ToneOf(rotators, t), ToneOf(ramp, t)};
}

// The tone's correlation with the slot's own straight line (a least-squares
// offset and slope) taken out: what is left of a DC offset, a step or a
// slow swell through the DC block leaks into neither tone, at any clock.
QUORVEL_INLINE Complex WithoutLine(const ToneSums& sums, double offset, double slope) {
    return Subtract(sums.signal, Add(Scale(sums.rotators, offset), Scale(sums.ramp, slope)));
}

// The sum over the slot (weighted by `weights`: the rotators or the ramp)
// of the tone whose correlation is z: its samples are (2 / count)
// Re(z conj(e_i)).
QUORVEL_INLINE double ToneSum(Complex z, Complex weights, double count) {
    return 2.0 / count * (z.re * weights.re + z.im * weights.im);
}

// The largest float at most `limit`: a float sample's magnitude is over
// the limit exactly when it is over this.
float FloatLimit(double limit) {
    if (!(limit < static_cast<double>(std::numeric_limits<float>::max()))) return std::numeric_limits<float>::max();
    float below = static_cast<float>(limit);
    if (static_cast<double>(below) > limit) below = std::nextafter(below, -std::numeric_limits<float>::max());
    return below;
}

// What the slot's samples leave in the lanes.
struct SlotLanes {
    ToneLanes space;
    ToneLanes mark;
    LineLanes line;
    uint32_t blanked;
};

// A step of the lanes into `out`: `lead` silent places, then the slot's
// samples from place n on (read from `shift` later from the cut on), a
// sample whose magnitude is over `limit` as silence, counted in `blanked`.
// None of the step's values is then over the largest float.
void TakeStep(const SampleRing& ring, uint64_t n, uint32_t lead, uint64_t cut, uint64_t shift, float limit,
              float out[2 * Lanes], uint32_t& blanked) {
    for (uint32_t k = 0; k < lead; ++k) out[k] = 0.0f;
    for (uint32_t k = lead; k < 2 * Lanes; ++k, ++n) {
        const float x = RingAt(ring, n >= cut ? n + shift : n);
        const bool loud = std::fabs(x) > limit;
        blanked += loud ? 1u : 0u;
        out[k] = loud ? 0.0f : x;
    }
}

// Runs samples begin ... end - 1 (read from `shift` later from the cut on)
// through the lanes, after `pad` silent places that make them fill whole
// steps: straight from the ring where its values run on contiguously, a
// step that the ring's wrap or the cut splits (and the first, padded) by
// way of a copy.
QUORVEL_INLINE SlotLanes RunLanes(const SampleRing& ring, uint64_t begin, uint64_t end, uint64_t cut, uint64_t shift,
                                  float limit, uint32_t pad, const double twiceCos[2]) {
    constexpr uint32_t Step = 2 * Lanes;
    constexpr float Largest = std::numeric_limits<float>::max();
    SlotLanes lanes = {};
    float step[Step];
    uint64_t n = begin;  // the next sample, as the slot counts it (before the cut)
    if (pad > 0) {
        TakeStep(ring, n, pad, cut, shift, limit, step, lanes.blanked);
        AddLanes(step, Step, twiceCos, Largest, lanes.space, lanes.mark, lanes.line, lanes.blanked);
        n += Step - pad;
    }
    while (n < end) {  // end - n: whole steps
        const uint64_t at = (n >= cut ? n + shift : n) & (RingSamples - 1);
        uint64_t run = end - n;
        if (RingSamples - at < run) run = RingSamples - at;
        if (n < cut && cut - n < run) run = cut - n;
        const uint64_t whole = run - run % Step;
        if (whole > 0) {
            AddLanes(ring.values + at, static_cast<uint32_t>(whole), twiceCos, limit, lanes.space, lanes.mark,
                     lanes.line, lanes.blanked);
            n += whole;
        } else {
            TakeStep(ring, n, 0, cut, shift, limit, step, lanes.blanked);
            AddLanes(step, Step, twiceCos, Largest, lanes.space, lanes.mark, lanes.line, lanes.blanked);
            n += Step;
        }
    }
    return lanes;
}

// The sums of x and of i x over the slot's `count` places, the lanes in
// order: lane k's m-th step lies at place k - pad + Lanes m, and
// Lanes M - pad = count.
struct LineSums {
    double sum;
    double rampSum;
};

QUORVEL_INLINE LineSums SumLine(const LineLanes& line, double count) {
    LineSums sums = {0.0, 0.0};
    for (uint32_t k = 0; k < Lanes; ++k) {
        const double a = Lane(line.sums[k / 2], k % 2), b = Lane(line.sumsOfSums[k / 2], k % 2);
        sums.sum = sums.sum + a;
        sums.rampSum = sums.rampSum + ((static_cast<double>(k) + count) * a - static_cast<double>(Lanes) * b);
    }
    return sums;
}

// The straight line a + b i (i = 0 ... count - 1) through what is left of
// the samples once the tones as measured are taken out, and the tones
// measured again without it; twice, so that the line takes nothing of the
// tones themselves.
QUORVEL_INLINE SlotTones WithoutSlotLine(const ToneSums& spaceSums, const ToneSums& markSums, const LineSums& line,
                                         double count, uint32_t blanked) {
    const double meanPlace = (count - 1.0) / 2.0;
    const double spread = count * (count * count - 1.0) / 12.0;  // sum of (i - mean)^2
    SlotTones measured = {spaceSums.signal, markSums.signal, blanked};
    for (int pass = 0; pass < LinePasses && spread > 0.0; ++pass) {
        const double toneSum =
            ToneSum(measured.space, spaceSums.rotators, count) + ToneSum(measured.mark, markSums.rotators, count);
        const double toneRamp = ToneSum(measured.space, spaceSums.ramp, count) + ToneSum(measured.mark, markSums.ramp, count);
        const double restSum = line.sum - toneSum, restRamp = line.rampSum - toneRamp;
        const double slope = (restRamp - meanPlace * restSum) / spread;
        const double level = restSum / count - slope * meanPlace;
        measured = {WithoutLine(spaceSums, level, slope), WithoutLine(markSums, level, slope), blanked};
    }
    return measured;
}

// The slot correlated at both tones' frequencies, each moved by `turn`
// radians a working sample.
QUORVEL_INLINE SlotTones CorrelateAtOf(const SampleRing& ring, double start, double period, uint64_t cut,
                                       uint64_t shift, double limit, double turn) {
    const double first = std::ceil(start);
    const double last = std::ceil(start + period);  // one past
    const uint64_t begin = static_cast<uint64_t>(first);
    const uint64_t end = static_cast<uint64_t>(last);
    const uint64_t places = end - begin;
    const auto count = static_cast<double>(places);
    const double offset = first - start;
    // On the bit clock, a tone completes whole cycles in the period, so the
    // rotator one past the slot is that of its place past the period's end
    // (a small angle), and the mark tone's rotators are the space tone's
    // squared. Shifted, neither holds.
    const double steps[2] = {TwoPi * SpaceCycles / period + turn, TwoPi * MarkCycles / period + turn};
    const Tones tones = turn == 0.0 ? TonesAt(steps, offset, last - (start + period), true)
                                    : TonesAt(steps, offset, offset + count, false);
    const auto pad = static_cast<uint32_t>((2 * Lanes - places % (2 * Lanes)) % (2 * Lanes));
    const SlotLanes lanes = RunLanes(ring, begin, end, cut, shift, FloatLimit(limit), pad, tones.twiceCos);
    ToneSums toneSums[2];
    SumTones(tones, lanes.space, lanes.mark, count, toneSums);
    return WithoutSlotLine(toneSums[0], toneSums[1], SumLine(lanes.line, count), count, lanes.blanked);
}

// The whole of a slot's arithmetic around the loops is VEX-coded too, the
// functions above inline in each coding: a slot's few hundred operations
// then take no copies, and a ceiling one instruction.
SlotTones CorrelateAtPlain(const SampleRing& ring, double start, double period, uint64_t cut, uint64_t shift,
                           double limit, double turn) {
    return CorrelateAtOf(ring, start, period, cut, shift, limit, turn);
}

#if QUORVEL_VEX_CODED
QUORVEL_VEX_CODED_FUNCTION SlotTones CorrelateAtVex(const SampleRing& ring, double start, double period,
                                                    uint64_t cut, uint64_t shift, double limit, double turn) {
    return CorrelateAtOf(ring, start, period, cut, shift, limit, turn);
}
#endif

SlotTones CorrelateAt(const SampleRing& ring, double start, double period, uint64_t cut, uint64_t shift,
                      double limit, double turn) {
#if QUORVEL_VEX_CODED
    if (VexCoded()) return CorrelateAtVex(ring, start, period, cut, shift, limit, turn);
#endif
    return CorrelateAtPlain(ring, start, period, cut, shift, limit, turn);
}

}  // namespace

SlotTones CorrelateSlot(const SampleRing& ring, double start, double period, double limit, ToneShift toneShift) {
    return CorrelateCutSlot(ring, start, period, UINT64_MAX, 0, limit, toneShift);
}

SlotTones CorrelateCutSlot(const SampleRing& ring, double start, double period, uint64_t cut, uint64_t shift,
                           double limit, ToneShift toneShift) {
    SlotTones tones = CorrelateAt(ring, start, period, cut, shift, limit, toneShift.turn);
    // The shift's phase at the slot's start, turned back.
    if (toneShift.phase != 0.0) {
        const Complex back = Rotator(toneShift.phase);
        tones.space = Multiply(tones.space, back);
        tones.mark = Multiply(tones.mark, back);
    }
    return tones;
}

}  // namespace receiver
}  // namespace quorvel
