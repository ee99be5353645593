#include "receiver/onset_detector.h"

#include <cmath>
#include <cstring>

#include "receiver/portable_math.h"

namespace quorvel {
namespace receiver {
namespace {

// Cycles per 160 samples of each bin: the tones, then the noise frequencies.
constexpr double BinCycles[OnsetBins] = {SpaceCycles, MarkCycles, OnsetNoiseCycles[0], OnsetNoiseCycles[1]};
constexpr uint32_t FirstNoiseBin = 2;

// A floor follows the noise slowly as it rises, a hop's noise counted at
// most OnsetFloorRise times the floor (an impulse lifts it by a fraction),
// and falls by `fall` of the difference a hop (NextFloor, on compilers
// without vector lanes). The noise floor falls by OnsetFloorSmoothing, the
// rise floor by OnsetFloorFall.
#if defined(__GNUC__)
// Both parts of a complex number, or both floors, side by side: each lane
// does the arithmetic of the value alone, in the same order, to the same
// bits.
typedef double Pair __attribute__((vector_size(16)));
typedef int64_t PairMask __attribute__((vector_size(16)));

// The hop's sums at each bin into its place among the window's, and the
// window's sum of them at each bin, in the hops' order. The newest is
// taken as it was made, not read back from where it was just stored, and
// the sum of the hops before it needs none of its samples: the processor
// adds them up while the hop's last samples are still on their way.
void StoreHop(OnsetDetector& d, uint32_t slot, double* energy) {
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        Pair window = {0.0, 0.0}, hop;
        for (uint32_t h = 0; h < slot; ++h) {
            std::memcpy(&hop, &d.hopSums[b][h], sizeof hop);
            window = window + hop;
        }
        const Pair fresh = {static_cast<double>(d.currentCos[b]), -static_cast<double>(d.currentSin[b])};
        std::memcpy(&d.hopSums[b][slot], &fresh, sizeof fresh);
        window = window + fresh;
        for (uint32_t h = slot + 1; h < OnsetWindowHops; ++h) {
            std::memcpy(&hop, &d.hopSums[b][h], sizeof hop);
            window = window + hop;
        }
        energy[b] = window[0] * window[0] + window[1] * window[1];
    }
}

// Both floors' next values at once (the noise floor in lane 0, the rise
// floor in lane 1), with selections in place of the branches that noise
// makes a coin toss.
void NextFloors(OnsetDetector& d, double noise) {
    const Pair floor = {d.noiseFloor, d.riseFloor}, heard = {noise, noise};
    const Pair fall = {OnsetFloorSmoothing, OnsetFloorFall};
    const Pair silent = {OnsetSilentEnergy, OnsetSilentEnergy}, rise = {OnsetFloorRise, OnsetFloorRise};
    const Pair smoothing = {OnsetFloorSmoothing, OnsetFloorSmoothing};
    const Pair falling = floor + (heard - floor) * fall;
    const Pair ceiling = floor > silent ? rise * floor : heard;
    const Pair capped = heard < ceiling ? heard : ceiling;
    const Pair rising = floor + (capped - floor) * smoothing;
    const PairMask below = heard <= floor;
    const Pair next = below ? falling : rising;
    d.noiseFloor = next[0];
    d.riseFloor = next[1];
}
#else
double NextFloor(double floor, double noise, double fall) {
    if (noise <= floor) return floor + (noise - floor) * fall;
    const double ceiling = floor > OnsetSilentEnergy ? OnsetFloorRise * floor : noise;
    return floor + ((noise < ceiling ? noise : ceiling) - floor) * OnsetFloorSmoothing;
}

void StoreHop(OnsetDetector& d, uint32_t slot, double* energy) {
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        d.hopSums[b][slot] = {static_cast<double>(d.currentCos[b]), -static_cast<double>(d.currentSin[b])};
        Complex window = {0.0, 0.0};
        for (uint32_t h = 0; h < OnsetWindowHops; ++h) window = Add(window, d.hopSums[b][h]);
        energy[b] = Norm(window);
    }
}

void NextFloors(OnsetDetector& d, double noise) {
    d.noiseFloor = NextFloor(d.noiseFloor, noise, OnsetFloorSmoothing);
    d.riseFloor = NextFloor(d.riseFloor, noise, OnsetFloorFall);
}
#endif

void CompleteHop(OnsetDetector& d) {
    const uint32_t slot = static_cast<uint32_t>(d.hops % OnsetWindowHops);
    double energy[OnsetBins];
    StoreHop(d, slot, energy);
    for (uint32_t b = 0; b < OnsetLanes; ++b) {
        d.currentCos[b] = 0.0f;
        d.currentSin[b] = 0.0f;
    }
    d.hops = d.hops + 1;
    if (d.hops < OnsetWindowHops) return;  // the first window is not full yet

    double noise = 0.0;
    for (uint32_t b = FirstNoiseBin; b < OnsetBins; ++b) noise = noise + energy[b];
    noise = noise / static_cast<double>(OnsetBins - FirstNoiseBin);
    if (d.hops == OnsetWindowHops) {
        d.noiseFloor = noise;
        d.riseFloor = noise;
    } else {
        NextFloors(d, noise);
    }
    d.spaceEnergy = energy[0];
    d.markEnergy = energy[1];
    d.noiseEnergy = d.noiseFloor;

    // Neither tone in the window: a run long enough marks an end.
    const double quietLimit = EndQuietRatio * d.noiseFloor > OnsetSilentEnergy ? EndQuietRatio * d.noiseFloor
                                                                                 : OnsetSilentEnergy;
    const bool toneQuiet = energy[0] <= quietLimit && energy[1] <= quietLimit;
    if (!toneQuiet && d.inGap) {
        d.signalFrom = d.position;
        d.inGap = false;
    }
    d.toneQuietRun = toneQuiet ? d.toneQuietRun + 1 : 0;
    if (d.toneQuietRun == EndGapHops) d.inGap = true;
    const uint64_t quietFrom = d.position - uint64_t{EndQuietHops} * OnsetHop;
    if (d.toneQuietRun == EndQuietHops && quietFrom >= d.signalFrom + ShortestEndedStretch) {
        if (d.endCount == EndQueue) {
            for (uint32_t i = 1; i < EndQueue; ++i) d.ends[i - 1] = d.ends[i];
            d.endCount = d.endCount - 1;
        }
        d.ends[d.endCount++] = {d.position, d.noiseFloor};
    }

    const uint8_t above = energy[0] > OnsetAboveRatio * d.riseFloor && energy[0] > OnsetSilentEnergy ? 1 : 0;
    const uint32_t index = static_cast<uint32_t>(d.hops % OnsetHistoryHops);
    d.aboveCount = d.aboveCount - d.above[index] + above;
    d.above[index] = above;
    d.quietRun = above ? 0 : d.quietRun + 1;
    if (d.quietRun >= OnsetQuietHops) d.armed = true;
    if (d.armed && above && d.aboveCount >= OnsetRiseHops) {
        d.armed = false;
        if (d.onsetCount == OnsetQueue) {
            for (uint32_t i = 1; i < OnsetQueue; ++i) d.onsets[i - 1] = d.onsets[i];
            d.onsetCount = d.onsetCount - 1;
        }
        d.onsets[d.onsetCount++] = d.position;
    }
}

// Adds samples [0, count) from table row `phase` on to every bin's sums of
// the hop, each to the part of its working index modulo OnsetGroup: the
// same bits on every processor, whether or not it has vector lanes, and
// wherever a block of samples ended. A whole group of samples goes to
// every bin's parts side by side.
inline void AddSample(OnsetDetector& d, float x, uint32_t row) {
    const uint32_t g = row / OnsetGroup, j = row % OnsetGroup;
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        d.partCos[b][j] = d.partCos[b][j] + x * d.cosines[g][b][j];
        d.partSin[b][j] = d.partSin[b][j] + x * d.sines[g][b][j];
    }
}

#if defined(__GNUC__)
typedef float Lanes __attribute__((vector_size(16)));
static_assert(OnsetGroup == 4 && OnsetBins == 4, "one vector of lanes");

inline Lanes LoadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void AddSamples(OnsetDetector& d, const float* samples, uint32_t count, uint32_t phase) {
    uint32_t i = 0;
    for (; i < count && (phase + i) % OnsetGroup != 0; ++i) AddSample(d, samples[i], phase + i);
    if (i + OnsetGroup <= count) {
        Lanes c[OnsetBins], s[OnsetBins];
        for (uint32_t b = 0; b < OnsetBins; ++b) {
            c[b] = LoadLanes(d.partCos[b]);
            s[b] = LoadLanes(d.partSin[b]);
        }
        for (; i + OnsetGroup <= count; i += OnsetGroup) {
            const Lanes x = LoadLanes(samples + i);
            const uint32_t g = (phase + i) / OnsetGroup;
            for (uint32_t b = 0; b < OnsetBins; ++b) {
                c[b] = c[b] + x * LoadLanes(d.cosines[g][b]);
                s[b] = s[b] + x * LoadLanes(d.sines[g][b]);
            }
        }
        for (uint32_t b = 0; b < OnsetBins; ++b) {
            std::memcpy(d.partCos[b], &c[b], sizeof c[b]);
            std::memcpy(d.partSin[b], &s[b], sizeof s[b]);
        }
    }
    for (; i < count; ++i) AddSample(d, samples[i], phase + i);
}
#else
void AddSamples(OnsetDetector& d, const float* samples, uint32_t count, uint32_t phase) {
    for (uint32_t i = 0; i < count; ++i) AddSample(d, samples[i], phase + i);
}
#endif

}  // namespace

void InitOnsetDetector(OnsetDetector& detector) {
    std::memset(&detector, 0, sizeof detector);  // large: never built on the stack
    detector.armed = true;  // the start of the stream is quiet enough
    for (uint32_t b = 0; b < OnsetBins; ++b) {
        for (uint32_t n = 0; n < OnsetTablePeriod; ++n) {
            const double angle = TwoPi * BinCycles[b] * static_cast<double>(n) / NominalPeriod;
            detector.cosines[n / OnsetGroup][b][n % OnsetGroup] = static_cast<float>(Cos(angle));
            detector.sines[n / OnsetGroup][b][n % OnsetGroup] = static_cast<float>(Sin(angle));
        }
    }
}

void AddHopSums(OnsetDetector& d, const float* samples, uint32_t count) {
    // The rest of the hop; a hop never wraps the table (320 = 16 hops).
    static_assert(OnsetTablePeriod % OnsetHop == 0, "a hop's rows lie in one run of the table");
    AddSamples(d, samples, count, static_cast<uint32_t>(d.position % OnsetTablePeriod));
}

void PassOnsetSamples(OnsetDetector& d, uint32_t count) {
    d.position = d.position + count;
    d.inHop = d.inHop + count;
    if (d.inHop == OnsetHop) {
        d.inHop = 0;
        // Each bin's parts of the hop's sums in one.
        for (uint32_t b = 0; b < OnsetBins; ++b) {
            const float* const c = d.partCos[b];
            const float* const s = d.partSin[b];
            d.currentCos[b] = (c[0] + c[1]) + (c[2] + c[3]);
            d.currentSin[b] = (s[0] + s[1]) + (s[2] + s[3]);
            for (uint32_t j = 0; j < OnsetGroup; ++j) {
                d.partCos[b][j] = 0.0f;
                d.partSin[b][j] = 0.0f;
            }
        }
        CompleteHop(d);
    }
}

void FeedOnsetDetector(OnsetDetector& d, const float* samples, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const uint32_t left = OnsetHop - d.inHop;
        const uint32_t n = count - done < left ? count - done : left;
        AddHopSums(d, samples + done, n);
        PassOnsetSamples(d, n);
        done = done + n;
    }
}

namespace {

// Removes and returns the oldest of `count` positions at or after
// `notBefore`, dropping the older ones.
bool TakeOldest(uint64_t* positions, uint32_t& count, uint64_t notBefore, uint64_t& taken) {
    uint32_t skip = 0;
    while (skip < count && positions[skip] < notBefore) ++skip;
    const bool found = skip < count;
    if (found) {
        taken = positions[skip];
        skip = skip + 1;
    }
    for (uint32_t i = skip; i < count; ++i) positions[i - skip] = positions[i];
    count = count - skip;
    return found;
}

}  // namespace

bool TakeOnset(OnsetDetector& d, uint64_t notBefore, uint64_t& onset) {
    return TakeOldest(d.onsets, d.onsetCount, notBefore, onset);
}

bool TakeEnd(OnsetDetector& d, uint64_t notBefore, uint64_t before, SignalEnd& end) {
    uint32_t skip = 0;
    while (skip < d.endCount && d.ends[skip].at < notBefore) ++skip;
    // One from `before` on stays, first in the queue.
    const bool found = skip < d.endCount && d.ends[skip].at < before;
    if (found) {
        end = d.ends[skip];
        skip = skip + 1;
    }
    for (uint32_t i = skip; i < d.endCount; ++i) d.ends[i - skip] = d.ends[i];
    d.endCount = d.endCount - skip;
    return found;
}

}  // namespace receiver
}  // namespace quorvel
