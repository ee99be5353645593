// The recordings the receiver's tests make are what their names claim.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/receiver/recordings.h"
#include "tests/signals.h"

using namespace quorvel_receiver_test;

namespace {

constexpr double Pi = 3.141592653589793;

// The power of `frequency` in `x`, by correlation.
double PowerAt(const Samples& x, uint32_t rate, double frequency) {
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double phase = 2.0 * Pi * frequency * static_cast<double>(n) / rate;
        re += x[n] * std::cos(phase);
        im += x[n] * std::sin(phase);
    }
    // Dividing by the squared length makes the result independent of duration: over whole cycles a
    // sine of peak A gives A * A / 4, so a peak of 0.5 gives 0.0625. An empty `x` would give 0 /
    // 0.
    return (re * re + im * im) / static_cast<double>(x.size() * x.size());
}

TEST(RecordingsTest, TheModelAtTheNominalClockIsTheEncodersSignal) {
    const std::vector<uint8_t> frame = FrameOf("model");
    const Samples exact = ExactSignal(frame), model = ModelSignal(frame, 8000);
    // Fatal on a mismatch, because the loop below indexes both signals by the length of `exact`.
    ASSERT_EQ(model.size(), exact.size());
    for (std::size_t i = 0; i < exact.size(); ++i) {
        // The encoder truncates toward zero: less than one step apart.
        ASSERT_LT(std::fabs(model[i] - exact[i]), 1.0001 / 32768.0) << i;
    }
    EXPECT_EQ(quorvel_test::BytesOf(quorvel_test::SlotBitsOf(quorvel_test::SignalOf(frame))), frame);
}

TEST(RecordingsTest, AClockDifferenceScalesTheLengthAndTheTones) {
    const std::vector<uint8_t> frame(40, 0xFF);  // all 1 bits: 1200 Hz throughout
    for (const double clock : {0.98, 1.02}) {
        const Samples s = ModelSignal(frame, 44100, clock);
        // 40 bytes are 320 slots, so 0.98 gives 288000 samples and 1.02 about 276705.9; the
        // tolerance of one covers the fraction.
        EXPECT_NEAR(static_cast<double>(s.size()), 320 * 0.02 / clock * 44100, 1.0);
        // A slot still holds 24 whole cycles, so restarting at phase zero leaves one unbroken
        // tone, 24 Hz away from 1200 Hz.
        EXPECT_GT(PowerAt(s, 44100, 1200.0 * clock), 100.0 * PowerAt(s, 44100, 1200.0)) << clock;
    }
    EXPECT_EQ(FrameAtBaud(FrameOf("same"), 16000, 50.0), ModelSignal(FrameOf("same"), 16000));
}

TEST(RecordingsTest, NoiseIsAtTheSignalToNoiseRatioClaimedOnTheBand) {
    // At 8000 Hz the 0-4 kHz band is the whole spectrum, so total noise power can be compared
    // directly; 160000 samples keep its random spread within the tolerance.
    const Samples clean = Tone(8000, 20.0, 1200.0, 0.05);
    for (const double snr : {-8.0, -6.0, 10.0}) {
        EXPECT_NEAR(MeasuredSnrDb(clean, WithNoise(clean, 0.05, snr, 8000, 1)), snr, 0.05) << snr;
    }
    // At 48000 Hz the same power on the 0-4 kHz band is a sixth of the whole.
    EXPECT_NEAR(NoiseSigmaFor(0.05, -6.0, 48000), NoiseSigmaFor(0.05, -6.0, 8000) * std::sqrt(6.0), 1e-12);
    EXPECT_EQ(WhiteNoise(100, 1.0, 7), WhiteNoise(100, 1.0, 7));
    EXPECT_NE(WhiteNoise(100, 1.0, 7), WhiteNoise(100, 1.0, 8));
}

TEST(RecordingsTest, AlternatingTonesChangeAtTheirOwnRate) {
    // Symbol by symbol, one tone or the other dominates, each about half
    // the time.
    const Samples s = AlternatingTones(8000, 10.0, 80.0, 3);
    // 8000 / 80 samples, so each window lines up with one symbol.
    const std::size_t symbol = 100;
    int space = 0, mark = 0;
    for (std::size_t at = 0; at + symbol <= s.size(); at += symbol) {
        const Samples window(s.begin() + static_cast<std::ptrdiff_t>(at),
                             s.begin() + static_cast<std::ptrdiff_t>(at + symbol));
        const double p600 = PowerAt(window, 8000, 600.0), p1200 = PowerAt(window, 8000, 1200.0);
        if (p600 > 10.0 * p1200) ++space;
        if (p1200 > 10.0 * p600) ++mark;
    }
    EXPECT_GT(space, 300);
    EXPECT_GT(mark, 300);
    // Ten seconds hold 800 symbols; up to 19 may have no dominant tone.
    EXPECT_GT(space + mark, 780);
}

TEST(RecordingsTest, TheTelephoneBandPassesTheTonesAndStopsTheRest) {
    // The root of the power is half the peak, so the unfiltered tones would give 0.25.
    const double kept600 = std::sqrt(PowerAt(BandLimited(Tone(8000, 2.0, 600.0, 0.5), 8000, 300, 3400), 8000, 600));
    const double kept100 = std::sqrt(PowerAt(BandLimited(Tone(8000, 2.0, 100.0, 0.5), 8000, 300, 3400), 8000, 100));
    EXPECT_GT(kept600, 0.2);
    EXPECT_LT(kept100, 0.02);
}

}  // namespace
