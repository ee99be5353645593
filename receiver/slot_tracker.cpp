#include "receiver/slot_tracker.h"

#include <cmath>

#include "receiver/tuning.h"

namespace quorvel {
namespace receiver {
namespace {

constexpr double ShortestPeriod = NominalPeriod / FastestRate;
constexpr double LongestPeriod = NominalPeriod / SlowestRate;

void ClearMeasures(FrameMeasures& m, double start) {
    m = FrameMeasures{};
    m.start = start;
    m.end = start;
    m.minMargin = 1.0;
}

// Adds the byte's measures to the frame's.
void Join(FrameMeasures& frame, const FrameMeasures& byte) {
    frame.slots = frame.slots + byte.slots;
    frame.bits = frame.bits + byte.bits;
    frame.end = byte.end;
    frame.logIntact = frame.logIntact + byte.logIntact;
    frame.marginSum = frame.marginSum + byte.marginSum;
    if (byte.minMargin < frame.minMargin) frame.minMargin = byte.minMargin;
    frame.signalEnergy = frame.signalEnergy + byte.signalEnergy;
    frame.noiseEnergy = frame.noiseEnergy + byte.noiseEnergy;
    frame.quietSlots = frame.quietSlots + byte.quietSlots;
    frame.spaceAmplitude = frame.spaceAmplitude + byte.spaceAmplitude;
    frame.markAmplitude = frame.markAmplitude + byte.markAmplitude;
}

void BeginFrame(SlotTracker& t, double start) {
    t.mode = TrackerMode::InFrame;
    t.byteCount = 0;
    t.weakCount = 0;
    ClearMeasures(t.measures, start);
}

}  // namespace

void StartTracking(SlotTracker& t, const AcquiredFrame& frame) {
    // A start byte whose first slots lie before the stream: they were its
    // 0 bits.
    t.next = frame.start + frame.period * static_cast<double>(frame.lostSlots);
    t.period = frame.period;
    t.space = frame.space;
    t.mark = frame.mark;
    t.noise = frame.noise > 0.0 ? frame.noise : 1e-30;
    t.spaceNoise = t.noise;
    t.markNoise = t.noise;
    for (uint8_t& a : t.absent) a = 0;
    t.absentCount = 0;
    t.slotIndex = 0;
    t.bitsInByte = frame.lostSlots;
    t.currentByte = 0;
    BeginFrame(t, frame.start);
    ClearMeasures(t.byteMeasures, frame.start);
    t.byteMeasures.slots = frame.lostSlots;
}

namespace {

// What one slot's tones decide.
struct SlotDecision {
    double llr;
    int bit;
    double margin;       // 0 ... 1
    bool present;
    double sentEnergy;   // of the tone decided for
    double otherEnergy;  // of the other
    double sureLlr;      // the LLR that the bit's probability of being right is taken from
};

// Whether the tones' sizes, each over its reference's, choose the bit that
// the coherent decision chose.
bool SizesAgree(const SlotTracker& t, const SlotTones& tones, int bit) {
    const double spaceShare = Norm(tones.space) * Norm(t.mark);
    const double markShare = Norm(tones.mark) * Norm(t.space);
    return bit ? markShare >= spaceShare : spaceShare >= markShare;
}

// The LLR that the bit's probability of being right is taken from. A codec
// that resynthesises the tones (Opus, AMR, Speex at their lowest rates)
// puts the sent tone at a phase and level of its own and may leave almost
// no noise between the tones: the coherent decision can then go against
// the louder tone with an LLR of hundreds. Noise makes the tones' sizes
// disagree with the decision only where the references stand little over
// it (SizesDisagreeLimit): a slot whose sizes choose the other bit where
// they stand clearly over it is no noise but distortion, and its bit even
// odds.
double SureLlr(const SlotTracker& t, const SlotTones& tones, const SlotDecision& d, double perfect) {
    return perfect > SizesDisagreeLimit && !SizesAgree(t, tones, d.bit) ? 0.0 : d.llr;
}

// The loudest sample the frame's signal can hold: a few times the tones'
// amplitude (from the references: |R| = A P / 2) and many times the noise's
// deviation (a correlation of white noise of variance s^2 has energy
// s^2 P). Anything louder is an impulse.
double ImpulseLimit(const SlotTracker& t) {
    if (t.mode == TrackerMode::AfterFrame) return NoLimit;  // the next sender's level is not known
    const double reference = Norm(t.space) > Norm(t.mark) ? Norm(t.space) : Norm(t.mark);
    const double noise = t.spaceNoise > t.markNoise ? t.spaceNoise : t.markNoise;
    return ImpulseOverTone * 2.0 * std::sqrt(reference) / t.period + ImpulseOverNoise * std::sqrt(noise / t.period);
}

// 1. The decision: the likelihood ratio of the two hypotheses, its margin,
//    and whether the slot carries signal.
SlotDecision Decide(const SlotTracker& t, const SlotTones& tones) {
    const double spaceNorm = Norm(t.space), markNorm = Norm(t.mark);
    const double forMark = 2.0 * MultiplyConjugate(tones.mark, t.mark).re - markNorm;
    const double forSpace = 2.0 * MultiplyConjugate(tones.space, t.space).re - spaceNorm;
    // After a frame, what follows may come from another sender, whose phase
    // the references do not know: decide by the tones' energies alone.
    const bool between = t.mode == TrackerMode::AfterFrame;
    SlotDecision d;
    // Each tone's evidence is weighed by the noise in its own correlation: in
    // a room, the louder tone rings into the other's slots, and a tone in a
    // notch of the room's response is all the more worth listening to.
    d.llr = between ? (Norm(tones.mark) - Norm(tones.space)) / t.noise
                    : forMark / t.markNoise - forSpace / t.spaceNoise;
    d.bit = d.llr > 0.0 ? 1 : 0;
    // The margin: the ratio over what a noiseless slot would give it, so
    // that the balance of the two tones' noise changes no margin.
    const double perfect = between ? (spaceNorm + markNorm) / t.noise : spaceNorm / t.spaceNoise + markNorm / t.markNoise;
    d.margin = perfect > 0.0 ? std::fabs(d.llr) / perfect : 0.0;
    if (d.margin > 1.0) d.margin = 1.0;
    // A slot with samples blanked holds less evidence, and what an impulse
    // left below the limit may still sway it: both count for less.
    if (tones.blanked > 0) {
        const double kept = 1.0 - ImpulseWeight * static_cast<double>(tones.blanked) / t.period;
        const double share = kept > 0.0 ? kept : 0.0;
        d.llr = d.llr * share;
        d.margin = d.margin * share;
    }
    d.sureLlr = between ? d.llr : SureLlr(t, tones, d, perfect);
    d.sentEnergy = Norm(d.bit ? tones.mark : tones.space);
    d.otherEnergy = Norm(d.bit ? tones.space : tones.mark);
    const double weakest = spaceNorm < markNorm ? spaceNorm : markNorm;
    const double loudest = d.sentEnergy > d.otherEnergy ? d.sentEnergy : d.otherEnergy;
    // Signal is there when a tone stands over the noise, or carries a good
    // share of its reference's energy: in a room the noise estimate holds
    // the other tone's ringing too, and may reach a weak tone's level.
    // Between frames the next sender's level is not this frame's: a tone
    // over the noise and within 20 dB of this frame's counts.
    d.present = between ? loudest > PresenceOverNoise * t.noise && loudest > PresenceBetween * weakest
                        : (loudest > PresenceOverNoise * t.noise && loudest > PresenceOverReference * weakest) ||
                              loudest > PresenceByReference * weakest;
    return d;
}

// 2. The timing and the channel: the sent tone's phase against its
//    reference, over the tone's frequency, is the timing error in samples;
//    the loop corrects the next slot's start and the period, and the
//    references and noise follow slowly. Only a slot of signal, decided in
//    a frame and untouched by an impulse, moves them.
void Follow(SlotTracker& t, double start, const SlotTones& tones, const SlotDecision& d) {
    if (!d.present || t.mode == TrackerMode::AfterFrame || tones.blanked > 0) {
        t.next = start + t.period;
        return;
    }
    const Complex sent = d.bit ? tones.mark : tones.space;
    const Complex turn = MultiplyConjugate(sent, d.bit ? t.mark : t.space);
    const double w = TwoPi * (d.bit ? MarkCycles : SpaceCycles) / t.period;
    const double error = std::atan2(turn.im, turn.re) / w;
    t.next = start + t.period - TimingGain * error;
    t.period = t.period - PeriodGain * error;
    if (t.period < ShortestPeriod) t.period = ShortestPeriod;
    if (t.period > LongestPeriod) t.period = LongestPeriod;
    if (d.bit) {
        t.mark = Add(t.mark, Scale(Subtract(tones.mark, t.mark), ReferenceGain));
    } else {
        t.space = Add(t.space, Scale(Subtract(tones.space, t.space), ReferenceGain));
    }
    t.noise = t.noise + (d.otherEnergy - t.noise) * NoiseGain;
    double& toneNoise = d.bit ? t.spaceNoise : t.markNoise;
    toneNoise = toneNoise + (d.otherEnergy - toneNoise) * NoiseGain;
}

// A bit after the start byte joins the frame's least sure ones when it is
// less sure than the surest of them (kept in order, least sure first).
void NoteWeakBit(SlotTracker& t, double llr) {
    if (t.mode != TrackerMode::InFrame || t.byteCount == 0) return;
    const WeakBit bit{8 * t.byteCount + t.bitsInByte, std::fabs(llr)};
    uint32_t at = t.weakCount < WeakBitsKept ? t.weakCount++ : WeakBitsKept;
    if (at == WeakBitsKept && bit.llr >= t.weakest[WeakBitsKept - 1].llr) return;
    if (at == WeakBitsKept) at = WeakBitsKept - 1;
    for (; at > 0 && t.weakest[at - 1].llr > bit.llr; --at) t.weakest[at] = t.weakest[at - 1];
    t.weakest[at] = bit;
}

// 3. The bit joins its byte's measures, and the slot the presence record.
void Record(SlotTracker& t, double start, const SlotTones& tones, const SlotDecision& d) {
    t.last = SlotRecord{start, t.period, tones, d.llr, d.bit, d.present, t.noise, d.sureLlr};
    NoteWeakBit(t, d.sureLlr);
    const uint32_t index = t.slotIndex % 8;
    t.absentCount = t.absentCount - t.absent[index] + (d.present ? 0u : 1u);
    t.absent[index] = d.present ? 0 : 1;
    t.slotIndex = t.slotIndex + 1;
    FrameMeasures& m = t.byteMeasures;
    m.slots = m.slots + 1;
    m.bits = m.bits + 1;
    m.end = start + t.period;
    m.logIntact = m.logIntact - std::log1p(std::exp(-LikelihoodShare * std::fabs(d.sureLlr)));
    m.marginSum = m.marginSum + d.margin;
    if (d.margin < m.minMargin) m.minMargin = d.margin;
    m.signalEnergy = m.signalEnergy + d.sentEnergy;
    m.noiseEnergy = m.noiseEnergy + d.otherEnergy;
    const double otherNoise = d.bit ? t.spaceNoise : t.markNoise;
    m.quietSlots = m.quietSlots + (d.otherEnergy < QuietShare * otherNoise ? 1u : 0u);
    m.spaceAmplitude = m.spaceAmplitude + std::sqrt(Norm(t.space));
    m.markAmplitude = m.markAmplitude + std::sqrt(Norm(t.mark));
    t.currentByte = (t.currentByte << 1) | static_cast<uint32_t>(d.bit);
    t.bitsInByte = t.bitsInByte + 1;
}

// 4. A whole byte: it joins the frame, ends it, or tells what follows one.
SlotEvent CompleteByte(SlotTracker& t) {
    const auto byte = static_cast<uint8_t>(t.currentByte & 0xFF);
    t.bitsInByte = 0;
    t.currentByte = 0;
    t.lastByteStart = t.byteMeasures.start;
    if (t.mode == TrackerMode::AfterFrame) {
        // Frames back to back: the next may come from another sender, with
        // its own clock, level and timing, so it is acquired afresh. Its
        // clock may be 4 % off this frame's, which puts its 1-bit tone
        // near a null of this frame's correlators: a byte of signal is
        // reason enough to look, and acquisition decides.
        return byte == FrameStart || t.absentCount <= NextFrameAbsent ? SlotEvent::NextFrame
                                                                      : SlotEvent::StretchEnded;
    }
    const FrameMeasures byteMeasures = t.byteMeasures;
    ClearMeasures(t.byteMeasures, t.next);
    if (t.byteCount == 0 && byte != FrameStart) return SlotEvent::NotStart;
    t.bytes[t.byteCount++] = byte;
    Join(t.measures, byteMeasures);
    if (byte == FrameEnd && t.byteCount > 1) {
        t.mode = TrackerMode::AfterFrame;
        return SlotEvent::FrameEnded;
    }
    return t.byteCount == LongestFrameBytes ? SlotEvent::TooLong : SlotEvent::None;
}

}  // namespace

SlotEvent TrackSlot(SlotTracker& t, const SampleRing& ring) {
    const double start = t.next;
    SlotTones tones = CorrelateSlot(ring, start, t.period, ImpulseLimit(t));
    // Most of a slot over the limit is no impulse but a louder signal.
    if (tones.blanked > MostBlanked * t.period) tones = CorrelateSlot(ring, start, t.period);
    const SlotDecision decision = Decide(t, tones);
    // The bit's measures take the tones' amplitudes it was decided against,
    // and the period and noise that the slot leaves.
    Record(t, start, tones, decision);
    Follow(t, start, tones, decision);
    t.byteMeasures.end = start + t.period;
    t.last.period = t.period;
    t.last.noise = t.noise;
    if (t.absentCount >= LostAbsent) return t.mode == TrackerMode::InFrame ? SlotEvent::SignalLost
                                                                          : SlotEvent::StretchEnded;
    return t.bitsInByte < 8 ? SlotEvent::None : CompleteByte(t);
}

}  // namespace receiver
}  // namespace quorvel
