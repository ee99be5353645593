#include "cli/inspection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "receiver/channel_receiver.h"
#include "receiver/receiver.h"

namespace text2wav {
namespace {

namespace rx = quorvel::receiver;

constexpr std::size_t BlockFrames = 2048;
// Samples are held to +-64 full scales, and NaN is silence, as the
// receiver's own push does.
constexpr double HopWindow = rx::OnsetWindowHops * rx::OnsetHop;  // samples
constexpr double HopSeconds = rx::OnsetHop / rx::WorkingRate;
// A hop carries a tone when one of the two stands 6 dB over the floor.
constexpr double PresentOverNoiseDb = 6.0;
// Hops without a tone that end a stretch measured from hops (40 ms).
constexpr std::size_t GapHops = 16;
// How far before its onset a stretch can begin: the detector's history.
constexpr std::size_t LookBackHops = rx::OnsetHistoryHops + GapHops;
// The receiver's own ceiling for an SNR: a digital copy has no noise.

double Seconds(double working) { return working / rx::WorkingRate; }

double PowerDb(double power) {
    return power > 0.0 ? 10.0 * std::log10(power) : -std::numeric_limits<double>::infinity();
}

// The amplitude, in dBFS, of a tone whose correlation over `samples`
// samples has `energy`: |Z| = A samples / 2.
double ToneDb(double energy, double samples) { return PowerDb(4.0 * energy / (samples * samples)); }

// Everything one inspection watches, and each channel's stretch in progress.
struct Watch {
    Inspection* inspection;
    std::vector<long> open;  // index in inspection->stretches, or -1
    double lastTime;         // hops that end later measure the silence after the sound
    bool failed;             // memory ran out inside a callback
};

Stretch* OpenStretch(Watch& w, uint32_t channel) {
    const long index = w.open[channel];
    return index < 0 ? nullptr : &w.inspection->stretches[static_cast<std::size_t>(index)];
}

// Each hop's 20 ms window at the two tones and the noise floor, once the
// detector has a whole window.
void OnHop(void* context, uint32_t channel, uint64_t position, const rx::OnsetDetector& d) {
    auto& w = *static_cast<Watch*>(context);
    if (d.hops < rx::OnsetWindowHops) return;
    const double time = Seconds(static_cast<double>(position));
    if (time > w.lastTime) return;
    try {
        w.inspection->hops[channel].push_back(HopMeasure{time, static_cast<float>(ToneDb(d.spaceEnergy, HopWindow)),
                                                         static_cast<float>(ToneDb(d.markEnergy, HopWindow)),
                                                         static_cast<float>(ToneDb(d.noiseEnergy, HopWindow))});
    } catch (const std::bad_alloc&) {
        w.failed = true;
    }
}

void OnAcquired(void* context, uint32_t channel, const rx::AcquiredFrame& frame) {
    auto& w = *static_cast<Watch*>(context);
    Stretch* s = OpenStretch(w, channel);
    if (s == nullptr) return;
    s->acquired = true;
    s->rateRatio = frame.rate;
    s->start = Seconds(frame.start);
}

void OnSlot(void* context, uint32_t channel, const rx::SlotRecord& slot) {
    auto& w = *static_cast<Watch*>(context);
    Stretch* s = OpenStretch(w, channel);
    if (s == nullptr) return;
    SlotMeasure m{};
    m.start = Seconds(slot.start);
    m.end = Seconds(slot.start + slot.period);
    m.spaceDb = static_cast<float>(ToneDb(rx::Norm(slot.tones.space), slot.period));
    m.markDb = static_cast<float>(ToneDb(rx::Norm(slot.tones.mark), slot.period));
    m.noiseDb = static_cast<float>(ToneDb(slot.noise, slot.period));
    m.llr = static_cast<float>(slot.llr);
    m.bit = slot.bit;
    m.present = slot.present;
    try {
        s->slots.push_back(m);
    } catch (const std::bad_alloc&) {
        w.failed = true;
    }
}

void OnFrame(void* context, const rx::FoundFrame& frame) {
    auto& w = *static_cast<Watch*>(context);
    Stretch* s = OpenStretch(w, frame.channel);
    if (s == nullptr) return;
    FrameFinding f{};
    f.start = Seconds(frame.start);
    f.end = Seconds(frame.end);
    f.reported = frame.assessment.report;
    f.snrDb = frame.assessment.snrDb;
    f.toneLevelDbfs = frame.assessment.toneLevelDbfs;
    f.rateRatio = frame.assessment.rateRatio;
    f.meanMargin = frame.assessment.meanMargin;
    f.minMargin = frame.assessment.minMargin;
    f.confidence = frame.assessment.confidence;
    // The start byte's first slot: the last slot that began at the frame's start.
    f.firstSlot = 0;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = s->slots.size(); i-- > 0;) {
        const double apart = std::fabs(s->slots[i].start - f.start);
        if (apart < nearest) {
            nearest = apart;
            f.firstSlot = i;
        }
        if (s->slots[i].start < f.start - 0.1) break;
    }
    try {
        f.payload.assign(reinterpret_cast<const char*>(frame.payload), frame.length);
        s->frames.push_back(std::move(f));
    } catch (const std::bad_alloc&) {
        w.failed = true;
    }
}

void OnStretch(void* context, uint32_t channel, double at, rx::StretchOutcome outcome) {
    auto& w = *static_cast<Watch*>(context);
    if (outcome == rx::StretchOutcome::Heard) {
        Stretch s{};
        s.channel = channel;
        s.heardAt = Seconds(at);
        s.start = s.heardAt;
        s.end = s.heardAt;
        s.ending = StretchEnding::FramesOnly;
        try {
            w.inspection->stretches.push_back(std::move(s));
            w.open[channel] = static_cast<long>(w.inspection->stretches.size() - 1);
        } catch (const std::bad_alloc&) {
            w.failed = true;
            w.open[channel] = -1;
        }
        return;
    }
    Stretch* s = OpenStretch(w, channel);
    if (s == nullptr) return;
    switch (outcome) {
        case rx::StretchOutcome::TooShort: s->ending = StretchEnding::TooShort; break;
        case rx::StretchOutcome::NoStart: s->ending = StretchEnding::NoStart; break;
        case rx::StretchOutcome::RateOutside: s->ending = StretchEnding::RateOutside; break;
        case rx::StretchOutcome::NoEnd: s->ending = StretchEnding::NoEnd; break;
        case rx::StretchOutcome::Rejected: s->ending = StretchEnding::Rejected; break;
        case rx::StretchOutcome::Reported: s->ending = StretchEnding::FramesOnly; break;
        case rx::StretchOutcome::Heard: break;
    }
}

void NoFrames(void*, const rx::FoundFrame&) {}

bool HopHasTone(const HopMeasure& h) {
    const float tone = h.spaceDb > h.markDb ? h.spaceDb : h.markDb;
    return tone - h.noiseDb > PresentOverNoiseDb;
}

// Where a stretch that was never acquired begins and ends, from its hops:
// the run of hops with a tone around its onset, gaps of up to 40 ms
// bridged. A window that a tone enters stands over the floor at once, so
// the run's first window ends just after the tone begins, and its last one
// starts just before the tone ends.
void ExtentFromHops(const std::vector<HopMeasure>& hops, Stretch& s) {
    const auto onset = static_cast<std::size_t>(
        std::lower_bound(hops.begin(), hops.end(), s.heardAt,
                         [](const HopMeasure& h, double t) { return h.time < t; }) -
        hops.begin());
    if (onset >= hops.size()) return;
    std::size_t first = onset, gap = 0;
    for (std::size_t i = onset; i-- > 0 && onset - i <= LookBackHops && gap <= GapHops;) {
        if (HopHasTone(hops[i])) {
            first = i;
            gap = 0;
        } else {
            ++gap;
        }
    }
    std::size_t last = onset;
    gap = 0;
    for (std::size_t i = onset; i < hops.size() && gap <= GapHops; ++i) {
        if (HopHasTone(hops[i])) {
            last = i;
            gap = 0;
        } else {
            ++gap;
        }
    }
    s.start = std::max(0.0, hops[first].time - HopSeconds);
    s.end = std::max(s.start, hops[last].time - HopWindow / rx::WorkingRate + HopSeconds);
}

// Levels from a stretch's slots, each tone from the slots decided for it.
void LevelsFromSlots(Stretch& s) {
    double space = 0.0, mark = 0.0, noise = 0.0;
    std::size_t spaces = 0, marks = 0;
    double end = s.start;
    for (const SlotMeasure& m : s.slots) {
        if (!m.present) continue;
        const double sent = std::pow(10.0, (m.bit ? m.markDb : m.spaceDb) / 20.0);
        const double other = std::pow(10.0, (m.bit ? m.spaceDb : m.markDb) / 20.0);
        (m.bit ? mark : space) += sent;
        (m.bit ? marks : spaces) += 1;
        noise += other * other;
        end = std::max(end, m.end);
    }
    for (const FrameFinding& f : s.frames) end = std::max(end, f.end);
    s.end = end;
    const std::size_t slots = spaces + marks;
    s.spaceDbfs = spaces > 0 ? 20.0 * std::log10(space / static_cast<double>(spaces)) : -HUGE_VAL;
    s.markDbfs = marks > 0 ? 20.0 * std::log10(mark / static_cast<double>(marks)) : -HUGE_VAL;
    // The other tone's correlation over a slot of P samples measures white
    // noise of variance v as v P, and a tone of amplitude A as (A P / 2)^2:
    // in the amplitude scale above that is 4 v / P, so v = P a^2 / 4.
    const double meanOther = slots > 0 ? noise / static_cast<double>(slots) : 0.0;
    const double period = rx::NominalPeriod / (s.rateRatio > 0.0 ? s.rateRatio : 1.0);
    s.noiseDbfs = PowerDb(period * meanOther / 4.0);
}

// Levels from a stretch's hops (20 ms windows at the nominal tones).
void LevelsFromHops(const std::vector<HopMeasure>& hops, Stretch& s) {
    double space = 0.0, mark = 0.0, noise = 0.0;
    std::size_t spaces = 0, marks = 0, all = 0;
    for (const HopMeasure& h : hops) {
        // Windows wholly inside the stretch: its edges would lower the levels.
        if (h.time - HopWindow / rx::WorkingRate < s.start - HopSeconds || h.time > s.end + HopSeconds) continue;
        if (!HopHasTone(h)) continue;
        if (h.spaceDb > h.markDb) {
            space += std::pow(10.0, h.spaceDb / 20.0);
            ++spaces;
        } else {
            mark += std::pow(10.0, h.markDb / 20.0);
            ++marks;
        }
        const double floor = std::pow(10.0, h.noiseDb / 20.0);
        noise += floor * floor;
        ++all;
    }
    s.spaceDbfs = spaces > 0 ? 20.0 * std::log10(space / static_cast<double>(spaces)) : -HUGE_VAL;
    s.markDbfs = marks > 0 ? 20.0 * std::log10(mark / static_cast<double>(marks)) : -HUGE_VAL;
    s.noiseDbfs = all > 0 ? PowerDb(HopWindow * (noise / static_cast<double>(all)) / 4.0) : -HUGE_VAL;
}

// The tones' mean power over the noise's.
double SnrDb(const Stretch& s) {
    double power = 0.0;
    int tones = 0;
    for (const double level : {s.spaceDbfs, s.markDbfs}) {
        if (std::isfinite(level)) {
            power += std::pow(10.0, level / 10.0) / 2.0;
            ++tones;
        }
    }
    if (tones == 0) return -HUGE_VAL;
    if (!std::isfinite(s.noiseDbfs)) return rx::HighestSnrDb;
    return std::min(rx::HighestSnrDb, 10.0 * std::log10(power / tones) - s.noiseDbfs);
}

struct Channels {
    rx::ResamplerKernel kernel{};
    rx::AcquisitionScratch scratch{};
    std::unique_ptr<rx::ChannelReceiver[]> channels;
    uint32_t count = 0;
    uint32_t made = 0;
    ~Channels() {
        for (uint32_t c = 0; c < made; ++c) rx::DestroyChannelReceiver(channels[c]);
        rx::DestroyAcquisitionScratch(scratch);
        rx::DestroyResamplerKernel(kernel);
    }
};

}  // namespace

const char* EndingWords(StretchEnding ending) {
    switch (ending) {
        case StretchEnding::FramesOnly: return "ended after its frame's end byte";
        case StretchEnding::TooShort: return "too short for a frame";
        case StretchEnding::NoStart: return "no start byte (0x02) at its front";
        case StretchEnding::RateOutside: return "its bit rate is outside 50 baud +-2.5 %";
        case StretchEnding::NoEnd: return "no end byte (0x03): the signal faded, or 2,001 bytes passed, before one";
        case StretchEnding::Rejected: return "a frame, but too unsure to report (weak tones or close decisions)";
    }
    return "unknown";
}

bool InspectSound(SoundInput& sound, Inspection& inspection, std::string& why) try {
    const SoundFormat& format = sound.format;
    const uint32_t n = format.channels;
    inspection.format = format;
    inspection.hops.assign(n, {});
    inspection.stretches.clear();
    const bool listens = format.sampleRate >= QuorvelReceiverMinSampleRate &&
                         format.sampleRate <= QuorvelReceiverMaxSampleRate && n <= QuorvelReceiverMaxChannels;
    if (!listens) {
        inspection.unheard = "the receiver takes 8000 to 96000 Hz and 1 to 8 channels";
    }

    Channels rig;
    const double infinity = std::numeric_limits<double>::infinity();
    Watch watch{&inspection, std::vector<long>(n, -1), infinity, false};
    const rx::ChannelObserver observer{&watch, OnHop, OnAcquired, OnSlot, OnStretch, OnFrame};
    uint32_t chunk = 0;
    if (listens) {
        rig.channels.reset(new rx::ChannelReceiver[n]);
        rig.count = n;
        if (!rx::CreateResamplerKernel(rig.kernel, format.sampleRate) || !rx::CreateAcquisitionScratch(rig.scratch)) {
            why = "out of memory";
            return false;
        }
        for (uint32_t c = 0; c < n; ++c) {
            if (!rx::CreateChannelReceiver(rig.channels[c], c, rig.kernel)) {
                why = "out of memory";
                return false;
            }
            rig.made = c + 1;
            rig.channels[c].observer = &observer;
        }
        chunk = std::min<uint32_t>(rx::ResamplerChunk(rig.kernel), static_cast<uint32_t>(BlockFrames));
    }

    std::vector<float> block(BlockFrames * n), input(BlockFrames);
    double peak = 0.0, squares = 0.0;
    uint64_t frames = 0, clipped = 0;
    for (;;) {
        std::size_t read = 0;
        if (!ReadSoundFrames(sound, block.data(), chunk > 0 ? chunk : BlockFrames, read, why)) return false;
        if (read == 0) break;
        for (std::size_t i = 0; i < read * n; ++i) {
            const double x = std::isnan(block[i]) ? 0.0 : static_cast<double>(block[i]);
            peak = std::max(peak, std::fabs(x));
            squares += x * x;
            if (std::fabs(x) >= 32767.0 / 32768.0) ++clipped;
        }
        frames += read;
        for (uint32_t c = 0; listens && c < n; ++c) {
            for (std::size_t i = 0; i < read; ++i) {
                input[i] = rx::TamedSample(block[i * n + c]);
            }
            rx::ProcessChannelSamples(rig.channels[c], rig.kernel, input.data(), static_cast<uint32_t>(read),
                                      rig.scratch, NoFrames, nullptr);
        }
        if (watch.failed) throw std::bad_alloc();
    }

    inspection.seconds = static_cast<double>(frames) / format.sampleRate;
    inspection.format.frames = static_cast<int64_t>(frames);
    const double samples = static_cast<double>(frames) * n;
    inspection.level.peakDbfs = 20.0 * std::log10(peak);
    inspection.level.rmsDbfs = samples > 0 ? PowerDb(squares / samples) : -infinity;
    inspection.level.clippedFraction = samples > 0 ? static_cast<double>(clipped) / samples : 0.0;

    // The end of the stream: the receiver's own silence after it, whose
    // hops are no part of the sound.
    watch.lastTime = inspection.seconds;
    for (uint32_t c = 0; listens && c < n; ++c) {
        rx::EndChannel(rig.channels[c], rig.kernel, rig.scratch, NoFrames, nullptr);
        if (watch.failed) throw std::bad_alloc();
    }

    for (Stretch& s : inspection.stretches) {
        if (s.acquired) {
            LevelsFromSlots(s);
        } else {
            ExtentFromHops(inspection.hops[s.channel], s);
            LevelsFromHops(inspection.hops[s.channel], s);
        }
        s.end = std::min(s.end, inspection.seconds);
        s.start = std::min(s.start, s.end);
        s.snrDb = SnrDb(s);
    }
    std::stable_sort(inspection.stretches.begin(), inspection.stretches.end(),
                     [](const Stretch& a, const Stretch& b) { return a.start < b.start; });
    return true;
} catch (const std::bad_alloc&) {
    why = "out of memory";
    return false;
}

}  // namespace text2wav
