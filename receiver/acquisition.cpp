#include "receiver/acquisition.h"

#include <cmath>
#include <cstdlib>

#include "receiver/tone_correlation.h"

namespace quorvel {
namespace receiver {
namespace {

// The start byte's bits, in the order they are sent.
constexpr uint8_t StartBit(uint32_t j) { return static_cast<uint8_t>((FrameStart >> (7 - j)) & 1u); }
constexpr uint8_t StartPattern[8] = {StartBit(0), StartBit(1), StartBit(2), StartBit(3),
                                     StartBit(4), StartBit(5), StartBit(6), StartBit(7)};
static_assert(StartPattern[6] == 1 && StartPattern[7] == 0, "the start byte ends in 1, 0 after six 0 bits");

// Sums of x[n] exp(-j 2 pi cycles n / 160) over blocks of LineBlock samples.
void BlockSums(const SampleRing& ring, uint64_t start, uint64_t quietBefore, uint32_t blocks, double cycles,
               Complex* sums) {
    Complex turns[SamplesPerBit];
    for (uint32_t n = 0; n < SamplesPerBit; ++n) {
        const double angle = TwoPi * cycles * static_cast<double>(n) / NominalPeriod;
        turns[n] = {std::cos(angle), -std::sin(angle)};
    }
    for (uint32_t b = 0; b < blocks; ++b) {
        Complex sum = {0.0, 0.0};
        for (uint32_t i = 0; i < LineBlock; ++i) {
            const uint32_t n = b * LineBlock + i;
            const double x = start + n < quietBefore ? 0.0 : static_cast<double>(RingAt(ring, start + n));
            sum.re = sum.re + x * turns[n % SamplesPerBit].re;
            sum.im = sum.im + x * turns[n % SamplesPerBit].im;
        }
        sums[b] = sum;
    }
}

// The energy of the line offset by `cycles` per 160 samples from the block
// sums' own frequency.
double LineEnergy(const Complex* sums, uint32_t blocks, double cycles) {
    const double perSample = TwoPi * cycles / NominalPeriod;
    const double centre = (static_cast<double>(LineBlock) - 1.0) / 2.0;
    Complex rotator = {std::cos(perSample * centre), -std::sin(perSample * centre)};
    const double blockAngle = perSample * static_cast<double>(LineBlock);
    const Complex turn = {std::cos(blockAngle), -std::sin(blockAngle)};
    Complex total = {0.0, 0.0};
    for (uint32_t b = 0; b < blocks; ++b) {
        total = Add(total, Multiply(sums[b], rotator));
        rotator = Multiply(rotator, turn);
    }
    return Norm(total);
}

double ClockEnergy(const Complex* space, const Complex* mark, uint32_t blocks, double rate) {
    return LineEnergy(space, blocks, SpaceCycles * (rate - 1.0)) + LineEnergy(mark, blocks, MarkCycles * (rate - 1.0));
}

// Running sums C[n] = sum over i < n of x[start + i] exp(-j w i).
void RunningSums(const SampleRing& ring, uint64_t start, uint64_t quietBefore, uint32_t length, double w,
                 Complex* sums) {
    sums[0] = {0.0, 0.0};
    Complex rotator = {1.0, 0.0};
    const Complex turn = {std::cos(w), -std::sin(w)};
    for (uint32_t i = 0; i < length; ++i) {
        if (i % ReseedInterval == 0) rotator = {std::cos(w * static_cast<double>(i)), -std::sin(w * static_cast<double>(i))};
        const double x = start + i < quietBefore ? 0.0 : static_cast<double>(RingAt(ring, start + i));
        sums[i + 1] = {sums[i].re + x * rotator.re, sums[i].im + x * rotator.im};
        rotator = Multiply(rotator, turn);
    }
}

Complex SumAt(const Complex* sums, double at) {
    const double whole = std::floor(at);
    const auto i = static_cast<uint32_t>(whole);
    const double f = at - whole;
    return {sums[i].re + f * (sums[i + 1].re - sums[i].re), sums[i].im + f * (sums[i + 1].im - sums[i].im)};
}

// Energy of a tone over [at, at + period) from its running sums.
double SlotEnergy(const Complex* sums, double at, double period) {
    return Norm(Subtract(SumAt(sums, at + period), SumAt(sums, at)));
}

double TimingMetric(const AcquisitionScratch& s, uint32_t length, double phase, double period) {
    double metric = 0.0;
    const double last = static_cast<double>(length) - 1.0;
    for (double at = phase; at + period < last; at = at + period) {
        metric = metric + std::fabs(SlotEnergy(s.mark, at, period) - SlotEnergy(s.space, at, period));
    }
    return metric;
}

// The vertex of the parabola through (-1, a), (0, b), (1, c), within +-0.5.
double Vertex(double a, double b, double c) {
    const double curvature = a - 2.0 * b + c;
    if (curvature >= 0.0) return 0.0;
    const double offset = 0.5 * (a - c) / curvature;
    return offset < -0.5 ? -0.5 : (offset > 0.5 ? 0.5 : offset);
}

// What a start tells of the tones: their references and the noise.
struct References {
    Complex space;
    Complex mark;
    double noise;
};

// How clearly the `count` slots from `start` decide: the mean decision
// margin of the likelihood rule, with references taken from the start
// byte's known bits and then from every slot that carries signal.
double Clarity(const SampleRing& ring, double start, double period, uint32_t count, double presence,
               References& references) {
    SlotTones tones[ReferenceSlots];
    for (uint32_t j = 0; j < count; ++j) tones[j] = CorrelateSlot(ring, start + period * static_cast<double>(j), period);
    // The start byte's own references.
    Complex space = {0.0, 0.0};
    for (uint32_t j = 0; j < 8; ++j) {
        if (StartPattern[j] == 0) space = Add(space, tones[j].space);
    }
    space = Scale(space, 1.0 / 7.0);
    const Complex mark = tones[6].mark;
    const double spaceNorm = Norm(space), markNorm = Norm(mark);
    if (spaceNorm + markNorm <= 0.0) return 0.0;
    // Every slot decided, and the references and noise taken from all.
    Complex spaces = {0.0, 0.0}, marks = {0.0, 0.0};
    double noise = 0.0, margins = 0.0;
    uint32_t spaceCount = 0, markCount = 0;
    for (uint32_t j = 0; j < count; ++j) {
        const double metric = (2.0 * MultiplyConjugate(tones[j].mark, mark).re - markNorm) -
                              (2.0 * MultiplyConjugate(tones[j].space, space).re - spaceNorm);
        double margin = std::fabs(metric) / (spaceNorm + markNorm);
        const bool one = j < 8 ? StartPattern[j] == 1 : metric > 0.0;
        if (j < 8 && (metric > 0.0) != one) margin = 0.0;  // the start byte decided wrong
        margins = margins + (margin > 1.0 ? 1.0 : margin);
        if (Norm(tones[j].space) + Norm(tones[j].mark) <= presence) continue;
        if (one) {
            marks = Add(marks, tones[j].mark);
            noise = noise + Norm(tones[j].space);
            ++markCount;
        } else {
            spaces = Add(spaces, tones[j].space);
            noise = noise + Norm(tones[j].mark);
            ++spaceCount;
        }
    }
    references.space = spaceCount > 0 ? Scale(spaces, 1.0 / static_cast<double>(spaceCount)) : space;
    references.mark = markCount > 0 ? Scale(marks, 1.0 / static_cast<double>(markCount)) : mark;
    references.noise = spaceCount + markCount > 0 ? noise / static_cast<double>(spaceCount + markCount) : 0.0;
    return margins / static_cast<double>(count);
}

}  // namespace

bool CreateAcquisitionScratch(AcquisitionScratch& scratch) {
    scratch.space = static_cast<Complex*>(std::malloc(sizeof(Complex) * (AcquisitionSamples + 1)));
    scratch.mark = static_cast<Complex*>(std::malloc(sizeof(Complex) * (AcquisitionSamples + 1)));
    if (scratch.space == nullptr || scratch.mark == nullptr) {
        DestroyAcquisitionScratch(scratch);
        return false;
    }
    return true;
}

void DestroyAcquisitionScratch(AcquisitionScratch& scratch) {
    std::free(scratch.space);
    std::free(scratch.mark);
    scratch.space = nullptr;
    scratch.mark = nullptr;
}

AcquisitionResult Acquire(const SampleRing& ring, uint64_t windowStart, uint32_t length, uint64_t quietBefore,
                          double noiseFloor, AcquisitionScratch& scratch, AcquiredFrame& frame) {
    frame = AcquiredFrame{};
    if (length > AcquisitionSamples) length = AcquisitionSamples;
    if (length < ShortestFrameSlots * SamplesPerBit) return AcquisitionResult::TooShort;

    // 1. The clock ratio from the two tone lines.
    const uint32_t blocks = length / LineBlock;
    BlockSums(ring, windowStart, quietBefore, blocks, SpaceCycles, scratch.space);
    BlockSums(ring, windowStart, quietBefore, blocks, MarkCycles, scratch.mark);
    uint32_t best = 0;
    double bestEnergy = -1.0;
    for (uint32_t i = 0; i <= CoarseSteps; ++i) {
        const double rate = SlowestRate + (FastestRate - SlowestRate) * static_cast<double>(i) / CoarseSteps;
        const double energy = ClockEnergy(scratch.space, scratch.mark, blocks, rate);
        if (energy > bestEnergy) {
            bestEnergy = energy;
            best = i;
        }
    }
    if (best == 0 || best == CoarseSteps) return AcquisitionResult::RateOutside;
    const double coarse = SlowestRate + (FastestRate - SlowestRate) * static_cast<double>(best) / CoarseSteps;
    double rate = coarse;
    for (uint32_t i = 0; i <= 2 * FineSteps; ++i) {
        const double candidate = coarse + FineStep * (static_cast<double>(i) - static_cast<double>(FineSteps));
        const double energy = ClockEnergy(scratch.space, scratch.mark, blocks, candidate);
        if (energy > bestEnergy) {
            bestEnergy = energy;
            rate = candidate;
        }
    }
    {
        const double below = ClockEnergy(scratch.space, scratch.mark, blocks, rate - FineStep);
        const double above = ClockEnergy(scratch.space, scratch.mark, blocks, rate + FineStep);
        rate = rate + FineStep * Vertex(below, bestEnergy, above);
    }
    const double period = NominalPeriod / rate;

    // 2. The slot phase.
    RunningSums(ring, windowStart, quietBefore, length, TwoPi * SpaceCycles / period, scratch.space);
    RunningSums(ring, windowStart, quietBefore, length, TwoPi * MarkCycles / period, scratch.mark);
    double phase = 0.0, bestMetric = -1.0;
    for (double candidate = 0.0; candidate < period; candidate = candidate + CoarseTimingStep) {
        const double metric = TimingMetric(scratch, length, candidate, period);
        if (metric > bestMetric) {
            bestMetric = metric;
            phase = candidate;
        }
    }
    const double coarsePhase = phase;
    for (double offset = -CoarseTimingStep + TimingStep; offset < CoarseTimingStep; offset = offset + TimingStep) {
        const double candidate = coarsePhase + offset;
        if (offset == 0.0 || candidate < 0.0) continue;
        const double metric = TimingMetric(scratch, length, candidate, period);
        if (metric > bestMetric) {
            bestMetric = metric;
            phase = candidate;
        }
    }
    const double early = phase >= TimingStep ? TimingMetric(scratch, length, phase - TimingStep, period) : bestMetric;
    const double late = TimingMetric(scratch, length, phase + TimingStep, period);
    phase = phase + TimingStep * Vertex(early, bestMetric, late);
    if (phase < 0.0) phase = 0.0;

    // 3. The start byte: the first eight slots of signal that decide 00000010.
    //    Each slot's two energies are measured once.
    // (At the fastest clock the window holds a little over 57 slots.)
    constexpr uint32_t MostSlots = AcquisitionSlots + 4;
    auto slots = static_cast<uint32_t>((static_cast<double>(length) - 1.0 - phase) / period);
    if (slots > MostSlots) slots = MostSlots;
    const double presence = PresenceRatio * noiseFloor;
    double spaceEnergies[MostSlots], markEnergies[MostSlots];
    uint32_t present = 0;
    for (uint32_t k = 0; k < slots; ++k) {
        const double at = phase + period * static_cast<double>(k);
        spaceEnergies[k] = SlotEnergy(scratch.space, at, period);
        markEnergies[k] = SlotEnergy(scratch.mark, at, period);
        if (spaceEnergies[k] + markEnergies[k] > presence) ++present;
    }
    // The start: the first eight slots that carry signal (seven at least)
    // and decide 00000010; failing that, the eight that come closest with
    // one wrong bit, never the 1 that marks the byte.
    bool found = false, exact = false;
    uint32_t first = 0;
    double bestScore = 0.0;
    for (uint32_t k = 0; !exact && k + 8 <= slots && k <= LatestStartSlot; ++k) {
        double score = 0.0;
        uint32_t carried = 0, wrong = 0;
        bool markRight = false;
        double loudestMark = 0.0;  // of the six 0 slots
        for (uint32_t j = 0; j < 8; ++j) {
            const double space = spaceEnergies[k + j];
            const double mark = markEnergies[k + j];
            if (space + mark > presence) ++carried;
            double towards = StartPattern[j] == 1 ? mark - space : space - mark;
            // The byte's 1 is the frame's first 1-bit tone: in a room, the
            // 0-bit tone still rings through it, but the 1-bit tone rises
            // out of nothing, and its slot holds more of it than the next,
            // which only rings.
            if (StartPattern[j] == 1 && towards <= 0.0 && mark > MarkRise * loudestMark && mark > presence &&
                mark > markEnergies[k + j + 1]) {
                towards = mark;
            }
            if (j < 6 && mark > loudestMark) loudestMark = mark;
            score = score + towards;
            if (towards <= 0.0) ++wrong;
            if (StartPattern[j] == 1) markRight = towards > 0.0;
        }
        if (carried < 7 || !markRight || wrong > 1) continue;
        if (wrong == 0) {
            exact = true;
            found = true;
            first = k;
        } else if (score > bestScore) {
            found = true;
            first = k;
            bestScore = score;
        }
    }
    if (!found) return present < ShortestFrameSlots ? AcquisitionResult::TooShort : AcquisitionResult::NoStart;

    // 4. Where the slots really start. The energy differences peak where a
    //    room's echoes have moved the sound's centre, later than the slots
    //    begin; so try starts around the peak and keep the one whose first
    //    bytes decide most clearly against references from the start byte.
    frame.rate = rate;
    frame.period = period;
    const double peak = static_cast<double>(windowStart) + phase + period * static_cast<double>(first);
    const uint32_t usable = slots - first < ReferenceSlots ? slots - first : ReferenceSlots;
    double bestClarity = -1.0, bestShift = 0.0;
    const auto tryShift = [&](double shift) {
        const double start = peak + shift;
        if (start < static_cast<double>(windowStart)) return;
        References references;
        const double clarity = Clarity(ring, start, period, usable, presence, references);
        if (clarity > bestClarity) {
            bestClarity = clarity;
            bestShift = shift;
            frame.start = start;
            frame.space = references.space;
            frame.mark = references.mark;
            frame.noise = references.noise;
        }
    };
    for (double shift = EarliestShift; shift <= LatestShift; shift = shift + ShiftStep) tryShift(shift);
    const double around = bestShift;
    tryShift(around - ShiftStep / 2.0);
    tryShift(around + ShiftStep / 2.0);
    return AcquisitionResult::Found;
}

}  // namespace receiver
}  // namespace quorvel
