#include "cli/survey/recording_survey.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <new>

#include "host/sound_reception.h"
#include "receiver/receiver_observer.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

namespace rx = quorvel::receiver;

constexpr double HopWindow = rx::OnsetWindowHops * rx::OnsetHop;  // samples
constexpr double WindowSeconds = HopWindow / rx::WorkingRate;
constexpr double HopSeconds = rx::OnsetHop / rx::WorkingRate;
// A hop carries a tone when one of the two stands 6 dB over the floor.
constexpr double PresentOverNoiseDb = 6.0;
// Hops without a tone that end a stretch measured from hops (40 ms).
constexpr std::size_t GapHops = 16;
// How far before its onset a stretch can begin: the detector's history.
constexpr std::size_t LookBackHops = rx::OnsetHistoryHops + GapHops;
// The recent hops each channel keeps: a stretch begins up to one chunk of
// working samples (about 100 hops) after its onset was seen, and looks
// back LookBackHops before that.
constexpr std::size_t TrailHops = 512;

double Seconds(double working) { return working / rx::WorkingRate; }

double PowerDb(double power) {
    return power > 0.0 ? 10.0 * std::log10(power) : -std::numeric_limits<double>::infinity();
}

// The amplitude, in dBFS, of a tone whose correlation over `samples`
// samples has `energy`: |Z| = A samples / 2.
double ToneDb(double energy, double samples) { return PowerDb(4.0 * energy / (samples * samples)); }

bool HopHasTone(const HopMeasure& h) {
    const float tone = h.spaceDb > h.markDb ? h.spaceDb : h.markDb;
    return tone - h.noiseDb > PresentOverNoiseDb;
}

// The sums behind a stretch's levels: each tone's amplitudes, and the
// noise's power, over the slots (or hops) that carried a tone.
struct LevelSums {
    double space = 0.0;
    double mark = 0.0;
    double noise = 0.0;
    std::size_t spaces = 0;
    std::size_t marks = 0;
};

double MeanDb(double amplitudes, std::size_t count) {
    return count > 0 ? 20.0 * std::log10(amplitudes / static_cast<double>(count)) : -HUGE_VAL;
}

// Where a stretch that is never acquired begins and ends, from the hops
// around its onset: the run of hops with a tone, gaps of up to 40 ms
// bridged, followed as the hops come. A window that a tone enters stands
// over the floor at once, so the run's first window ends just after the
// tone begins, and its last one starts just before the tone ends. Its
// levels come from the windows wholly inside the run.
struct HopExtent {
    bool running = false;
    bool placed = false;  // the first hop has come
    double onset = 0.0;
    double start = 0.0;
    double lastTone = 0.0;  // the last hop with a tone, or the onset's hop
    std::size_t gap = 0;
    std::vector<HopMeasure> tail;  // hops with a tone not yet known to lie inside the run
    LevelSums sums;
};

void AddHopLevels(LevelSums& sums, const HopMeasure& h) {
    if (h.spaceDb > h.markDb) {
        sums.space += std::pow(10.0, h.spaceDb / 20.0);
        ++sums.spaces;
    } else {
        sums.mark += std::pow(10.0, h.markDb / 20.0);
        ++sums.marks;
    }
    const double floor = std::pow(10.0, h.noiseDb / 20.0);
    sums.noise += floor * floor;
}

// A hop's window lies inside the run once a tone is heard at least a
// window, less two hops, after it ends.
void SettleTail(HopExtent& e, double toneAt) {
    std::size_t settled = 0;
    while (settled < e.tail.size() && e.tail[settled].time <= toneAt - WindowSeconds + 2.0 * HopSeconds) {
        AddHopLevels(e.sums, e.tail[settled]);
        ++settled;
    }
    e.tail.erase(e.tail.begin(), e.tail.begin() + static_cast<long>(settled));
}

void FeedExtent(HopExtent& e, const HopMeasure& h) {
    if (!e.running) return;
    if (!e.placed) {
        e.placed = true;
        e.start = std::max(0.0, h.time - HopSeconds);
        e.lastTone = h.time;
    }
    if (HopHasTone(h)) {
        e.lastTone = std::max(e.lastTone, h.time);
        e.gap = 0;
        if (h.time - WindowSeconds >= e.start - HopSeconds) e.tail.push_back(h);
        SettleTail(e, h.time);
    } else if (h.time >= e.onset && ++e.gap > GapHops) {
        e.running = false;
    }
}

// The extent of a stretch heard at `onset`: back through the recent hops
// (never before `floor`, where the channel's stretch before it ended), then
// on as hops come.
HopExtent StartExtent(const std::deque<HopMeasure>& trail, double onset, double floor) {
    HopExtent e;
    e.running = true;
    e.onset = onset;
    const auto at = static_cast<std::size_t>(
        std::lower_bound(trail.begin(), trail.end(), onset, [](const HopMeasure& h, double t) { return h.time < t; }) -
        trail.begin());
    std::size_t first = at, gap = 0;
    for (std::size_t i = at; i-- > 0 && at - i <= LookBackHops && gap <= GapHops;) {
        if (trail[i].time - HopSeconds < floor) break;
        if (HopHasTone(trail[i])) {
            first = i;
            gap = 0;
        } else {
            ++gap;
        }
    }
    if (first < trail.size()) {
        e.placed = true;
        e.start = std::max(0.0, trail[first].time - HopSeconds);
        e.lastTone = trail[std::min(at, trail.size() - 1)].time;
    }
    for (std::size_t i = first; i < trail.size(); ++i) FeedExtent(e, trail[i]);
    return e;
}

// What inspect notes of one channel as the receiver works through it.
struct ChannelNotes {
    std::deque<HopMeasure> trail;  // the recent hops
    long open = -1;                // the listed stretch in progress, if any
    bool told = false;             // its outcome has come
    double previousEnd = 0.0;      // where the channel's stretch before ended
    HopExtent extent;
    LevelSums slotSums;
    std::size_t slotsPresent = 0;
    double slotEnd = 0.0;
};

// What one inspection notes as it goes, before it becomes the Inspection.
struct InspectionNotes {
    Inspection* inspection;
    std::vector<ChannelNotes> channels;
    double lastTime;      // hops that end later measure the receiver's silence after the sound
    long detail;          // the stretch whose slots are kept for the picture
    bool detailHasFrame;  // ... and it has a frame: no other stretch keeps slots
    bool failed;          // memory ran out inside a callback
};

Stretch* OpenStretch(InspectionNotes& w, uint32_t channel) {
    const long index = w.channels[channel].open;
    return index < 0 ? nullptr : &w.inspection->stretches[static_cast<std::size_t>(index)];
}

// Runs `step` where memory may run out: the receiver, which calls the
// observer, takes no exception.
template <typename Step>
void Guarded(InspectionNotes& w, Step step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
        w.failed = true;
    }
}

// Each hop's 20 ms window at the two tones and the noise floor, once the
// detector has a whole window.
void OnHop(void* context, uint32_t channel, uint64_t position, const rx::OnsetDetector& d) {
    auto& w = *static_cast<InspectionNotes*>(context);
    if (d.hops < rx::OnsetWindowHops) return;
    const double time = Seconds(static_cast<double>(position));
    if (time > w.lastTime) return;
    const HopMeasure h{time, static_cast<float>(ToneDb(d.spaceEnergy, HopWindow)),
                       static_cast<float>(ToneDb(d.markEnergy, HopWindow)),
                       static_cast<float>(ToneDb(d.noiseEnergy, HopWindow))};
    ChannelNotes& c = w.channels[channel];
    Guarded(w, [&] {
        AddToOverview(w.inspection->overviews[channel], time - WindowSeconds / 2.0, h.spaceDb, h.markDb, h.noiseDb);
        c.trail.push_back(h);
        if (c.trail.size() > TrailHops) c.trail.pop_front();
        FeedExtent(c.extent, h);
    });
}

void OnAcquired(void* context, uint32_t channel, const rx::AcquiredFrame& frame) {
    auto& w = *static_cast<InspectionNotes*>(context);
    Stretch* s = OpenStretch(w, channel);
    if (s == nullptr) return;
    s->acquired = true;
    s->rateRatio = frame.rate;
    s->start = Seconds(frame.start);
}

void OnSlot(void* context, uint32_t channel, const rx::SlotRecord& slot) {
    auto& w = *static_cast<InspectionNotes*>(context);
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
    ++s->slotCount;
    ChannelNotes& c = w.channels[channel];
    if (m.present) {
        // The tone sent for the bit decided, and what the other one measures.
        const double sent = std::pow(10.0, (m.bit ? m.markDb : m.spaceDb) / 20.0);
        const double other = std::pow(10.0, (m.bit ? m.spaceDb : m.markDb) / 20.0);
        (m.bit ? c.slotSums.mark : c.slotSums.space) += sent;
        ++(m.bit ? c.slotSums.marks : c.slotSums.spaces);
        c.slotSums.noise += other * other;
        ++c.slotsPresent;
        c.slotEnd = std::max(c.slotEnd, m.end);
    }
    if (!w.detailHasFrame) Guarded(w, [&] { s->slots.push_back(m); });
}

// The start byte's first slot: the last slot that began at the frame's start.
std::size_t FirstSlot(const Stretch& s, double start) {
    std::size_t first = 0;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = s.slots.size(); i-- > 0;) {
        const double apart = std::fabs(s.slots[i].start - start);
        if (apart < nearest) {
            nearest = apart;
            first = i;
        }
        if (s.slots[i].start < start - 0.1) break;
    }
    return first;
}

const char* RefusalName(rx::FrameRefusal refusal) {
    switch (refusal) {
        case rx::FrameRefusal::None: return "";
        case rx::FrameRefusal::Empty: return "empty";
        case rx::FrameRefusal::WeakTones: return "snr";
        case rx::FrameRefusal::CloseDecisions: return "mean_margin";
        case rx::FrameRefusal::Unsure: return "confidence";
        case rx::FrameRefusal::OtherRate: return "quiet_slots";
    }
    return "unknown";
}

void OnFrame(void* context, const rx::FoundFrame& frame) {
    auto& w = *static_cast<InspectionNotes*>(context);
    ++w.inspection->framesFound;
    Stretch* s = OpenStretch(w, frame.channel);
    if (s == nullptr) return;
    FrameFinding f{};
    f.start = Seconds(frame.start);
    f.end = Seconds(frame.end);
    f.workingStart = frame.start;
    f.sureEnough = frame.assessment.report;
    f.refusedBy = RefusalName(frame.assessment.refusal);
    f.refusalFigure = frame.assessment.refusalFigure;
    f.refusalLimit = frame.assessment.refusalLimit;
    f.reported = false;  // until the receiver reports it
    f.snrDb = frame.assessment.snrDb;
    f.toneLevelDbfs = frame.assessment.toneLevelDbfs;
    f.rateRatio = frame.assessment.rateRatio;
    f.meanMargin = frame.assessment.meanMargin;
    f.minMargin = frame.assessment.minMargin;
    f.confidence = frame.assessment.confidence;
    f.firstSlot = FirstSlot(*s, f.start);
    Guarded(w, [&] {
        f.payload.assign(reinterpret_cast<const char*>(frame.payload), frame.length);
        s->frames.push_back(std::move(f));
    });
}

// The frame that the receiver reports, after its merge across channels:
// the one its channel found at that very time.
void OnReported(void* context, const QuorvelReceivedMessage& message, double start, double) {
    auto& w = *static_cast<InspectionNotes*>(context);
    ++w.inspection->framesReported;
    std::vector<Stretch>& stretches = w.inspection->stretches;
    for (std::size_t i = stretches.size(); i-- > 0;) {
        if (stretches[i].channel != message.channel) continue;
        for (FrameFinding& f : stretches[i].frames) {
            if (f.workingStart != start) continue;
            f.reported = true;
            return;
        }
    }
}

// Levels from a stretch's slots, each tone from the slots decided for it.
void LevelsFromSlots(const ChannelNotes& c, Stretch& s) {
    double end = std::max(s.start, c.slotEnd);
    for (const FrameFinding& f : s.frames) end = std::max(end, f.end);
    s.end = end;
    s.spaceDbfs = MeanDb(c.slotSums.space, c.slotSums.spaces);
    s.markDbfs = MeanDb(c.slotSums.mark, c.slotSums.marks);
    // The other tone's correlation over a slot of P samples measures white
    // noise of variance v as v P, and a tone of amplitude A as (A P / 2)^2:
    // in the amplitude scale above that is 4 v / P, so v = P a^2 / 4.
    const double meanOther = c.slotsPresent > 0 ? c.slotSums.noise / static_cast<double>(c.slotsPresent) : 0.0;
    const double period = rx::NominalPeriod / (s.rateRatio > 0.0 ? s.rateRatio : 1.0);
    s.noiseDbfs = PowerDb(period * meanOther / 4.0);
}

// Levels from a stretch's hops (20 ms windows at the nominal tones).
void LevelsFromHops(const HopExtent& e, Stretch& s) {
    if (e.placed) {
        s.start = e.start;
        s.end = std::max(s.start, e.lastTone - WindowSeconds + HopSeconds);
    }
    const std::size_t windows = e.sums.spaces + e.sums.marks;
    s.spaceDbfs = MeanDb(e.sums.space, e.sums.spaces);
    s.markDbfs = MeanDb(e.sums.mark, e.sums.marks);
    s.noiseDbfs = windows > 0 ? PowerDb(HopWindow * (e.sums.noise / static_cast<double>(windows)) / 4.0) : -HUGE_VAL;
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

// Whether a stretch that has ended keeps its slots for the picture: the
// first with a frame does, else the first with slots, until one with a
// frame ends.
void KeepSlotsForPicture(InspectionNotes& w, long index) {
    std::vector<Stretch>& stretches = w.inspection->stretches;
    Stretch& s = stretches[static_cast<std::size_t>(index)];
    const bool keep = (!s.frames.empty() && !w.detailHasFrame) || (s.frames.empty() && w.detail < 0 && !s.slots.empty());
    if (!keep) {
        std::vector<SlotMeasure>().swap(s.slots);
        return;
    }
    if (w.detail >= 0) std::vector<SlotMeasure>().swap(stretches[static_cast<std::size_t>(w.detail)].slots);
    w.detail = index;
    w.detailHasFrame = !s.frames.empty();
}

// The channel's stretch in progress ends: its extent and levels are known.
void CloseStretch(InspectionNotes& w, ChannelNotes& c) {
    if (c.open < 0) return;
    Stretch& s = w.inspection->stretches[static_cast<std::size_t>(c.open)];
    if (s.acquired) {
        LevelsFromSlots(c, s);
    } else {
        LevelsFromHops(c.extent, s);
    }
    s.snrDb = SnrDb(s);
    c.previousEnd = s.end;
    KeepSlotsForPicture(w, c.open);
    c.open = -1;
}

// A new stretch on the channel: the one before it ends where it begins.
void OpenNewStretch(InspectionNotes& w, uint32_t channel, double at) {
    ChannelNotes& c = w.channels[channel];
    CloseStretch(w, c);
    c.extent = StartExtent(c.trail, Seconds(at), c.previousEnd);
    c.slotSums = LevelSums{};
    c.slotsPresent = 0;
    c.slotEnd = 0.0;
    c.told = false;
    std::vector<Stretch>& stretches = w.inspection->stretches;
    if (stretches.size() >= StretchesListedAtMost) return;
    Stretch s{};
    s.channel = channel;
    s.heardAt = Seconds(at);
    s.start = s.heardAt;
    s.end = s.heardAt;
    s.ending = StretchEnding::FramesOnly;
    stretches.push_back(std::move(s));
    c.open = static_cast<long>(stretches.size() - 1);
}

StretchEnding EndingOf(rx::StretchOutcome outcome) {
    switch (outcome) {
        case rx::StretchOutcome::TooShort: return StretchEnding::TooShort;
        case rx::StretchOutcome::NoStart: return StretchEnding::NoStart;
        case rx::StretchOutcome::RateOutside: return StretchEnding::RateOutside;
        case rx::StretchOutcome::NoEnd: return StretchEnding::NoEnd;
        case rx::StretchOutcome::Rejected: return StretchEnding::Rejected;
        case rx::StretchOutcome::Reported:
        case rx::StretchOutcome::Heard: break;
    }
    return StretchEnding::FramesOnly;
}

void OnStretch(void* context, uint32_t channel, double at, rx::StretchOutcome outcome) {
    auto& w = *static_cast<InspectionNotes*>(context);
    if (outcome == rx::StretchOutcome::Heard) {
        ++w.inspection->stretchesHeard;
        Guarded(w, [&] { OpenNewStretch(w, channel, at); });
        return;
    }
    w.channels[channel].told = true;
    Stretch* s = OpenStretch(w, channel);
    if (s != nullptr) s->ending = EndingOf(outcome);
}

// Peak, RMS and clipping over every sample read.
struct LevelCount {
    double fullScale;  // the encoding's, from its format
    double peak = 0.0;
    double squares = 0.0;
    uint64_t samples = 0;
    uint64_t clipped = 0;
};

void CountLevels(LevelCount& level, const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // NaN is silence, as the receiver's own push takes it.
        const double x = std::isnan(samples[i]) ? 0.0 : static_cast<double>(samples[i]);
        level.peak = std::max(level.peak, std::fabs(x));
        level.squares += x * x;
        if (std::fabs(x) >= level.fullScale) ++level.clipped;
    }
    level.samples += count;
}

SoundLevel LevelOf(const LevelCount& level) {
    const double samples = static_cast<double>(level.samples);
    return SoundLevel{20.0 * std::log10(level.peak),
                      samples > 0 ? PowerDb(level.squares / samples) : -std::numeric_limits<double>::infinity(),
                      samples > 0 ? static_cast<double>(level.clipped) / samples : 0.0};
}

// The stretches in order of start, none reaching into the next of its
// channel, none past the end of the sound.
void ClipAndOrderStretches(Inspection& in) {
    std::vector<Stretch>& stretches = in.stretches;
    for (uint32_t channel = 0; channel < in.format.channels; ++channel) {
        Stretch* before = nullptr;
        for (Stretch& s : stretches) {
            if (s.channel != channel) continue;
            s.end = std::min(s.end, in.seconds);
            s.start = std::min(s.start, s.end);
            if (before != nullptr) {
                s.start = std::max(s.start, before->start);
                s.end = std::max(s.end, s.start);
                before->end = std::min(before->end, s.start);
            }
            before = &s;
        }
    }
    std::stable_sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) { return a.start < b.start; });
}

// Every channel's stretch in progress ends with the sound; one whose
// outcome never came was cut off by a read that failed.
void EndStretches(InspectionNotes& w) {
    for (ChannelNotes& c : w.channels) {
        Stretch* s = c.open >= 0 ? &w.inspection->stretches[static_cast<std::size_t>(c.open)] : nullptr;
        if (s != nullptr && !c.told && !w.inspection->unread.empty()) s->ending = StretchEnding::Unread;
        CloseStretch(w, c);
    }
}

// Clears `in` for a sound of `format`.
void StartInspection(Inspection& in, const SoundFormat& format) {
    in.format = format;
    in.overviews.assign(format.channels, EmptyOverview(HopSeconds));
    in.stretches.clear();
    in.stretchesHeard = 0;
    in.framesFound = 0;
    in.framesReported = 0;
    in.unheard.clear();
    in.unread.clear();
}

// Through the receiver that receive uses, watched by the observer; or, where the receiver
// cannot listen, only read.
void Listen(SoundInput& sound, Inspection& in, InspectionNotes& notes, const SampleHandler& onSamples) {
    if (Failure refused; !ReceiverTakes(sound.format, refused)) {
        in.unheard = refused.words;
        Failure why;
        if (!ReadWholeSound(sound, onSamples, why)) in.unread = why.words;
        return;
    }
    const rx::ReceiverObserver observer{{&notes, OnHop, OnAcquired, OnSlot, OnStretch, OnFrame}, OnReported};
    // The messages themselves are not needed: the observer sees each one.
    const ReceptionOutcome outcome =
        ReceiveSound(sound, [](const QuorvelReceivedMessage&) { return true; }, nullptr, ReceptionObserver{&observer, onSamples});
    if (!outcome.done) in.unread = outcome.why.words;
}

}  // namespace

const char* EndingWords(StretchEnding ending) {
    switch (ending) {
        case StretchEnding::FramesOnly: return "ended after its frame's end byte";
        case StretchEnding::TooShort: return "too short for a frame";
        case StretchEnding::NoStart: return "no start byte (0x02) at its front";
        case StretchEnding::RateOutside: return "its bit rate is outside 50 baud +-2.5 %";
        case StretchEnding::NoEnd: return "no end byte (0x03): the signal faded, or 2,001 bytes passed, before one";
        case StretchEnding::Rejected: return "a frame, but too unsure to report (weak tones or close decisions)";
        case StretchEnding::Unread: return "the sound could not be read past it";
    }
    return "unknown";
}

bool InspectSound(SoundInput& sound, Inspection& inspection, std::string& why) try {
    const SoundFormat& format = sound.format;
    StartInspection(inspection, format);
    InspectionNotes notes{&inspection, std::vector<ChannelNotes>(format.channels), 0.0, -1, false, false};
    LevelCount level{format.fullScale};
    uint64_t frames = 0;
    const SampleHandler onSamples = [&](const float* samples, std::size_t read) {
        CountLevels(level, samples, read * format.channels);
        frames += read;
        notes.lastTime = static_cast<double>(frames) / format.sampleRate;
    };
    Listen(sound, inspection, notes, onSamples);
    if (notes.failed) throw std::bad_alloc();
    inspection.seconds = static_cast<double>(frames) / format.sampleRate;
    inspection.format.frames = static_cast<int64_t>(frames);
    inspection.level = LevelOf(level);
    EndStretches(notes);
    ClipAndOrderStretches(inspection);
    return true;
} catch (const std::bad_alloc&) {
    why = "out of memory";
    return false;
}

}  // namespace text2wav
