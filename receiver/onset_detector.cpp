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
constexpr uint32_t QuietHops = 6;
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
    d.quietRun = above ? 0 : d.quietRun + 1;
    if (d.quietRun >= QuietHops) d.armed = true;
    if (d.armed && above && d.aboveCount >= RiseCount) {
        d.armed = false;
        if (d.onsetCount == OnsetQueue) {
            for (uint32_t i = 1; i < OnsetQueue; ++i) d.onsets[i - 1] = d.onsets[i];
            d.onsetCount = d.onsetCount - 1;
        }
        d.onsets[d.onsetCount++] = d.position;
    }
}

}  // namespace

void InitOnsetDetector(OnsetDetector& detector) {
    std::memset(&detector, 0, sizeof detector);  // large: never built on the stack
    detector.armed = true;  // the start of the stream is quiet enough
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        for (uint32_t n = 0; n < OnsetTablePeriod; ++n) {
            const double angle = TwoPi * BinCycles[b] * static_cast<double>(n) / NominalPeriod;
            detector.cosines[b][n] = std::cos(angle);
            detector.sines[b][n] = std::sin(angle);
        }
    }
}

void FeedOnsetDetector(OnsetDetector& d, const float* samples, uint32_t count) {
    uint32_t i = 0;
    while (i < count) {
        // The rest of the current hop, bin by bin over contiguous samples.
        const uint32_t want = OnsetHop - d.inHop;
        const uint32_t n = count - i < want ? count - i : want;
        const auto phase = static_cast<uint32_t>(d.position % OnsetTablePeriod);  // hops never wrap the table
        for (uint32_t b = 0; b < OnsetBins; ++b) {
            const double* c = d.cosines[b] + phase;
            const double* s = d.sines[b] + phase;
            // Summed sample by sample into the hop's own sums, so that the
            // result never depends on where a block of samples ended.
            double re = d.current[b].re, im = d.current[b].im;
            for (uint32_t k = 0; k < n; ++k) {
                const double x = static_cast<double>(samples[i + k]);
                re = re + x * c[k];
                im = im - x * s[k];
            }
            d.current[b] = {re, im};
        }
        i = i + n;
        d.position = d.position + n;
        d.inHop = d.inHop + n;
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
