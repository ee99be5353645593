#include "receiver/acquisition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/heap.h"
#include "receiver/double_pair.h"
#include "receiver/portable_math.h"
#include "receiver/tone_correlation.h"
#include "receiver/vex_coded.h"

namespace quorvel {
namespace receiver {
namespace {

// The start byte's bits, in the order they are sent.
constexpr uint8_t StartBit(uint32_t j) { return static_cast<uint8_t>((FrameStart >> (7 - j)) & 1u); }
constexpr uint8_t StartPattern[8] = {StartBit(0), StartBit(1), StartBit(2), StartBit(3),
                                     StartBit(4), StartBit(5), StartBit(6), StartBit(7)};
static_assert(StartPattern[6] == 1 && StartPattern[7] == 0, "the start byte ends in 1, 0 after six 0 bits");

inline Pair Splat(double x) { return PairOf(x, x); }

// Two complex numbers in lanes (both tones', or two candidates'), each lane
// taking the steps the complex arithmetic of one takes.
struct Lanes {
    Pair re;
    Pair im;
};

inline Lanes Load(const TonePair& t) {
    Lanes a;
    std::memcpy(&a.re, t.re, sizeof a.re);
    std::memcpy(&a.im, t.im, sizeof a.im);
    return a;
}
inline void Store(TonePair& t, const Lanes& a) {
    std::memcpy(t.re, &a.re, sizeof a.re);
    std::memcpy(t.im, &a.im, sizeof a.im);
}
inline Lanes LanesOf(Complex a, Complex b) { return {PairOf(a.re, b.re), PairOf(a.im, b.im)}; }
inline Complex ToneOf(const TonePair& t, uint32_t tone) { return {t.re[tone], t.im[tone]}; }
inline Lanes Add(const Lanes& a, const Lanes& b) { return {a.re + b.re, a.im + b.im}; }
inline Lanes Subtract(const Lanes& a, const Lanes& b) { return {a.re - b.re, a.im - b.im}; }
inline Lanes Multiply(const Lanes& a, const Lanes& b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Pair Norms(const Lanes& a) { return a.re * a.re + a.im * a.im; }

// exp(-j angle), as {Cos(angle), -Sin(angle)}.
inline Complex Rotator(double angle) {
    const SineCosine t = SinCos(angle);
    return {t.cos, -t.sin};
}

// The window's samples: silence before `quietBefore`, and where a sample
// passes NoLimit.
void TakeWindow(const SampleRing& ring, uint64_t start, uint64_t quietBefore, uint32_t length, double* samples) {
    const uint64_t quiet = quietBefore > start ? quietBefore - start : 0;
    const uint32_t heard = quiet < length ? static_cast<uint32_t>(quiet) : length;
    for (uint32_t n = 0; n < heard; ++n) samples[n] = 0.0;
    for (uint32_t n = heard; n < length;) {
        // The ring's samples up to its end, then from its front.
        const auto offset = static_cast<uint32_t>((start + n) & (RingSamples - 1));
        const uint32_t run = length - n < RingSamples - offset ? length - n : RingSamples - offset;
        const float* values = ring.values + offset;
        for (uint32_t i = 0; i < run; ++i) {
            const double x = static_cast<double>(values[i]);
            samples[n + i] = std::fabs(x) > NoLimit ? 0.0 : x;
        }
        n = n + run;
    }
}

// The loudest sample the window's signal can hold: ImpulseOverRms times the
// root mean square of its loud slots (the loudest but for the
// ImpulseSlots loudest, where impulses lie).
double WindowLimit(const double* samples, uint32_t length) {
    double power[AcquisitionSlots];
    const uint32_t slots = length / SamplesPerBit;
    // Two slots' sums side by side, each its own chain of additions.
    uint32_t k = 0;
    for (; k + 2 <= slots; k += 2) {
        const double* first = samples + k * SamplesPerBit;
        Pair sum = Splat(0.0);
        for (uint32_t i = 0; i < SamplesPerBit; ++i) {
            const Pair x = PairOf(first[i], first[SamplesPerBit + i]);
            sum = sum + x * x;
        }
        power[k] = Lane(sum, 0) / static_cast<double>(SamplesPerBit);
        power[k + 1] = Lane(sum, 1) / static_cast<double>(SamplesPerBit);
    }
    for (; k < slots; ++k) {
        double sum = 0.0;
        for (uint32_t i = 0; i < SamplesPerBit; ++i) {
            const double x = samples[k * SamplesPerBit + i];
            sum = sum + x * x;
        }
        power[k] = sum / static_cast<double>(SamplesPerBit);
    }
    const uint32_t loud = slots - 1 - ImpulseSlots;
    std::nth_element(power, power + loud, power + slots);
    const double rms = std::sqrt(power[loud]);
    return rms > 0.0 ? ImpulseOverRms * rms : NoLimit;
}

// The samples that pass `limit` taken as silence: impulses.
void ClearImpulses(double* samples, uint32_t length, double limit) {
    for (uint32_t n = 0; n < length; ++n) samples[n] = std::fabs(samples[n]) > limit ? 0.0 : samples[n];
}

// Sums of x[n] exp(-j 2 pi cycles n / 160) at both tones' nominal
// frequencies side by side, over blocks of ShiftBlock samples (for the
// tones' lines) and of LineBlock samples (for the clock). A clock block's
// sum over its first half is its first line block's, made by the same
// additions; so its second half goes on from that line block's sum. Each
// sum is a chain of additions that waits on its last, so the chains of a
// clock block's second half are made beside those of the next one's first.
void BlockSums(const double* samples, uint32_t length, const TonePair* toneTurns, TonePair* lineSums,
               TonePair* clockSums) {
    static_assert(LineBlock == 2 * ShiftBlock && SamplesPerBit % ShiftBlock == 0, "a clock block is two line blocks");
    const uint32_t lineBlocks = length / ShiftBlock;
    const Lanes zero = {Splat(0.0), Splat(0.0)};
    const auto term = [&](uint32_t block, uint32_t i) {
        const uint32_t from = block * ShiftBlock;
        const Pair x = Splat(samples[from + i]);
        const Lanes t = Load(toneTurns[from % SamplesPerBit + i]);
        return Lanes{x * t.re, x * t.im};
    };
    Lanes clock = zero;  // the sum so far of the clock block that line block `even` - 1 ends
    for (uint32_t even = 0; even <= lineBlocks; even += 2) {
        const bool first = even < lineBlocks, second = even > 0;  // line blocks `even` and `even` - 1
        Lanes line = zero, before = zero;
        if (first && second) {
            for (uint32_t i = 0; i < ShiftBlock; ++i) {
                line = Add(line, term(even, i));
                const Lanes t = term(even - 1, i);
                before = Add(before, t);
                clock = Add(clock, t);
            }
        } else if (first) {
            for (uint32_t i = 0; i < ShiftBlock; ++i) line = Add(line, term(even, i));
        } else {
            for (uint32_t i = 0; i < ShiftBlock; ++i) {
                const Lanes t = term(even - 1, i);
                before = Add(before, t);
                clock = Add(clock, t);
            }
        }
        if (second) {
            Store(lineSums[even - 1], before);
            Store(clockSums[even / 2 - 1], clock);
        }
        if (first) Store(lineSums[even], line);
        clock = line;
    }
}

// The rotations of the two lines offset by 600 (rate - 1) and 1200 (rate -
// 1) Hz from their block sums' own frequencies.
ClockTurns ClockTurnsAt(double rate) {
    const double centre = (static_cast<double>(LineBlock) - 1.0) / 2.0;
    const double spacePerSample = TwoPi * (SpaceCycles * (rate - 1.0)) / NominalPeriod;
    const double markPerSample = TwoPi * (MarkCycles * (rate - 1.0)) / NominalPeriod;
    ClockTurns turns;
    Store(turns.first, LanesOf(Rotator(spacePerSample * centre), Rotator(markPerSample * centre)));
    Store(turns.step, LanesOf(Rotator(spacePerSample * static_cast<double>(LineBlock)),
                              Rotator(markPerSample * static_cast<double>(LineBlock))));
    return turns;
}

// Four doubles side by side: both tones' numbers at two clock ratios. One
// vector where the compiler has them (a register of four where the
// processor does), four scalars elsewhere, with the same operation on each
// lane either way. Only references to them pass between functions: a
// vector of four passed by value is coded one way with the processor's
// four-lane registers and another without.
#if defined(__GNUC__)
typedef double Quad __attribute__((vector_size(32)));
inline double QuadLane(const Quad& q, uint32_t k) { return q[k]; }
#else
struct Quad {
    double v[4];
};
inline double QuadLane(const Quad& q, uint32_t k) { return q.v[k]; }
inline Quad operator+(const Quad& a, const Quad& b) {
    return Quad{{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
inline Quad operator-(const Quad& a, const Quad& b) {
    return Quad{{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
}
inline Quad operator*(const Quad& a, const Quad& b) {
    return Quad{{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}
#endif
inline void SetQuad(Quad& q, double a, double b, double c, double d) {
    const double lanes[4] = {a, b, c, d};
    std::memcpy(&q, lanes, sizeof q);
}

// The quads' loops are VEX-coded too, with four-lane registers; but
// Windows' gcc keeps its stack aligned for two lanes only, and four-lane
// values that land there would fault: there they take the plain coding,
// two lanes at a time.
#if QUORVEL_VEX_CODED && !defined(_WIN32)
#define QUORVEL_VEX_CODED_QUADS 1
#else
#define QUORVEL_VEX_CODED_QUADS 0
#endif

// Two pairs of both tones' complex numbers in lanes, each lane taking the
// steps the complex arithmetic of one takes.
struct QuadLanes {
    Quad re;
    Quad im;
};

inline QuadLanes LoadBoth(const TonePair& a, const TonePair& b) {
    QuadLanes q;
    SetQuad(q.re, a.re[0], a.re[1], b.re[0], b.re[1]);
    SetQuad(q.im, a.im[0], a.im[1], b.im[0], b.im[1]);
    return q;
}
inline void StoreBoth(TonePair& a, TonePair& b, const QuadLanes& q) {
    double re[4], im[4];
    std::memcpy(re, &q.re, sizeof re);
    std::memcpy(im, &q.im, sizeof im);
    std::memcpy(a.re, re, sizeof a.re);
    std::memcpy(b.re, re + 2, sizeof b.re);
    std::memcpy(a.im, im, sizeof a.im);
    std::memcpy(b.im, im + 2, sizeof b.im);
}
inline QuadLanes Add(const QuadLanes& a, const QuadLanes& b) { return {a.re + b.re, a.im + b.im}; }
inline QuadLanes Subtract(const QuadLanes& a, const QuadLanes& b) { return {a.re - b.re, a.im - b.im}; }
inline QuadLanes Multiply(const QuadLanes& a, const QuadLanes& b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// The energies of both lines at four clock ratios, added for each: each
// ratio's two chains of rotations side by side in lanes, two ratios' in a
// quad, the two quads' chains interleaved.
#if QUORVEL_VEX_CODED_QUADS
__attribute__((always_inline))
#endif
inline void FourClockEnergies(const TonePair* sums, uint32_t blocks, const ClockTurns* const turns[4],
                              double energies[4]) {
    QuadLanes rotatorA = LoadBoth(turns[0]->first, turns[1]->first);
    QuadLanes rotatorB = LoadBoth(turns[2]->first, turns[3]->first);
    const QuadLanes turnA = LoadBoth(turns[0]->step, turns[1]->step);
    const QuadLanes turnB = LoadBoth(turns[2]->step, turns[3]->step);
    QuadLanes totalA;
    SetQuad(totalA.re, 0.0, 0.0, 0.0, 0.0);
    totalA.im = totalA.re;
    QuadLanes totalB = totalA;
    for (uint32_t k = 0; k < blocks; ++k) {
        const QuadLanes sum = LoadBoth(sums[k], sums[k]);
        totalA = Add(totalA, Multiply(sum, rotatorA));
        totalB = Add(totalB, Multiply(sum, rotatorB));
        rotatorA = Multiply(rotatorA, turnA);
        rotatorB = Multiply(rotatorB, turnB);
    }
    const Quad normsA = totalA.re * totalA.re + totalA.im * totalA.im;
    const Quad normsB = totalB.re * totalB.re + totalB.im * totalB.im;
    energies[0] = QuadLane(normsA, 0) + QuadLane(normsA, 1);
    energies[1] = QuadLane(normsA, 2) + QuadLane(normsA, 3);
    energies[2] = QuadLane(normsB, 0) + QuadLane(normsB, 1);
    energies[3] = QuadLane(normsB, 2) + QuadLane(normsB, 3);
}

#if QUORVEL_VEX_CODED_QUADS
QUORVEL_VEX_CODED_FUNCTION void FourClockEnergiesVex(const TonePair* sums, uint32_t blocks,
                                                     const ClockTurns* const turns[4], double energies[4]) {
    FourClockEnergies(sums, blocks, turns, energies);
}
#endif

void FourClockEnergiesPlain(const TonePair* sums, uint32_t blocks, const ClockTurns* const turns[4],
                            double energies[4]) {
    FourClockEnergies(sums, blocks, turns, energies);
}

// The energies of both lines at `count` clock ratios (1 to 4), four at a
// time: where fewer, the last one's rotations stand in for the missing
// ones, whose energies are not kept.
void ClockEnergies(const TonePair* sums, uint32_t blocks, const ClockTurns* const* turns, uint32_t count,
                   double* energies) {
    const ClockTurns* four[4];
    for (uint32_t k = 0; k < 4; ++k) four[k] = turns[k < count ? k : count - 1];
    double all[4];
#if QUORVEL_VEX_CODED_QUADS
    if (VexCoded()) {
        FourClockEnergiesVex(sums, blocks, four, all);
    } else {
        FourClockEnergiesPlain(sums, blocks, four, all);
    }
#else
    FourClockEnergiesPlain(sums, blocks, four, all);
#endif
    for (uint32_t k = 0; k < count; ++k) energies[k] = all[k];
}

// The vertex of the parabola through (-1, a), (0, b), (1, c), within +-0.5.
double Vertex(double a, double b, double c) {
    const double curvature = a - 2.0 * b + c;
    if (curvature >= 0.0) return 0.0;
    const double offset = 0.5 * (a - c) / curvature;
    return offset < -0.5 ? -0.5 : (offset > 0.5 ? 0.5 : offset);
}

// The transform's first stage on the block sums zero-padded to
// ShiftSpectrum points in bit-reversed order. The sums fill less than half
// the points, so the later point of every first-stage pair is padding: its
// turned value is +0, and the pair takes the earlier point's value plus and
// minus +0.
void FirstStage(const TonePair* sums, uint32_t blocks, TonePair* x) {
    static_assert(AcquisitionSamples / ShiftBlock <= ShiftSpectrum / 2, "the window's block sums fill under half");
    const Lanes zero = {Splat(0.0), Splat(0.0)};
    uint32_t j = 0;  // r with its low bits, all but the top one of a point's, reversed
    for (uint32_t r = 0; r < ShiftSpectrum / 2; ++r) {
        const Lanes even = r < blocks ? Load(sums[r]) : zero;
        Store(x[2 * j], Add(even, zero));
        Store(x[2 * j + 1], Subtract(even, zero));
        uint32_t bit = ShiftSpectrum >> 2;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j ^= bit;
    }
}

// One stage of the transform: each pair `half` apart within the blocks of
// 2 half points, the later turned by exp(-j 2 pi k / (2 half)) for its
// place k in its block. Each pair is its own, so the order they are taken
// in moves no bit: the pairs of places k and k + 1 are taken side by side
// in a quad's lanes.
#if QUORVEL_VEX_CODED_QUADS
__attribute__((always_inline))
#endif
inline void TransformStage(const Complex* turns, uint32_t half, TonePair* x) {
    const size_t stride = ShiftSpectrum / 2 / half, step = 2 * static_cast<size_t>(half);
    for (size_t k = 0; k < half; k += 2) {
        const Complex w0 = turns[k * stride], w1 = turns[(k + 1) * stride];
        QuadLanes w;
        SetQuad(w.re, w0.re, w0.re, w1.re, w1.re);
        SetQuad(w.im, w0.im, w0.im, w1.im, w1.im);
        for (size_t i = k; i < ShiftSpectrum; i += step) {
            TonePair* pair = x + i;
            const QuadLanes even = LoadBoth(pair[0], pair[1]);
            const QuadLanes odd = Multiply(LoadBoth(pair[half], pair[half + 1]), w);
            StoreBoth(pair[half], pair[half + 1], Subtract(even, odd));
            StoreBoth(pair[0], pair[1], Add(even, odd));
        }
    }
}

// The discrete Fourier transform of both tones' `blocks` block sums side by
// side, zero-padded to ShiftSpectrum points, into x: X[k] = sum over b of
// sums[b] exp(-j 2 pi k b / ShiftSpectrum).
#if QUORVEL_VEX_CODED_QUADS
__attribute__((always_inline))
#endif
inline void TransformOf(const Complex* turns, const TonePair* sums, uint32_t blocks, TonePair* x) {
    static_assert((ShiftSpectrum & (ShiftSpectrum - 1)) == 0, "the spectrum's length is a power of two");
    FirstStage(sums, blocks, x);
    for (uint32_t half = 2; half < ShiftSpectrum; half <<= 1) TransformStage(turns, half, x);
}

#if QUORVEL_VEX_CODED_QUADS
QUORVEL_VEX_CODED_FUNCTION void TransformVex(const Complex* turns, const TonePair* sums, uint32_t blocks,
                                             TonePair* x) {
    TransformOf(turns, sums, blocks, x);
}
#endif

void TransformPlain(const Complex* turns, const TonePair* sums, uint32_t blocks, TonePair* x) {
    TransformOf(turns, sums, blocks, x);
}

void Transform(const Complex* turns, const TonePair* sums, uint32_t blocks, TonePair* x) {
#if QUORVEL_VEX_CODED_QUADS
    if (VexCoded()) {
        TransformVex(turns, sums, blocks, x);
        return;
    }
#endif
    TransformPlain(turns, sums, blocks, x);
}

// The energies of four lines `hz` off tone `tone`'s nominal frequency,
// from its block sums: the four candidates in a quad's lanes.
#if QUORVEL_VEX_CODED_QUADS
__attribute__((always_inline))
#endif
inline void FourLineEnergies(const TonePair* sums, uint32_t tone, uint32_t blocks, const double hz[4],
                             double energies[4]) {
    double perBlock[4];
    for (uint32_t k = 0; k < 4; ++k) perBlock[k] = TwoPi * hz[k] * static_cast<double>(ShiftBlock) / WorkingRate;
    const auto rotators = [](const double angles[4]) {
        Complex r[4];
        for (uint32_t k = 0; k < 4; ++k) r[k] = Rotator(angles[k]);
        QuadLanes q;
        SetQuad(q.re, r[0].re, r[1].re, r[2].re, r[3].re);
        SetQuad(q.im, r[0].im, r[1].im, r[2].im, r[3].im);
        return q;
    };
    const QuadLanes turn = rotators(perBlock);
    QuadLanes rotator, total;
    SetQuad(rotator.re, 1.0, 1.0, 1.0, 1.0);
    SetQuad(rotator.im, 0.0, 0.0, 0.0, 0.0);
    total.re = rotator.im;
    total.im = rotator.im;
    for (uint32_t b = 0; b < blocks; ++b) {
        if (b % ReseedInterval == 0) {
            const double at = static_cast<double>(b);
            const double angles[4] = {perBlock[0] * at, perBlock[1] * at, perBlock[2] * at, perBlock[3] * at};
            rotator = rotators(angles);
        }
        const Complex z = ToneOf(sums[b], tone);
        QuadLanes sum;
        SetQuad(sum.re, z.re, z.re, z.re, z.re);
        SetQuad(sum.im, z.im, z.im, z.im, z.im);
        total = Add(total, Multiply(sum, rotator));
        rotator = Multiply(rotator, turn);
    }
    const Quad norms = total.re * total.re + total.im * total.im;
    for (uint32_t k = 0; k < 4; ++k) energies[k] = QuadLane(norms, k);
}

#if QUORVEL_VEX_CODED_QUADS
QUORVEL_VEX_CODED_FUNCTION void FourLineEnergiesVex(const TonePair* sums, uint32_t tone, uint32_t blocks,
                                                    const double hz[4], double energies[4]) {
    FourLineEnergies(sums, tone, blocks, hz, energies);
}
#endif

void FourLineEnergiesPlain(const TonePair* sums, uint32_t tone, uint32_t blocks, const double hz[4],
                           double energies[4]) {
    FourLineEnergies(sums, tone, blocks, hz, energies);
}

void LineEnergies(const TonePair* sums, uint32_t tone, uint32_t blocks, const double hz[4], double energies[4]) {
#if QUORVEL_VEX_CODED_QUADS
    if (VexCoded()) {
        FourLineEnergiesVex(sums, tone, blocks, hz, energies);
        return;
    }
#endif
    FourLineEnergiesPlain(sums, tone, blocks, hz, energies);
}

// A tone's line searched `steps` steps of `step` hertz either side of
// `hz`, then a parabola through the best and its neighbours (a neighbour
// on the grid takes its energy from there).
constexpr uint32_t MostLineSteps = FineShiftSteps > HalfShiftSteps ? FineShiftSteps : HalfShiftSteps;
double SearchLine(const TonePair* sums, uint32_t tone, uint32_t blocks, double hz, double step, uint32_t steps) {
    // Four at a time: the grid goes on past its last to fill the four.
    constexpr uint32_t most = (2 * MostLineSteps + 1 + 3) / 4 * 4;
    double candidates[most], energies[most];
    const uint32_t count = 2 * steps + 1, filled = (count + 3) / 4 * 4;
    for (uint32_t i = 0; i < filled; ++i) {
        candidates[i] = hz + step * (static_cast<double>(i) - static_cast<double>(steps));
    }
    for (uint32_t i = 0; i < count; i += 4) LineEnergies(sums, tone, blocks, candidates + i, energies + i);
    uint32_t best = steps;  // hz itself
    double bestEnergy = -1.0;
    for (uint32_t i = 0; i < count; ++i) {
        if (energies[i] > bestEnergy) {
            bestEnergy = energies[i];
            best = i;
        }
    }
    const double around[4] = {candidates[best] - step, candidates[best] + step, candidates[best] + step,
                              candidates[best] + step};
    double neighbours[4];
    if (best > 0 && best + 1 < count && around[0] == candidates[best - 1] && around[1] == candidates[best + 1]) {
        neighbours[0] = energies[best - 1];
        neighbours[1] = energies[best + 1];
    } else {
        LineEnergies(sums, tone, blocks, around, neighbours);
    }
    return candidates[best] + step * Vertex(neighbours[0], bestEnergy, neighbours[1]);
}

// A tone's line refined around `hz` over the whole window.
double RefineLine(const TonePair* sums, uint32_t tone, uint32_t blocks, double hz) {
    return SearchLine(sums, tone, blocks, hz, FineShiftStep, FineShiftSteps);
}

// A tone's line over part of the window, searched more widely.
double HalfLine(const TonePair* sums, uint32_t tone, uint32_t blocks, double hz) {
    return SearchLine(sums, tone, blocks, hz, HalfShiftStep, HalfShiftSteps);
}

// Both tones' running sums at `at` (at least 0), interpolated.
Lanes SumsAt(const TonePair* sums, double at) {
    const auto i = static_cast<uint32_t>(at);  // floor(at), at >= 0
    const Pair f = Splat(at - static_cast<double>(i));
    const Lanes low = Load(sums[i]), high = Load(sums[i + 1]);
    return {low.re + f * (high.re - low.re), low.im + f * (high.im - low.im)};
}

// Energy of each tone over [at, at + period) from their running sums.
Pair SlotEnergies(const TonePair* sums, double at, double period) {
    return Norms(Subtract(SumsAt(sums, at + period), SumsAt(sums, at)));
}

// The sum over the window's slots from `phase` of |E1 - E0|; each slot's
// end is the next one's start, interpolated once.
double TimingMetric(const TonePair* sums, uint32_t length, double phase, double period) {
    double metric = 0.0;
    const double last = static_cast<double>(length) - 1.0;
    Lanes from = SumsAt(sums, phase);
    for (double at = phase; at + period < last; at = at + period) {
        const Lanes to = SumsAt(sums, at + period);
        const Pair energies = Norms(Subtract(to, from));
        metric = metric + std::fabs(Lane(energies, 1) - Lane(energies, 0));
        from = to;
    }
    return metric;
}

// A pair of reseed intervals' first `count` steps: both intervals' chains
// of rotations side by side in a quad's lanes, each lane the steps of the
// two-lane loop; the sums' chain takes one or two terms a step.
#if QUORVEL_VEX_CODED_QUADS
__attribute__((always_inline))
#endif
inline void PairSteps(const double* x, const double* y, TonePair* terms, TonePair* laterTerms, uint32_t count,
                      bool twoAdds, const Lanes& turn, Lanes& rotator, Lanes& laterRotator, Lanes& sum,
                      TonePair*& next) {
    QuadLanes turns, rotators;
    SetQuad(turns.re, Lane(turn.re, 0), Lane(turn.re, 1), Lane(turn.re, 0), Lane(turn.re, 1));
    SetQuad(turns.im, Lane(turn.im, 0), Lane(turn.im, 1), Lane(turn.im, 0), Lane(turn.im, 1));
    SetQuad(rotators.re, Lane(rotator.re, 0), Lane(rotator.re, 1), Lane(laterRotator.re, 0), Lane(laterRotator.re, 1));
    SetQuad(rotators.im, Lane(rotator.im, 0), Lane(rotator.im, 1), Lane(laterRotator.im, 0), Lane(laterRotator.im, 1));
    Lanes total = sum;
    TonePair* at = next;
    for (uint32_t i = 0; i < count; ++i) {
        Quad xy;
        SetQuad(xy, x[i], x[i], y[i], y[i]);
        StoreBoth(terms[i], laterTerms[i], {xy * rotators.re, xy * rotators.im});
        rotators = Multiply(rotators, turns);
        total = Add(total, Load(*at));
        Store(*at, total);
        ++at;
        if (twoAdds) {
            total = Add(total, Load(*at));
            Store(*at, total);
            ++at;
        }
    }
    sum = total;
    next = at;
    rotator = {PairOf(QuadLane(rotators.re, 0), QuadLane(rotators.re, 1)),
               PairOf(QuadLane(rotators.im, 0), QuadLane(rotators.im, 1))};
    laterRotator = {PairOf(QuadLane(rotators.re, 2), QuadLane(rotators.re, 3)),
                    PairOf(QuadLane(rotators.im, 2), QuadLane(rotators.im, 3))};
}

#if QUORVEL_VEX_CODED_QUADS
QUORVEL_VEX_CODED_FUNCTION void PairStepsVex(const double* x, const double* y, TonePair* terms,
                                             TonePair* laterTerms, uint32_t count, bool twoAdds, const Lanes& turn,
                                             Lanes& rotator, Lanes& laterRotator, Lanes& sum, TonePair*& next) {
    PairSteps(x, y, terms, laterTerms, count, twoAdds, turn, rotator, laterRotator, sum, next);
}
#endif

void PairStepsPlain(const double* x, const double* y, TonePair* terms, TonePair* laterTerms, uint32_t count,
                    bool twoAdds, const Lanes& turn, Lanes& rotator, Lanes& laterRotator, Lanes& sum,
                    TonePair*& next) {
    PairSteps(x, y, terms, laterTerms, count, twoAdds, turn, rotator, laterRotator, sum, next);
}

// Running sums C[n] = sum over i < n of x[i] exp(-j w i), at both tones'
// frequencies side by side. The rotation restarts every ReseedInterval
// samples, and each chain of rotations waits on its last step; so the
// intervals are taken two at a time, the later one's chain beside the
// earlier one's, their terms kept where their sums go. The sums' own chain
// also waits on its last addition: it runs beside the rotations, two terms
// a step (the last pair's later interval, then this pair's earlier one),
// and the terms left are added in at the end.
void RunningSums(const double* samples, uint32_t length, double spaceW, double markW, TonePair* sums) {
    const Lanes zero = {Splat(0.0), Splat(0.0)};
    Lanes sum = zero;
    Store(sums[0], sum);
    const Lanes turn = LanesOf(Rotator(spaceW), Rotator(markW));
    const auto rotatorAt = [&](uint32_t from) {
        const double at = static_cast<double>(from);
        return LanesOf(Rotator(spaceW * at), Rotator(markW * at));
    };
    TonePair* next = sums + 1;  // where the first term not yet added in lies
    const auto addNext = [&]() {
        sum = Add(sum, Load(*next));
        Store(*next, sum);
        ++next;
    };
    for (uint32_t from = 0; from < length; from += 2 * ReseedInterval) {
        const uint32_t later = from + ReseedInterval;
        const uint32_t first = length - from > ReseedInterval ? ReseedInterval : length - from;
        const uint32_t second = later >= length ? 0 : (length - later > ReseedInterval ? ReseedInterval : length - later);
        Lanes rotator = rotatorAt(from), laterRotator = second > 0 ? rotatorAt(later) : zero;
        const double* x = samples + from;
        const double* y = second > 0 ? samples + later : x;  // a later interval's, where there is one
        TonePair* terms = sums + from + 1;
        TonePair* laterTerms = second > 0 ? sums + later + 1 : terms;
        const auto makeTerm = [&](uint32_t i) {
            const Pair xi = Splat(x[i]);
            Store(terms[i], {xi * rotator.re, xi * rotator.im});
            rotator = Multiply(rotator, turn);
        };
        // The first pair's sums wait on each term just made; a later pair's
        // start ReseedInterval terms behind its first made (those of the
        // last pair's later interval, all made), and stay behind it.
        const bool twoAdds = from > 0;
#if QUORVEL_VEX_CODED_QUADS
        if (VexCoded())
            PairStepsVex(x, y, terms, laterTerms, second, twoAdds, turn, rotator, laterRotator, sum, next);
        else
#endif
            PairStepsPlain(x, y, terms, laterTerms, second, twoAdds, turn, rotator, laterRotator, sum, next);
        for (uint32_t i = second; i < first; ++i) {
            makeTerm(i);
            addNext();
            if (twoAdds) addNext();
        }
    }
    while (next < sums + length + 1) addNext();
}

// Both tones' running sums at `a` and at `b` (at least 0), interpolated,
// side by side in a quad's lanes.
inline QuadLanes SumsAtBoth(const TonePair* sums, double a, double b) {
    const auto i = static_cast<uint32_t>(a), j = static_cast<uint32_t>(b);  // floors, a, b >= 0
    const double fa = a - static_cast<double>(i), fb = b - static_cast<double>(j);
    Quad f;
    SetQuad(f, fa, fa, fb, fb);
    const QuadLanes low = LoadBoth(sums[i], sums[j]), high = LoadBoth(sums[i + 1], sums[j + 1]);
    return {low.re + f * (high.re - low.re), low.im + f * (high.im - low.im)};
}

// TimingMetric at two phases, `early` before `late`, side by side in a
// quad's lanes: the early one's last slot, where the late one has none
// left, is taken on its own.
#if QUORVEL_VEX_CODED_QUADS
__attribute__((always_inline))
#endif
inline void TwoTimingMetrics(const TonePair* sums, uint32_t length, double early, double late, double period,
                             double metrics[2]) {
    double metric[2] = {0.0, 0.0};
    const double last = static_cast<double>(length) - 1.0;
    QuadLanes from = SumsAtBoth(sums, early, late);
    double at[2] = {early, late};
    // The early phase's slots end no later than the late one's: where the
    // late one has a slot left, so has the early one.
    for (; at[1] + period < last; at[0] = at[0] + period, at[1] = at[1] + period) {
        const QuadLanes to = SumsAtBoth(sums, at[0] + period, at[1] + period);
        const QuadLanes d = Subtract(to, from);
        const Quad energies = d.re * d.re + d.im * d.im;
        metric[0] = metric[0] + std::fabs(QuadLane(energies, 1) - QuadLane(energies, 0));
        metric[1] = metric[1] + std::fabs(QuadLane(energies, 3) - QuadLane(energies, 2));
        from = to;
    }
    Lanes earlyFrom = {PairOf(QuadLane(from.re, 0), QuadLane(from.re, 1)),
                       PairOf(QuadLane(from.im, 0), QuadLane(from.im, 1))};
    for (; at[0] + period < last; at[0] = at[0] + period) {
        const Lanes to = SumsAt(sums, at[0] + period);
        const Pair energies = Norms(Subtract(to, earlyFrom));
        metric[0] = metric[0] + std::fabs(Lane(energies, 1) - Lane(energies, 0));
        earlyFrom = to;
    }
    metrics[0] = metric[0];
    metrics[1] = metric[1];
}

#if QUORVEL_VEX_CODED_QUADS
QUORVEL_VEX_CODED_FUNCTION void TwoTimingMetricsVex(const TonePair* sums, uint32_t length, double early,
                                                    double late, double period, double metrics[2]) {
    TwoTimingMetrics(sums, length, early, late, period, metrics);
}
#endif

void TwoTimingMetricsPlain(const TonePair* sums, uint32_t length, double early, double late, double period,
                           double metrics[2]) {
    TwoTimingMetrics(sums, length, early, late, period, metrics);
}

void TimingMetrics(const TonePair* sums, uint32_t length, double early, double late, double period,
                   double metrics[2]) {
#if QUORVEL_VEX_CODED_QUADS
    if (VexCoded()) {
        TwoTimingMetricsVex(sums, length, early, late, period, metrics);
        return;
    }
#endif
    TwoTimingMetricsPlain(sums, length, early, late, period, metrics);
}

// What a start tells of the tones: their references and the noise.
struct References {
    Complex space;
    Complex mark;
    double noise;
};

// How far a slot's tones side with the 1-bit reference over the 0-bit one,
// the references taken at `level` (their norms given): positive for a 1.
double SlotMetric(const SlotTones& z, Complex space, double spaceNorm, Complex mark, double markNorm, double level) {
    return (2.0 * level * MultiplyConjugate(z.mark, mark).re - level * level * markNorm) -
           (2.0 * level * MultiplyConjugate(z.space, space).re - level * level * spaceNorm);
}

// Whether a mean of `slots` margins, of which those so far add to
// `margins` and `left` are still to come, can no longer beat `beat` (pass
// it, or where `tieBeats`, reach it): each margin is at most 1, and a sum
// grows no faster taking 1 for each than taking them.
bool CannotBeat(double margins, uint32_t left, uint32_t slots, double beat, bool tieBeats) {
    double most = margins;
    for (uint32_t k = 0; k < left; ++k) most = most + 1.0;
    const double mean = most / static_cast<double>(slots);
    return tieBeats ? mean < beat : mean <= beat;
}

// How clearly the `count` slots from `start` decide: the mean decision
// margin of the likelihood rule, with references taken from the start
// byte's known bits and then from every slot that carries signal. The first
// `lost` slots lie before the stream and are not measured. Where it cannot
// beat `beat` (see CannotBeat), the slots after the start byte are left
// unmeasured and the result is -1, the references unset.
double Clarity(const SampleRing& ring, double start, double period, uint32_t lost, uint32_t count, double presence,
               double limit, double turn, double origin, bool followLevel, double beat, bool tieBeats,
               References& references) {
    SlotTones tones[ReferenceSlots];
    const auto correlate = [&](uint32_t j) {
        const double at = start + period * static_cast<double>(j);
        tones[j] = CorrelateSlot(ring, at, period, limit, {turn, turn * (at - origin)});
    };
    for (uint32_t j = lost; j < 8; ++j) correlate(j);
    // The start byte's own references.
    Complex space = {0.0, 0.0};
    uint32_t spaceSlots = 0;
    for (uint32_t j = lost; j < 8; ++j) {
        if (StartPattern[j] != 0) continue;
        space = Add(space, tones[j].space);
        ++spaceSlots;
    }
    space = Scale(space, 1.0 / static_cast<double>(spaceSlots));
    const Complex mark = tones[6].mark;
    const double spaceNorm = Norm(space), markNorm = Norm(mark);
    if (spaceNorm + markNorm <= 0.0) return 0.0;
    // The tones' balance: the start byte's 1 against the 0 just before it
    // (a fade moves both alike).
    const double spaceBefore = Norm(tones[5].space);
    const double balance = spaceBefore <= 0.0 || markNorm <= 0.0 ? 1.0
                           : spaceBefore < markNorm ? spaceBefore / markNorm : markNorm / spaceBefore;
    // Every slot decided, and the references and noise taken from all. The
    // tones' level over the start byte's references is followed slot by
    // slot as the tracker follows it, and a slot is decided at it once it
    // has left them by LevelDeadband: under a fade, the slots far below the
    // references would otherwise decide more clearly against references
    // that a misplaced start has weakened. Where the level left them, the
    // references are taken at the start byte's level (each slot's tone over
    // the level followed), so that a tone sent mostly where the fade is
    // deep is not taken as the weaker one.
    Complex spaces = {0.0, 0.0}, marks = {0.0, 0.0}, levelledSpaces = {0.0, 0.0}, levelledMarks = {0.0, 0.0};
    double noise = 0.0, margins = 0.0, level = 1.0;
    uint32_t spaceCount = 0, markCount = 0;
    bool levelMoved = false;
    for (uint32_t j = lost; j < count; ++j) {
        if (j >= 8) {
            if (CannotBeat(margins, count - j, count - lost, beat, tieBeats)) return -1.0;
            correlate(j);
        }
        const bool off = followLevel && (level > LevelDeadband || level < 1.0 / LevelDeadband);
        const double g = off ? level : 1.0;
        levelMoved = levelMoved || off;
        // The slot's own level: its louder tone's, each over its reference
        // (a phase that turns away from the references may lose the
        // decision, not the tone's size).
        const double spaceLevel = spaceNorm > 0.0 ? Norm(tones[j].space) / spaceNorm : 0.0;
        const double markLevel = markNorm > 0.0 ? Norm(tones[j].mark) / markNorm : 0.0;
        const double own = std::sqrt(spaceLevel > markLevel ? spaceLevel : markLevel);
        const auto metricAt = [&](double h) { return SlotMetric(tones[j], space, spaceNorm, mark, markNorm, h); };
        const double metric = metricAt(g);
        double margin = std::fabs(metric) / (g * g * (spaceNorm + markNorm));
        bool one = j < 8 ? StartPattern[j] == 1 : metric > 0.0;
        // Unbalanced references: a slot of the stronger tone far under them
        // is decided at its own level, as the tracker decides it, where that
        // sides with the tones' energies, for the references and the noise
        // (not for how clearly the start decides: a start misplaced by half
        // a slot leaves them unbalanced too). Only where the level is
        // followed: near the noise the start byte's single 1 slot leaves
        // them unbalanced by chance.
        if (j >= 8 && followLevel && balance < UnbalancedReferences && own < g * (1.0 - balance) && own > 0.0) {
            const double atOwn = metricAt(own);
            if ((atOwn > 0.0) == (Norm(tones[j].mark) > Norm(tones[j].space))) one = atOwn > 0.0;
        }
        if (j < 8 && (metric > 0.0) != one) margin = 0.0;  // the start byte decided wrong
        margins = margins + (margin > 1.0 ? 1.0 : margin);
        if (Norm(tones[j].space) + Norm(tones[j].mark) <= presence) continue;
        level = level + ((own < LowestLevel ? LowestLevel : (own > HighestLevel ? HighestLevel : own)) - level) * LevelGain;
        const Complex sent = one ? tones[j].mark : tones[j].space;
        if (one) {
            marks = Add(marks, sent);
            levelledMarks = Add(levelledMarks, Scale(sent, 1.0 / level));
            noise = noise + Norm(tones[j].space);
            ++markCount;
        } else {
            spaces = Add(spaces, sent);
            levelledSpaces = Add(levelledSpaces, Scale(sent, 1.0 / level));
            noise = noise + Norm(tones[j].mark);
            ++spaceCount;
        }
    }
    if (levelMoved) {
        spaces = levelledSpaces;
        marks = levelledMarks;
    }
    references.space = spaceCount > 0 ? Scale(spaces, 1.0 / static_cast<double>(spaceCount)) : space;
    references.mark = markCount > 0 ? Scale(marks, 1.0 / static_cast<double>(markCount)) : mark;
    references.noise = spaceCount + markCount > 0 ? noise / static_cast<double>(spaceCount + markCount) : 0.0;
    return margins / static_cast<double>(count - lost);
}

// The same slots followed: each slot is correlated where the timing loop
// puts it, its bit the start byte's or decided on the references so far,
// and the references are the mean of the sent tones' correlations, each
// taken as the timing had turned it. A speed that turns within the window
// turns the tones' phases away from any one slot grid; followed, they stay
// with their references. The margins are then taken against the
// references followed to the end, the noise from the tone not sent where
// the timing stood; `startPeriod` is the mean period followed over the
// start byte. -1 where the slots followed leave the window before the start
// byte's end, or the weaker reference stands under FollowOverNoise times
// the noise.
double FollowedClarity(const SampleRing& ring, double start, double period, uint32_t lost, uint32_t count,
                       double presence, double limit, double turn, double origin, double end, References& references,
                       double& startPeriod) {
    SlotTones tones[ReferenceSlots];
    uint8_t bits[ReferenceSlots];
    Complex space = {0.0, 0.0}, mark = {0.0, 0.0};
    uint32_t spaceCount = 0, markCount = 0, noiseCount = 0;
    double noise = 0.0, at = start + period * static_cast<double>(lost), p = period, rate = 0.0;
    const double alpha = 3.0 * FollowPole, beta = 3.0 * FollowPole * FollowPole;
    const double gamma = FollowPole * FollowPole * FollowPole;
    const uint32_t byteEnd = count < 8 ? count : 8;
    const double byteStart = at;
    double byteEndAt = at;
    for (uint32_t j = lost; j < count; ++j) {
        // The window's samples only: the slots followed may drift later
        // than the grid's.
        if (static_cast<double>(SlotEnd(at, p)) > end) {
            count = j;
            break;
        }
        if (j == byteEnd) {
            // Noise at the start byte's end already too near its tones.
            const double soFar = noiseCount > 0 ? noise / static_cast<double>(noiseCount) : 0.0;
            const double weakest = Norm(space) < Norm(mark) ? Norm(space) : Norm(mark);
            if (weakest <= 0.0 || weakest < FollowOverNoise * soFar) return -1.0;
            byteEndAt = at;
        }
        tones[j] = CorrelateSlot(ring, at, p, limit, {turn, turn * (at - origin)});
        const SlotTones& z = tones[j];
        uint8_t bit = 0;
        if (j < 8) {
            bit = StartPattern[j];
        } else {
            const double metric = SlotMetric(z, space, Norm(space), mark, Norm(mark), 1.0);
            bit = metric > 0.0 ? 1 : 0;
        }
        bits[j] = bit;
        double error = 0.0;
        if (Norm(z.space) + Norm(z.mark) > presence) {
            const Complex sent = bit ? z.mark : z.space;
            Complex& reference = bit ? mark : space;
            uint32_t& n = bit ? markCount : spaceCount;
            if (n > 0) {
                const Complex turned = MultiplyConjugate(sent, reference);
                error = Atan2(turned.im, turned.re) / (TwoPi * (bit ? MarkCycles : SpaceCycles) / p);
            }
            n = n + 1;
            reference = Add(reference, Scale(Subtract(sent, reference), 1.0 / static_cast<double>(n)));
            noise = noise + Norm(bit ? z.space : z.mark);
            ++noiseCount;
        }
        at = at + p - alpha * error;
        p = p + rate - beta * error;
        rate = rate - gamma * error;
    }
    if (count <= byteEnd) return -1.0;
    startPeriod = byteEnd > lost ? (byteEndAt - byteStart) / static_cast<double>(byteEnd - lost) : period;
    references.space = space;
    references.mark = mark;
    references.noise = noiseCount > 0 ? noise / static_cast<double>(noiseCount) : 0.0;
    const double spaceNorm = Norm(space), markNorm = Norm(mark);
    // Only where both tones stand far over the noise they leave.
    const double weaker = spaceNorm < markNorm ? spaceNorm : markNorm;
    if (weaker <= 0.0 || weaker < FollowOverNoise * references.noise) return -1.0;
    double margins = 0.0;
    for (uint32_t j = lost; j < count; ++j) {
        const double metric = SlotMetric(tones[j], space, spaceNorm, mark, markNorm, 1.0);
        double margin = std::fabs(metric) / (spaceNorm + markNorm);
        if ((metric > 0.0) != (bits[j] == 1)) margin = 0.0;
        margins = margins + (margin > 1.0 ? 1.0 : margin);
    }
    return margins / static_cast<double>(count - lost);
}

// The clock ratio at coarse step i (not necessarily whole).
double CoarseRate(double i) { return SlowestRate + (FastestRate - SlowestRate) * i / CoarseSteps; }

// The clock ratio refined around the coarse grid's peak `coarse`, whose
// energy is `coarseEnergy`: FineSteps steps of FineStep either side (the
// middle one the coarse ratio itself, its energy known), then a parabola
// through the best and its neighbours (a neighbour on the fine grid takes
// its energy from there).
double FineClock(const TonePair* sums, uint32_t blocks, double coarse, double coarseEnergy) {
    constexpr uint32_t count = 2 * FineSteps + 1;
    double candidates[count], fine[count];
    ClockTurns turns[count - 1];
    uint32_t others[count - 1], n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        candidates[i] = coarse + FineStep * (static_cast<double>(i) - static_cast<double>(FineSteps));
        if (i == FineSteps) continue;
        turns[n] = ClockTurnsAt(candidates[i]);
        others[n++] = i;
    }
    fine[FineSteps] = coarseEnergy;
    for (uint32_t k = 0; k < n; k += 4) {
        const uint32_t some = n - k < 4 ? n - k : 4;
        const ClockTurns* four[4];
        double energies[4];
        for (uint32_t j = 0; j < some; ++j) four[j] = &turns[k + j];
        ClockEnergies(sums, blocks, four, some, energies);
        for (uint32_t j = 0; j < some; ++j) fine[others[k + j]] = energies[j];
    }
    uint32_t best = FineSteps;
    for (uint32_t i = 0; i < count; ++i) best = fine[i] > fine[best] ? i : best;
    const double rate = candidates[best], early = rate - FineStep, late = rate + FineStep;
    double neighbours[2];
    if (best > 0 && best + 1 < count && early == candidates[best - 1] && late == candidates[best + 1]) {
        neighbours[0] = fine[best - 1];
        neighbours[1] = fine[best + 1];
    } else {
        const ClockTurns around[2] = {ClockTurnsAt(early), ClockTurnsAt(late)};
        const ClockTurns* both[2] = {&around[0], &around[1]};
        ClockEnergies(sums, blocks, both, 2, neighbours);
    }
    return rate + FineStep * Vertex(neighbours[0], fine[best], neighbours[1]);
}

// 1. The clock ratio: where the two tone lines' energies peak over the
//    window's block sums, on a coarse grid, a fine one and a parabola.
//    False when the peak lies at the edge of the range searched.
bool EstimateClock(uint32_t length, const AcquisitionScratch& scratch, double& rate, double& spreadRate) {
    const uint32_t blocks = length / LineBlock;
    uint32_t best = 0;
    double bestEnergy = -1.0;
    double energies[CoarseSteps + 1];
    for (uint32_t i = 0; i <= CoarseSteps; i += 4) {
        const uint32_t some = CoarseSteps + 1 - i < 4 ? CoarseSteps + 1 - i : 4;
        const ClockTurns* four[4];
        for (uint32_t j = 0; j < some; ++j) four[j] = &scratch.coarseTurns[i + j];
        ClockEnergies(scratch.clockSums, blocks, four, some, energies + i);
    }
    for (uint32_t i = 0; i <= CoarseSteps; ++i) {
        if (energies[i] > bestEnergy) {
            bestEnergy = energies[i];
            best = i;
        }
    }
    if (best == 0 || best == CoarseSteps) return false;
    // A speed that wobbles spreads the lines over the speeds it passes, its
    // frequency modulation loudest near their edges: the mean speed lies at
    // the centre of the energy that stands over SpreadShare of the peak.
    double weight = 0.0, moment = 0.0;
    for (uint32_t i = 0; i <= CoarseSteps; ++i) {
        const double over = energies[i] - SpreadShare * bestEnergy;
        if (over <= 0.0) continue;
        weight = weight + over;
        moment = moment + over * static_cast<double>(i);
    }
    spreadRate = CoarseRate(moment / weight);
    rate = FineClock(scratch.clockSums, blocks, CoarseRate(static_cast<double>(best)), bestEnergy);
    return true;
}

// 1'. Both tones shifted alike: each tone's line on its own, in the
//    spectrum of the window's block sums, the pair of lines at 600 r + s and
//    1200 r + s (r in the clock's range, s within LargestToneShift) whose
//    energies add most, each line then refined. False when that pair lies
//    at an edge of the ranges searched, or either line stands less than
//    LineOverBand over the mean of its band.
// The energies of both tones' lines: the spectra of their block sums.
void LineSpectra(const AcquisitionScratch& scratch, uint32_t blocks) {
    static_assert(AcquisitionSamples / ShiftBlock <= ShiftSpectrum, "the window's block sums fit the spectrum");
    Transform(scratch.turns, scratch.lineSums, blocks, scratch.lines);
    for (uint32_t k = 0; k < ShiftSpectrum; ++k) {
        const Pair norms = Norms(Load(scratch.lines[k]));
        scratch.energies[k] = Lane(norms, 0);
        scratch.energies[ShiftSpectrum + k] = Lane(norms, 1);
    }
}

bool EstimateToneShift(uint32_t length, const AcquisitionScratch& scratch, double& rate, double& shiftHz) {
    const uint32_t blocks = length / ShiftBlock;
    LineSpectra(scratch, blocks);
    const double* spaceLines = scratch.energies;
    const double* markLines = scratch.energies + ShiftSpectrum;
    const auto energy = [](const double* lines, int k) {
        return lines[static_cast<uint32_t>(k < 0 ? k + static_cast<int>(ShiftSpectrum) : k)];
    };
    // A line 600 (r - 1) + s and 1200 (r - 1) + s off the nominal tones: in
    // bins, the 1-bit tone's lies within the clock's range of the 0-bit
    // tone's, and s = 2 d0 - d1 within the shifts'.
    const double bin = WorkingRate / static_cast<double>(ShiftBlock) / static_cast<double>(ShiftSpectrum);
    const double apart = MarkFrequency - SpaceFrequency;
    const auto slowest = static_cast<int>(std::ceil(apart * (SlowestRate - 1.0) / bin));
    const auto fastest = static_cast<int>(std::floor(apart * (FastestRate - 1.0) / bin));
    const auto widest = static_cast<int>(std::floor(LargestToneShift / bin));
    const int spaceReach = static_cast<int>(std::floor((SpaceFrequency * (FastestRate - 1.0) + LargestToneShift) / bin));
    const double markOverSpace = MarkFrequency / SpaceFrequency;
    static_assert(MarkFrequency == 2.0 * SpaceFrequency, "the shift is twice the 0-bit line's less the 1-bit line's");
    const int markReach = static_cast<int>(std::floor((MarkFrequency * (FastestRate - 1.0) + LargestToneShift) / bin));
    double spaceMean = 0.0, markMean = 0.0, markPeak = 0.0;
    int spacePeak = 0;
    for (int k = -spaceReach; k <= spaceReach; ++k) {
        spaceMean = spaceMean + energy(spaceLines, k);
        if (energy(spaceLines, k) > energy(spaceLines, spacePeak)) spacePeak = k;
    }
    for (int k = -markReach; k <= markReach; ++k) {
        markMean = markMean + energy(markLines, k);
        if (energy(markLines, k) > markPeak) markPeak = energy(markLines, k);
    }
    spaceMean = spaceMean / static_cast<double>(2 * spaceReach + 1);
    markMean = markMean / static_cast<double>(2 * markReach + 1);
    // The pairs of each 0-bit line, the loudest first: a line that cannot
    // beat the best pair with the loudest 1-bit line is passed over.
    double best = -1.0;
    int bestSpace = 0, bestMark = 0;
    bool edge = true;
    const auto pairsOf = [&](int k0) {
        const int low0 = k0 + slowest, high0 = k0 + fastest;
        const int low1 = static_cast<int>(markOverSpace) * k0 - widest, high1 = static_cast<int>(markOverSpace) * k0 + widest;
        const int low = low0 > low1 ? low0 : low1, high = high0 < high1 ? high0 : high1;
        const double spaceEnergy = energy(spaceLines, k0);
        if (low > high || spaceEnergy + markPeak <= best) return;
        for (int k1 = low; k1 <= high; ++k1) {
            const double total = spaceEnergy + energy(markLines, k1);
            if (total > best) {
                best = total;
                bestSpace = k0;
                bestMark = k1;
                edge = k1 == low || k1 == high || k0 == -spaceReach || k0 == spaceReach;
            }
        }
    };
    pairsOf(spacePeak);
    for (int k0 = -spaceReach; k0 <= spaceReach; ++k0) {
        if (k0 != spacePeak) pairsOf(k0);
    }
    if (edge) return false;
    // Lines are lines only well over their bands.
    if (energy(spaceLines, bestSpace) < LineOverBand * spaceMean || energy(markLines, bestMark) < LineOverBand * markMean) {
        return false;
    }
    const double space = RefineLine(scratch.lineSums, 0, blocks, bin * static_cast<double>(bestSpace));
    const double mark = RefineLine(scratch.lineSums, 1, blocks, bin * static_cast<double>(bestMark));
    rate = 1.0 + (mark - space) / apart;
    shiftHz = (MarkFrequency * space - SpaceFrequency * mark) / apart;
    // A shift holds through the window: each half's lines tell the same
    // one. A speed that turns within the window spreads the lines unevenly,
    // which the pair of lines over the whole window reads as a shift; each
    // half on its own, at its own speed, reads none, or another.
    // (A shift of LeastToneShift or less is taken as none anyway.)
    static_assert(MarkFrequency == 2.0 * SpaceFrequency, "a half's shift is twice its 0-bit line's less its 1-bit line's");
    if (std::fabs(shiftHz) <= LeastToneShift) return true;
    const uint32_t half = blocks / 2;
    double halfShift[2];
    for (uint32_t h = 0; h < 2; ++h) {
        const TonePair* sums = scratch.lineSums + h * half;
        halfShift[h] = 2.0 * HalfLine(sums, 0, half, space) - HalfLine(sums, 1, half, mark);
    }
    if (std::fabs(halfShift[0] - halfShift[1]) > HalvesShiftApart) return false;
    return true;
}

// 2. The slot phase, in [0, period) from the window's start: where the
//    slots' tone energies differ most, on a coarse grid, a fine one around
//    its peak and a parabola (its points mostly on the fine grid, their
//    metrics known). The running sums are left in the scratch.
double FindSlotPhase(uint32_t length, double period, double turn, const AcquisitionScratch& scratch) {
    RunningSums(scratch.samples, length, TwoPi * SpaceCycles / period + turn, TwoPi * MarkCycles / period + turn,
                scratch.running);
    double phase = 0.0, bestMetric = -1.0;
    const auto consider = [&](double candidate, double metric) {
        if (metric > bestMetric) {
            bestMetric = metric;
            phase = candidate;
        }
    };
    // The coarse grid's phases two at a time.
    for (double candidate = 0.0; candidate < period;) {
        const double next = candidate + CoarseTimingStep;
        if (!(next < period)) {
            consider(candidate, TimingMetric(scratch.running, length, candidate, period));
            break;
        }
        double metrics[2];
        TimingMetrics(scratch.running, length, candidate, next, period, metrics);
        consider(candidate, metrics[0]);
        consider(next, metrics[1]);
        candidate = next + CoarseTimingStep;
    }
    // The phases measured around the coarse peak, the peak's first.
    constexpr auto mostMeasured = static_cast<uint32_t>(2.0 * CoarseTimingStep / TimingStep) + 1;
    double measuredAt[mostMeasured] = {phase}, measured[mostMeasured] = {bestMetric};
    uint32_t n = 1;
    const auto metricAt = [&](double at) {
        for (uint32_t k = 0; k < n; ++k) {
            if (measuredAt[k] == at) return measured[k];
        }
        const double metric = TimingMetric(scratch.running, length, at, period);
        if (n < mostMeasured) {
            measuredAt[n] = at;
            measured[n++] = metric;
        }
        return metric;
    };
    const double coarsePhase = phase;
    for (double offset = -CoarseTimingStep + TimingStep; offset < CoarseTimingStep; offset = offset + TimingStep) {
        const double candidate = coarsePhase + offset;
        if (offset == 0.0 || candidate < 0.0) continue;
        const double metric = metricAt(candidate);
        if (metric > bestMetric) {
            bestMetric = metric;
            phase = candidate;
        }
    }
    const double early = phase >= TimingStep ? metricAt(phase - TimingStep) : bestMetric;
    const double late = metricAt(phase + TimingStep);
    phase = phase + TimingStep * Vertex(early, bestMetric, late);
    return phase < 0.0 ? 0.0 : phase;
}

// The window's slots on the phase found: each slot's two energies, measured
// once. (At the fastest clock the window holds a little over 57 slots.)
constexpr uint32_t MostSlots = AcquisitionSlots + 4;
struct WindowSlots {
    double phase;
    double period;
    double turn;       // the tones' common shift, radians a working sample
    double limit;      // over which a sample is an impulse
    uint32_t count;
    uint32_t present;  // slots that carry signal
    double presence;   // the energy over which a slot carries signal
    double space[MostSlots];
    double mark[MostSlots];
};

void MeasureSlots(const AcquisitionScratch& scratch, uint32_t length, double noiseFloor, WindowSlots& w) {
    auto slots = static_cast<uint32_t>((static_cast<double>(length) - 1.0 - w.phase) / w.period);
    w.count = slots > MostSlots ? MostSlots : slots;
    w.presence = PresenceRatio * noiseFloor;
    w.present = 0;
    for (uint32_t k = 0; k < w.count; ++k) {
        const double at = w.phase + w.period * static_cast<double>(k);
        const Pair energies = SlotEnergies(scratch.running, at, w.period);
        w.space[k] = Lane(energies, 0);
        w.mark[k] = Lane(energies, 1);
        if (w.space[k] + w.mark[k] > w.presence) ++w.present;
    }
}

// How the start byte's bit j reads in window slot k: positive towards it.
// The byte's 1 is the frame's first 1-bit tone: in a room, the 0-bit tone
// still rings through it, but the 1-bit tone rises out of nothing, and its
// slot holds more of it than the next, which only rings.
double TowardsStartBit(const WindowSlots& w, uint32_t k, uint32_t j, double loudestMark) {
    const double space = w.space[k], mark = w.mark[k];
    const double towards = StartPattern[j] == 1 ? mark - space : space - mark;
    if (StartPattern[j] == 1 && towards <= 0.0 && mark > MarkRise * loudestMark && mark > w.presence &&
        mark > w.mark[k + 1]) {
        return mark;
    }
    return towards;
}

// 3. The start byte: the first eight slots of signal that decide 00000010
//    (or, failing that, the surest eight with one slot wrong). `exact` says
//    which.
bool FindStartByte(const WindowSlots& w, uint32_t& first, bool& exact) {
    bool found = false;
    exact = false;
    double bestScore = -1.0;
    for (uint32_t k = 0; !exact && k + 8 <= w.count && k <= LatestStartSlot; ++k) {
        double score = 0.0, loudestMark = 0.0;  // of the six 0 slots
        uint32_t carried = 0, wrong = 0;
        bool markRight = false;
        for (uint32_t j = 0; j < 8; ++j) {
            if (w.space[k + j] + w.mark[k + j] > w.presence) ++carried;
            const double towards = TowardsStartBit(w, k + j, j, loudestMark);
            if (j < 6 && w.mark[k + j] > loudestMark) loudestMark = w.mark[k + j];
            score = score + towards;
            if (towards <= 0.0) ++wrong;
            if (StartPattern[j] == 1) markRight = towards > 0.0;
        }
        if (carried < 7 || !markRight || wrong > 1) continue;
        if (wrong == 0 || score > bestScore) {
            exact = wrong == 0;
            found = true;
            first = k;
            bestScore = score;
        }
    }
    return found;
}

// 3'. A stream that begins inside a start byte: its first slots are the
//    byte's last 0 slots (the first of them perhaps in part), its 1 and its
//    0. The number of 0 slots lost before the stream's first whole slot,
//    1 to 6, or 0 when the window's front is no such start byte. Every slot
//    of the rest of the byte must carry the signal from the first sample,
//    decide as the byte does, and stand as loud as the frame after it.
uint32_t LostStartSlots(const AcquisitionScratch& scratch, const WindowSlots& w) {
    uint32_t one = 0;
    while (one < 6 && one < w.count && w.mark[one] <= w.space[one]) ++one;
    if (one == 6 || one + 1 + 2 * 8 > w.count) return 0;
    const uint32_t rest = one + 2;  // the byte's slots in the stream
    double frameLevel = 0.0;        // the louder tone, over the next two bytes
    for (uint32_t k = rest; k < rest + 16; ++k) frameLevel = frameLevel + (w.space[k] > w.mark[k] ? w.space[k] : w.mark[k]);
    frameLevel = frameLevel / 16.0;
    for (uint32_t k = 0; k < rest; ++k) {
        const bool mark = k == one;
        const double sent = mark ? w.mark[k] : w.space[k], other = mark ? w.space[k] : w.mark[k];
        if (sent <= w.presence || sent <= StartSlotClearness * other || sent < StartSlotLevel * frameLevel) return 0;
    }
    // The part of a slot before the first whole one carries the 0-bit tone.
    if (w.phase >= PartSlotSamples) {
        const double part = w.phase / w.period;
        const Pair energies = SlotEnergies(scratch.running, 0.0, w.phase);
        const double space = Lane(energies, 0), mark = Lane(energies, 1);
        if (space <= mark || space < StartSlotLevel * frameLevel * part * part) return 0;
    }
    return 6 - one;
}

// Whether the start byte from window slot `first` stands clear enough of
// the noise for the tones' level to be followed from it: the mean energy
// of the tone sent in its slots LevelFollowedOverNoise over the mean of the
// tone not sent.
bool LevelCanBeFollowed(const WindowSlots& w, uint32_t first) {
    double sent = 0.0, other = 0.0;
    for (uint32_t j = 0; j < 8; ++j) {
        const uint32_t k = first + j;
        sent = sent + (StartPattern[j] != 0 ? w.mark[k] : w.space[k]);
        other = other + (StartPattern[j] != 0 ? w.space[k] : w.mark[k]);
    }
    return sent > LevelFollowedOverNoise * other;
}

// The grid's shifts, EarliestShift to LatestShift, in the order their
// starts are tried: the one nearest the peak first, then outwards,
// alternately later and earlier (the clearest start mostly lies near the
// peak, and the sooner it is found, the more of the others are left
// unmeasured). `ranks` holds each one's place on the grid: among starts that
// decide alike the earliest on it is kept, whatever the order tried.
constexpr uint32_t MostShifts = 16;
static_assert((LatestShift - EarliestShift) / ShiftStep + 1.0 < MostShifts, "the grid's shifts fit");
uint32_t GridShifts(double shifts[MostShifts], uint32_t ranks[MostShifts]) {
    double grid[MostShifts];
    uint32_t n = 0, nearest = 0;
    for (double shift = EarliestShift; shift <= LatestShift; shift = shift + ShiftStep) {
        if (n == 0 || std::fabs(shift) < std::fabs(grid[nearest])) nearest = n;
        grid[n++] = shift;
    }
    uint32_t tried = 0;
    for (uint32_t d = 0; tried < n; ++d) {
        if (nearest + d < n) ranks[tried++] = nearest + d;
        if (d > 0 && d <= nearest) ranks[tried++] = nearest - d;
    }
    for (uint32_t i = 0; i < n; ++i) shifts[i] = grid[ranks[i]];
    return n;
}

// 4. Where the slots really start. The energy differences peak where a
//    room's echoes have moved the sound's centre, later than the slots
//    begin; so try starts around the peak and keep the one whose first
//    bytes decide most clearly against references from the start byte,
//    on the grid or followed (how clearly: the result).
//    `peak` is the start byte's first slot, `lost` of which lie before the
//    stream; the slots tried all begin inside it.
double PlaceFirstSlot(const SampleRing& ring, uint64_t windowStart, uint32_t length, double peak, uint32_t lost,
                      uint32_t usable, const WindowSlots& w, bool followLevel, AcquiredFrame& frame) {
    double bestClarity = -1.0, bestShift = 0.0;
    uint32_t bestRank = 0;
    const uint32_t count = lost + usable < ReferenceSlots ? lost + usable : ReferenceSlots;
    // Each start on the grid; then, where the best of them decides its
    // first bytes less than clearly, or following it decides them clearly
    // better (a speed that turns within the window), every start followed
    // too. A start of lower `rank` wins a tie.
    const auto tryShift = [&](double shift, bool follow, uint32_t rank) {
        const double start = peak + shift;
        if (start + w.period * static_cast<double>(lost) < static_cast<double>(windowStart)) return;
        References references = {{0.0, 0.0}, {0.0, 0.0}, 0.0};
        double clarity = -1.0, period = w.period;
        if (follow) {
            clarity = FollowedClarity(ring, start, w.period, lost, count, w.presence, w.limit, w.turn,
                                      static_cast<double>(windowStart), static_cast<double>(windowStart + length),
                                      references, period);
        } else {
            clarity = Clarity(ring, start, w.period, lost, count, w.presence, w.limit, w.turn,
                              static_cast<double>(windowStart), followLevel, bestClarity, rank < bestRank, references);
        }
        if (clarity > bestClarity || (clarity == bestClarity && rank < bestRank)) {
            bestClarity = clarity;
            bestShift = shift;
            bestRank = rank;
            frame.start = start;
            frame.period = period;
            frame.space = references.space;
            frame.mark = references.mark;
            frame.noise = references.noise;
        }
    };
    double shifts[MostShifts];
    uint32_t ranks[MostShifts];
    const uint32_t n = GridShifts(shifts, ranks);
    const auto tryShifts = [&](bool follow) {
        for (uint32_t i = 0; i < n; ++i) tryShift(shifts[i], follow, ranks[i]);
        const double around = bestShift;
        tryShift(around - ShiftStep / 2.0, follow, n);
        tryShift(around + ShiftStep / 2.0, follow, n + 1);
    };
    tryShifts(false);
    const double gridClarity = bestClarity;
    tryShift(bestShift, true, n + 2);
    bestRank = 0;  // every start followed comes after all of these: it wins no tie with them
    if (gridClarity < FollowedUnder || bestClarity > gridClarity + FollowGain) tryShifts(true);
    return bestClarity;
}

// 2 to 4 on the clock ratio `rate` and the tones' shift `turn` (radians a
// working sample): the frame, and how clearly its first bytes decide.
AcquisitionResult AcquireOn(const SampleRing& ring, uint64_t windowStart, uint32_t length, uint64_t quietBefore,
                            double noiseFloor, double limit, double rate, double turn, AcquisitionScratch& scratch,
                            AcquiredFrame& frame, double& clarity) {
    frame = AcquiredFrame{};
    WindowSlots w;
    w.limit = limit;
    w.turn = turn;
    w.period = NominalPeriod / rate;
    w.phase = FindSlotPhase(length, w.period, w.turn, scratch);
    MeasureSlots(scratch, length, noiseFloor, w);

    uint32_t first = 0, lost = 0;
    bool exact = false;
    const bool found = FindStartByte(w, first, exact);
    // Only the stream's own first sample may cut a start byte short. Such a
    // frame wins over a start byte found further on: text of the byte 0x20
    // followed by one of 0x20 ... 0x3F holds the start byte's bits.
    if (!(exact && first == 0) && windowStart == 0 && quietBefore == 0) lost = LostStartSlots(scratch, w);
    if (lost > 0) {
        first = 0;
    } else if (!found) {
        return w.present < ShortestFrameSlots ? AcquisitionResult::TooShort : AcquisitionResult::NoStart;
    }
    frame.rate = rate;
    frame.period = w.period;
    frame.shiftTurn = w.turn;
    frame.shiftOrigin = static_cast<double>(windowStart);
    frame.lostSlots = lost;
    const double peak = static_cast<double>(windowStart) + w.phase + w.period * (static_cast<double>(first) - static_cast<double>(lost));
    // A start byte cut short by the stream is placed at the references' own
    // level, as ever.
    const bool followLevel = lost == 0 && LevelCanBeFollowed(w, first);
    clarity = PlaceFirstSlot(ring, windowStart, length, peak, lost, w.count - first, w, followLevel, frame);
    return AcquisitionResult::Found;
}

}  // namespace

namespace {

// Parts of a block, one after another.
struct Parts {
    unsigned char* next;
    template <typename T>
    T* Take(size_t count) {
        static_assert(alignof(T) == alignof(double), "every part of a block is doubles");
        T* part = reinterpret_cast<T*>(next);
        next = next + sizeof(T) * count;
        return part;
    }
};

}  // namespace

bool CreateAcquisitionScratch(AcquisitionScratch& scratch) {
    scratch = AcquisitionScratch{};
    constexpr uint32_t lineBlocks = AcquisitionSamples / ShiftBlock, clockBlocks = AcquisitionSamples / LineBlock;
    scratch.block = AllocateBlock(sizeof(double) * AcquisitionSamples +
                                  sizeof(TonePair) * (AcquisitionSamples + 1 + lineBlocks + clockBlocks + ShiftSpectrum) +
                                  sizeof(double) * 2 * ShiftSpectrum);
    scratch.tables = AllocateBlock(sizeof(Complex) * (ShiftSpectrum / 2) + sizeof(TonePair) * SamplesPerBit +
                                   sizeof(ClockTurns) * (CoarseSteps + 1));
    if (scratch.block == nullptr || scratch.tables == nullptr) {
        DestroyAcquisitionScratch(scratch);
        return false;
    }
    Parts window = {static_cast<unsigned char*>(scratch.block)};
    scratch.samples = window.Take<double>(AcquisitionSamples);
    scratch.running = window.Take<TonePair>(AcquisitionSamples + 1);
    scratch.lineSums = window.Take<TonePair>(lineBlocks);
    scratch.clockSums = window.Take<TonePair>(clockBlocks);
    scratch.lines = window.Take<TonePair>(ShiftSpectrum);
    scratch.energies = window.Take<double>(2 * ShiftSpectrum);
    Parts tables = {static_cast<unsigned char*>(scratch.tables)};
    scratch.turns = tables.Take<Complex>(ShiftSpectrum / 2);
    scratch.toneTurns = tables.Take<TonePair>(SamplesPerBit);
    scratch.coarseTurns = tables.Take<ClockTurns>(CoarseSteps + 1);
    for (uint32_t k = 0; k < ShiftSpectrum / 2; ++k) {
        const double angle = -TwoPi * static_cast<double>(k) / static_cast<double>(ShiftSpectrum);
        scratch.turns[k] = {Cos(angle), Sin(angle)};
    }
    for (uint32_t n = 0; n < SamplesPerBit; ++n) {
        const double spaceAngle = TwoPi * SpaceCycles * static_cast<double>(n) / NominalPeriod;
        const double markAngle = TwoPi * MarkCycles * static_cast<double>(n) / NominalPeriod;
        Store(scratch.toneTurns[n], LanesOf(Rotator(spaceAngle), Rotator(markAngle)));
    }
    for (uint32_t i = 0; i <= CoarseSteps; ++i) scratch.coarseTurns[i] = ClockTurnsAt(CoarseRate(static_cast<double>(i)));
    return true;
}

void DestroyAcquisitionScratch(AcquisitionScratch& scratch) {
    ReleaseBlock(scratch.block);
    ReleaseBlock(scratch.tables);
    scratch = AcquisitionScratch{};
}

AcquisitionResult Acquire(const SampleRing& ring, uint64_t windowStart, uint32_t length, uint64_t quietBefore,
                          double noiseFloor, AcquisitionScratch& scratch, AcquiredFrame& frame) {
    frame = AcquiredFrame{};
    if (length > AcquisitionSamples) length = AcquisitionSamples;
    if (length < ShortestFrameSlots * SamplesPerBit) return AcquisitionResult::TooShort;
    TakeWindow(ring, windowStart, quietBefore, length, scratch.samples);
    const double limit = WindowLimit(scratch.samples, length);
    ClearImpulses(scratch.samples, length, limit);
    BlockSums(scratch.samples, length, scratch.toneTurns, scratch.lineSums, scratch.clockSums);
    // The tones' lines each on their own tell whether they lie off the bit
    // clock. Where they do, by more than LeastToneShift, the frame is
    // acquired both on the shift and as if the tones were on the clock,
    // and the start whose first bytes decide more clearly is kept: in
    // noise, or where one tone is seldom sent (a text of spaces), a line
    // found on its own may be noise's.
    double lineRate = 1.0, shiftHz = 0.0;
    const bool shifted = EstimateToneShift(length, scratch, lineRate, shiftHz) &&
                         std::fabs(shiftHz) > LeastToneShift;
    double rate = 1.0, spreadRate = 1.0, clarity = -1.0;
    AcquisitionResult result = AcquisitionResult::RateOutside;
    if (EstimateClock(length, scratch, rate, spreadRate)) {
        result = AcquireOn(ring, windowStart, length, quietBefore, noiseFloor, limit, rate, 0.0, scratch, frame, clarity);
        // Lines spread over the speeds a wobble passes: the frame is also
        // acquired at their centre, and the start that decides more
        // clearly kept.
        if (std::fabs(spreadRate - rate) > SpreadApart) {
            AcquiredFrame atCentre;
            double centreClarity = -1.0;
            const AcquisitionResult centreResult = AcquireOn(ring, windowStart, length, quietBefore, noiseFloor, limit,
                                                             spreadRate, 0.0, scratch, atCentre, centreClarity);
            if (centreResult == AcquisitionResult::Found && (result != AcquisitionResult::Found || centreClarity > clarity)) {
                frame = atCentre;
                clarity = centreClarity;
                result = centreResult;
            }
        }
    }
    if (!shifted) return result;
    AcquiredFrame atShift;
    double shiftClarity = -1.0;
    const AcquisitionResult shiftResult = AcquireOn(ring, windowStart, length, quietBefore, noiseFloor, limit, lineRate,
                                                    TwoPi * shiftHz / WorkingRate, scratch, atShift, shiftClarity);
    if (shiftResult == AcquisitionResult::Found && (result != AcquisitionResult::Found || shiftClarity > clarity)) {
        frame = atShift;
        return shiftResult;
    }
    return result == AcquisitionResult::RateOutside ? shiftResult : result;
}

bool FrameEndedBy(const SampleRing& ring, const AcquiredFrame& frame, uint64_t end, double noiseFloor) {
    const double period = frame.period;
    const double quietFrom = static_cast<double>(end) - period * static_cast<double>(EndQuietSlots);
    // Within the shortest frame some tone is always sent (its end known to
    // half a slot, as a hop's place is).
    if (quietFrom - frame.start < period * (static_cast<double>(ShortestFrameSlots) - 0.5)) return false;
    const double presence = PresenceRatio * noiseFloor;
    for (uint32_t k = 0; k < EndQuietSlots; ++k) {
        // The slots that end at `end`: CorrelateSlot reads none past it.
        const double at = std::floor(quietFrom + period * static_cast<double>(k));
        const SlotTones tones = CorrelateSlot(ring, at, period, NoLimit, {frame.shiftTurn, 0.0});
        if (Norm(tones.space) + Norm(tones.mark) > presence) return false;
    }
    return true;
}

}  // namespace receiver
}  // namespace quorvel
