#include "receiver/tone_correlation.h"

#include <cmath>

#include "receiver/tuning.h"

namespace quorvel {
namespace receiver {

namespace {

// Sums over one slot, for one tone: of x e, of e and of i e, with e the
// rotator and i the sample's place in the slot.
struct ToneSums {
    Complex signal;
    Complex rotators;
    Complex ramp;
};

void AddSample(ToneSums& sums, double x, double i, Complex rotator) {
    sums.signal.re = sums.signal.re + x * rotator.re;
    sums.signal.im = sums.signal.im + x * rotator.im;
    sums.rotators = Add(sums.rotators, rotator);
    sums.ramp.re = sums.ramp.re + i * rotator.re;
    sums.ramp.im = sums.ramp.im + i * rotator.im;
}

// The tone's correlation with the slot's own straight line (a least-squares
// offset and slope) taken out: what is left of a DC offset, a step or a
// slow swell through the DC block leaks into neither tone, at any clock.
Complex WithoutLine(const ToneSums& sums, double offset, double slope) {
    return Subtract(sums.signal, Add(Scale(sums.rotators, offset), Scale(sums.ramp, slope)));
}

// The sum over the slot (weighted by `weights`: the rotators or the ramp)
// of the tone whose correlation is z: its samples are (2 / count)
// Re(z conj(e_i)).
double ToneSum(Complex z, Complex weights, double count) {
    return 2.0 / count * (z.re * weights.re + z.im * weights.im);
}

// The slot correlated at both tones' frequencies, each moved by `turn`
// radians a working sample (Shifted), or at the tones' own.
template <bool Shifted>
SlotTones CorrelateAt(const SampleRing& ring, double start, double period, uint64_t cut, uint64_t shift,
                      double limit, double turn) {
    const double first = std::ceil(start);
    const double last = std::ceil(start + period);  // one past
    const uint64_t begin = static_cast<uint64_t>(first);
    const uint64_t end = static_cast<uint64_t>(last);

    const double spaceStep = Shifted ? TwoPi * SpaceCycles / period + turn : TwoPi * SpaceCycles / period;
    const double markStep = Shifted ? TwoPi * MarkCycles / period + turn : TwoPi * MarkCycles / period;
    const double offset = first - start;
    // Rotators exp(-j w (n - start)) for the even and the odd samples, each
    // advanced by exp(-2j w): two short chains of multiplications, not one
    // long one.
    Complex space[2], mark[2];
    for (int k = 0; k < 2; ++k) {
        const double at = offset + static_cast<double>(k);
        space[k] = {std::cos(spaceStep * at), -std::sin(spaceStep * at)};
        mark[k] = {std::cos(markStep * at), -std::sin(markStep * at)};
    }
    const Complex spaceTurn = {std::cos(2.0 * spaceStep), -std::sin(2.0 * spaceStep)};
    const Complex markTurn = {std::cos(2.0 * markStep), -std::sin(2.0 * markStep)};

    ToneSums spaceSums = {}, markSums = {};
    double sum = 0.0, rampSum = 0.0;
    uint32_t blanked = 0;
    for (uint64_t n = begin; n < end; ++n) {
        const int k = static_cast<int>((n - begin) & 1u);
        double x = static_cast<double>(RingAt(ring, n >= cut ? n + shift : n));
        if (std::fabs(x) > limit) {
            x = 0.0;
            ++blanked;
        }
        const auto i = static_cast<double>(n - begin);
        AddSample(spaceSums, x, i, space[k]);
        AddSample(markSums, x, i, mark[k]);
        sum = sum + x;
        rampSum = rampSum + i * x;
        space[k] = Multiply(space[k], spaceTurn);
        mark[k] = Multiply(mark[k], markTurn);
    }
    // The straight line a + b i (i = 0 ... count - 1) through what is left
    // of the samples once the tones as measured are taken out, and the tones
    // measured again without it; twice, so that the line takes nothing of
    // the tones themselves.
    const auto count = static_cast<double>(end - begin);
    const double meanPlace = (count - 1.0) / 2.0;
    const double spread = count * (count * count - 1.0) / 12.0;  // sum of (i - mean)^2
    SlotTones tones = {spaceSums.signal, markSums.signal, blanked};
    for (int pass = 0; pass < LinePasses && spread > 0.0; ++pass) {
        const double toneSum = ToneSum(tones.space, spaceSums.rotators, count) + ToneSum(tones.mark, markSums.rotators, count);
        const double toneRamp = ToneSum(tones.space, spaceSums.ramp, count) + ToneSum(tones.mark, markSums.ramp, count);
        const double restSum = sum - toneSum, restRamp = rampSum - toneRamp;
        const double slope = (restRamp - meanPlace * restSum) / spread;
        const double level = restSum / count - slope * meanPlace;
        tones = {WithoutLine(spaceSums, level, slope), WithoutLine(markSums, level, slope), blanked};
    }
    return tones;
}

}  // namespace

SlotTones CorrelateSlot(const SampleRing& ring, double start, double period, double limit, ToneShift toneShift) {
    return CorrelateCutSlot(ring, start, period, UINT64_MAX, 0, limit, toneShift);
}

SlotTones CorrelateCutSlot(const SampleRing& ring, double start, double period, uint64_t cut, uint64_t shift,
                           double limit, ToneShift toneShift) {
    if (toneShift.turn == 0.0 && toneShift.phase == 0.0) return CorrelateAt<false>(ring, start, period, cut, shift, limit, 0.0);
    SlotTones tones = CorrelateAt<true>(ring, start, period, cut, shift, limit, toneShift.turn);
    // The shift's phase at the slot's start, turned back.
    if (toneShift.phase != 0.0) {
        const Complex back = {std::cos(toneShift.phase), -std::sin(toneShift.phase)};
        tones.space = Multiply(tones.space, back);
        tones.mark = Multiply(tones.mark, back);
    }
    return tones;
}

}  // namespace receiver
}  // namespace quorvel
