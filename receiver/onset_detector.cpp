#include "receiver/onset_detector.h"

#include <cmath>
#include <cstring>

namespace quorvel {
namespace receiver {
namespace {

// Cycles per 160 samples of each bin: the tones, then the noise frequencies.
constexpr double BinCycles[OnsetBins] = {SpaceCycles, MarkCycles, 7.5, 8.5, 31.5, 32.5};
constexpr uint32_t FirstNoiseBin = 2;
constexpr double AboveRatio = 4.0;
constexpr uint32_t RiseCount = 28;
constexpr uint32_t FallCount = 8;
constexpr double FloorSmoothing = 1.0 / 32.0;
// Below this a window holds nothing but rounding (about -200 dBFS).
constexpr double SilentEnergy = 1e-20;

void CompleteHop(OnsetDetector& d) {
    const uint32_t slot = static_cast<uint32_t>(d.hops % OnsetWindowHops);
    double energy[OnsetBins];
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        d.hopSums[b][slot] = d.current[b];
        d.current[b] = {0.0, 0.0};
        Complex window = {0.0, 0.0};
        for (uint32_t h = 0; h < OnsetWindowHops; ++h) window = Add(window, d.hopSums[b][h]);
        energy[b] = Norm(window);
    }
    d.hops = d.hops + 1;
    if (d.hops < OnsetWindowHops) return;  // the first window is not full yet

    double noise = 0.0;
    for (uint32_t b = FirstNoiseBin; b < OnsetBins; ++b) noise = noise + energy[b];
    noise = noise / static_cast<double>(OnsetBins - FirstNoiseBin);
    d.noiseFloor = d.hops == OnsetWindowHops ? noise : d.noiseFloor + (noise - d.noiseFloor) * FloorSmoothing;
    d.spaceEnergy = energy[0];
    d.markEnergy = energy[1];
    d.noiseEnergy = d.noiseFloor;

    const uint8_t above = energy[0] > AboveRatio * d.noiseFloor && energy[0] > SilentEnergy ? 1 : 0;
    const uint32_t index = static_cast<uint32_t>(d.hops % OnsetHistoryHops);
    d.aboveCount = d.aboveCount - d.above[index] + above;
    d.above[index] = above;
    if (!d.present && d.aboveCount >= RiseCount) {
        d.present = true;
        if (d.onsetCount == OnsetQueue) {
            for (uint32_t i = 1; i < OnsetQueue; ++i) d.onsets[i - 1] = d.onsets[i];
            d.onsetCount = d.onsetCount - 1;
        }
        d.onsets[d.onsetCount++] = d.position;
    } else if (d.present && d.aboveCount <= FallCount) {
        d.present = false;
    }
}

}  // namespace

void InitOnsetDetector(OnsetDetector& detector) {
    std::memset(&detector, 0, sizeof detector);  // large: never built on the stack
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        for (uint32_t n = 0; n < OnsetTablePeriod; ++n) {
            const double angle = TwoPi * BinCycles[b] * static_cast<double>(n) / NominalPeriod;
            detector.twiddles[b][n] = {std::cos(angle), -std::sin(angle)};
        }
    }
}

void FeedOnsetDetector(OnsetDetector& d, const float* samples, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(samples[i]);
        const uint32_t phase = static_cast<uint32_t>(d.position % OnsetTablePeriod);
        for (uint32_t b = 0; b < OnsetBins; ++b) {
            d.current[b].re = d.current[b].re + x * d.twiddles[b][phase].re;
            d.current[b].im = d.current[b].im + x * d.twiddles[b][phase].im;
        }
        d.position = d.position + 1;
        d.inHop = d.inHop + 1;
        if (d.inHop == OnsetHop) {
            d.inHop = 0;
            CompleteHop(d);
        }
    }
}

bool TakeOnset(OnsetDetector& d, uint64_t notBefore, uint64_t& onset) {
    uint32_t skip = 0;
    while (skip < d.onsetCount && d.onsets[skip] < notBefore) ++skip;
    const bool found = skip < d.onsetCount;
    if (found) {
        onset = d.onsets[skip];
        skip = skip + 1;
    }
    for (uint32_t i = skip; i < d.onsetCount; ++i) d.onsets[i - skip] = d.onsets[i];
    d.onsetCount = d.onsetCount - skip;
    return found;
}

}  // namespace receiver
}  // namespace quorvel
