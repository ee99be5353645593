// The slot correlation against its definition, summed sample by sample in
// long double: at any clock and fractional start, across the ring's wrap,
// across a gap's cut, with impulses blanked, on shifted tones, and for slots
// shorter and longer than the nominal one. And what the line removal is
// for: a tone on a DC step and a slope measures as the tone alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "receiver/tone_correlation.h"
#include "tests/test_files.h"

using namespace quorvel::receiver;

namespace {

typedef long double Real;

struct Sum {
    Real re = 0, im = 0;
};

struct Reference {
    Sum space, mark;
    uint32_t blanked = 0;
};

// Each sum over the slot's places i (sample n = first + i, read from
// n + shift from the cut on) of x e, e and i e, e = exp(-j w (n - start)),
// then the slot's straight line taken out as the receiver takes it.
Reference Define(const SampleRing& ring, double start, double period, uint64_t cut, uint64_t shift, double limit,
                 ToneShift toneShift) {
    const Real pi = 3.141592653589793238462643383279502884L;
    const auto begin = static_cast<uint64_t>(std::ceil(start));
    const auto end = static_cast<uint64_t>(std::ceil(start + period));
    const Real steps[2] = {2 * pi * 12 / period + toneShift.turn, 2 * pi * 24 / period + toneShift.turn};
    Sum signal[2], rotators[2], ramp[2];
    Real sum = 0, rampSum = 0;
    Reference r;
    for (uint64_t n = begin; n < end; ++n) {
        Real x = RingAt(ring, n >= cut ? n + shift : n);
        if (std::fabs(x) > limit) {
            x = 0;
            ++r.blanked;
        }
        const auto i = static_cast<Real>(n - begin);
        sum += x;
        rampSum += i * x;
        for (int t = 0; t < 2; ++t) {
            const Real angle = -steps[t] * (static_cast<Real>(n) - start);
            const Real c = std::cos(angle), s = std::sin(angle);
            signal[t].re += x * c;
            signal[t].im += x * s;
            rotators[t].re += c;
            rotators[t].im += s;
            ramp[t].re += i * c;
            ramp[t].im += i * s;
        }
    }
    const auto count = static_cast<Real>(end - begin);
    const Real meanPlace = (count - 1) / 2, spread = count * (count * count - 1) / 12;
    Sum tone[2] = {signal[0], signal[1]};
    for (int pass = 0; pass < 2 && spread > 0; ++pass) {
        Real toneSum = 0, toneRamp = 0;
        for (int t = 0; t < 2; ++t) {
            toneSum += 2 / count * (tone[t].re * rotators[t].re + tone[t].im * rotators[t].im);
            toneRamp += 2 / count * (tone[t].re * ramp[t].re + tone[t].im * ramp[t].im);
        }
        const Real slope = ((rampSum - toneRamp) - meanPlace * (sum - toneSum)) / spread;
        const Real level = (sum - toneSum) / count - slope * meanPlace;
        for (int t = 0; t < 2; ++t) {
            tone[t].re = signal[t].re - (rotators[t].re * level + ramp[t].re * slope);
            tone[t].im = signal[t].im - (rotators[t].im * level + ramp[t].im * slope);
        }
    }
    const Real back = -static_cast<Real>(toneShift.phase);
    for (int t = 0; t < 2; ++t) {
        const Sum z = tone[t];
        tone[t].re = z.re * std::cos(back) - z.im * std::sin(back);
        tone[t].im = z.re * std::sin(back) + z.im * std::cos(back);
    }
    r.space = tone[0];
    r.mark = tone[1];
    return r;
}

// A ring that has wrapped once: both tones, noise, a DC offset, a slow
// swell and impulses, from a fixed seed.
struct Ring {
    std::vector<float> values = std::vector<float>(RingSamples);
    SampleRing ring = {nullptr, 0};
    Ring() {
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0.0, 0.05);
        const uint64_t first = RingSamples / 2;
        for (uint64_t n = first; n < first + RingSamples; ++n) {
            const double t = static_cast<double>(n);
            double x = 0.2 * std::sin(TwoPi * 600.0 / 8000.0 * t + 0.3) + 0.1 * std::cos(TwoPi * 1200.0 / 8000.0 * t);
            x += 0.05 + 0.03 * std::sin(TwoPi * t / 5000.0) + noise(random);
            if (n % 97 == 0) x = n % 2 == 0 ? 0.9 : -0.9;
            values[n & (RingSamples - 1)] = static_cast<float>(x);
        }
        ring = {values.data(), first + RingSamples};
    }
};

struct SlotCase {
    const char* name;
    double start;  // from the ring's oldest sample
    double period;
    uint64_t cutAfter;  // the cut's place in the slot; none when UINT64_MAX
    uint64_t shift;
    double limit;
    ToneShift toneShift;
};

const SlotCase Cases[] = {
    {"whole_start_nominal_period", 1000.0, 160.0, UINT64_MAX, 0, NoLimit, NoShift},
    {"fractional_start_fast_clock", 1000.37, 156.11, UINT64_MAX, 0, NoLimit, NoShift},
    {"fractional_start_slow_clock", 2001.93, 164.07, UINT64_MAX, 0, NoLimit, NoShift},
    {"places_a_whole_number_of_steps", 3000.5, 159.5, UINT64_MAX, 0, NoLimit, NoShift},
    {"across_the_wrap", RingSamples / 2 - 71.6, 160.4, UINT64_MAX, 0, NoLimit, NoShift},
    {"impulses_blanked", 5000.25, 161.3, UINT64_MAX, 0, 0.6, NoShift},
    {"cut_in_the_middle", 6000.8, 158.2, 63, 211, NoLimit, NoShift},
    {"cut_at_the_first_sample", 7000.1, 160.9, 0, 40, NoLimit, NoShift},
    {"cut_and_blanked_across_the_wrap", RingSamples / 2 - 100.3, 162.0, 50, 77, 0.6, NoShift},
    {"shifted_tones", 8000.45, 159.2, UINT64_MAX, 0, NoLimit, {0.0031, 1.1}},
    {"shifted_tones_no_phase", 8100.45, 160.3, UINT64_MAX, 0, NoLimit, {-0.0047, 0.0}},
    {"shifted_cut_and_blanked", 9000.6, 157.7, 101, 9, 0.6, {0.002, -2.5}},
    {"shorter_than_the_lanes", 10000.2, 5.3, UINT64_MAX, 0, NoLimit, NoShift},
    {"longer_than_a_chunk", 11000.7, 419.6, UINT64_MAX, 0, 0.6, NoShift},
    {"longer_than_a_chunk_cut", 12000.7, 521.1, 300, 13, NoLimit, {0.001, 0.4}},
};

class SlotCorrelation : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SlotCorrelation, MatchesTheSumsSampleBySample) {
    static const Ring r;
    const SlotCase& c = GetParam();
    const double start = static_cast<double>(RingOldest(r.ring)) + c.start;
    const uint64_t cut = c.cutAfter == UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(std::ceil(start)) + c.cutAfter;
    const Reference want = Define(r.ring, start, c.period, cut, c.shift, c.limit, c.toneShift);
    const SlotTones got = CorrelateCutSlot(r.ring, start, c.period, cut, c.shift, c.limit, c.toneShift);
    EXPECT_EQ(got.blanked, want.blanked);
    if (c.limit < NoLimit && c.period > 100.0) {
        EXPECT_GT(got.blanked, 0u);
    }
    // Within a millionth of a millionth of a full-scale tone's correlation.
    const double tolerance = 1e-12 * c.period;
    EXPECT_NEAR(got.space.re, static_cast<double>(want.space.re), tolerance);
    EXPECT_NEAR(got.space.im, static_cast<double>(want.space.im), tolerance);
    EXPECT_NEAR(got.mark.re, static_cast<double>(want.mark.re), tolerance);
    EXPECT_NEAR(got.mark.im, static_cast<double>(want.mark.im), tolerance);
}

INSTANTIATE_TEST_SUITE_P(Slots, SlotCorrelation, ::testing::ValuesIn(Cases), quorvel_test::CaseName());

// A blanked sample counts as silence and nothing else: the slot measures
// as if it had been zero all along.
TEST(SlotCorrelationBlanking, IsTheSameAsSilenceInTheSample) {
    std::vector<float> values(RingSamples, 0.0f), silenced;
    for (uint32_t n = 0; n < RingSamples; ++n) {
        values[n] = static_cast<float>(0.3 * std::sin(TwoPi * 1200.0 / 8000.0 * n) + 0.01 * std::cos(0.7 * n));
    }
    const double start = 500.3, period = 159.6;
    for (const uint32_t at : {501u, 560u, 659u}) values[at] = 0.95f;
    silenced = values;
    for (const uint32_t at : {501u, 560u, 659u}) silenced[at] = 0.0f;
    const SlotTones blanked = CorrelateSlot({values.data(), RingSamples}, start, period, 0.5);
    const SlotTones zeroed = CorrelateSlot({silenced.data(), RingSamples}, start, period);
    EXPECT_EQ(blanked.blanked, 3u);
    EXPECT_EQ(zeroed.blanked, 0u);
    EXPECT_EQ(blanked.space.re, zeroed.space.re);
    EXPECT_EQ(blanked.space.im, zeroed.space.im);
    EXPECT_EQ(blanked.mark.re, zeroed.mark.re);
    EXPECT_EQ(blanked.mark.im, zeroed.mark.im);
}

// A 1200 Hz tone of amplitude 0.25 from phase zero at the slot's start,
// over a DC offset and a slope of up to twice its size: the mark tone
// measures 0.25 P / 2 at phase zero, the space tone nothing (without the
// line taken out, the space tone would measure three times the bound).
TEST(SlotCorrelationLine, TakesOutAnOffsetAndASlope) {
    for (const double period : {156.5, 160.0, 163.2}) {
        std::vector<float> values(RingSamples, 0.0f);
        const double start = 1000.0;
        for (uint32_t n = 0; n < RingSamples; ++n) {
            const double t = static_cast<double>(n) - start;
            values[n] = static_cast<float>(0.25 * std::cos(TwoPi * 24.0 / period * t) + 0.3 - 0.5 * t / period);
        }
        const SlotTones tones = CorrelateSlot({values.data(), RingSamples}, start, period);
        const double bound = 0.002 * period;
        EXPECT_NEAR(tones.mark.re, 0.25 * period / 2.0, bound) << period;
        EXPECT_NEAR(tones.mark.im, 0.0, bound) << period;
        EXPECT_NEAR(std::hypot(tones.space.re, tones.space.im), 0.0, bound) << period;
    }
}

}  // namespace
