#include "receiver/slot_tracker.h"

#include <cmath>

#include "receiver/tuning.h"

namespace quorvel {
namespace receiver {
namespace {

constexpr double ShortestPeriod = NominalPeriod / FastestRate;
constexpr double LongestPeriod = NominalPeriod / SlowestRate;

// being right is taken from. The ratio comes from references and a noise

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
    frame.spaceAmplitude = frame.spaceAmplitude + byte.spaceAmplitude;
    frame.markAmplitude = frame.markAmplitude + byte.markAmplitude;
}

void BeginFrame(SlotTracker& t, double start) {
    t.mode = TrackerMode::InFrame;
    t.byteCount = 0;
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

SlotEvent TrackSlot(SlotTracker& t, const SampleRing& ring) {
    // 1. Both tones over the slot, and the likelihood ratio.
    const double start = t.next;
    const SlotTones tones = CorrelateSlot(ring, start, t.period);
    const double spaceNorm = Norm(t.space), markNorm = Norm(t.mark);
    const double forMark = 2.0 * MultiplyConjugate(tones.mark, t.mark).re - markNorm;
    const double forSpace = 2.0 * MultiplyConjugate(tones.space, t.space).re - spaceNorm;
    // After a frame, what follows may come from another sender, whose phase
    // the references do not know: decide by the tones' energies alone.
    const bool between = t.mode == TrackerMode::AfterFrame;
    // Each tone's evidence is weighed by the noise in its own correlation: in
    // a room, the louder tone rings into the other's slots, and a tone in a
    // notch of the room's response is all the more worth listening to.
    const double llr = between ? (Norm(tones.mark) - Norm(tones.space)) / t.noise
                               : forMark / t.markNoise - forSpace / t.spaceNoise;
    const int bit = llr > 0.0 ? 1 : 0;
    // The margin: the ratio over what a noiseless slot would give it, so
    // that the balance of the two tones' noise changes no margin.
    const double perfect = between ? (spaceNorm + markNorm) / t.noise
                                   : spaceNorm / t.spaceNoise + markNorm / t.markNoise;
    double margin = perfect > 0.0 ? std::fabs(llr) / perfect : 0.0;
    if (margin > 1.0) margin = 1.0;

    const Complex sent = bit ? tones.mark : tones.space;
    const Complex other = bit ? tones.space : tones.mark;
    const double sentEnergy = Norm(sent);
    const double otherEnergy = Norm(other);
    const double weakest = spaceNorm < markNorm ? spaceNorm : markNorm;
    const double loudest = sentEnergy > otherEnergy ? sentEnergy : otherEnergy;
    // Signal is there when a tone stands over the noise, or carries a good
    // share of its reference's energy: in a room the noise estimate holds
    // the other tone's ringing too, and may reach a weak tone's level.
    // Between frames the next sender's level is not this frame's: a tone
    // over the noise and within 20 dB of this frame's counts.
    const bool present = between ? loudest > PresenceOverNoise * t.noise && loudest > PresenceBetween * weakest
                                 : (loudest > PresenceOverNoise * t.noise && loudest > PresenceOverReference * weakest) ||
                                       loudest > PresenceByReference * weakest;

    // 2. The timing error, from the sent tone's phase against its reference.
    if (present && !between) {
        const Complex reference = bit ? t.mark : t.space;
        const Complex turn = MultiplyConjugate(sent, reference);
        const double w = TwoPi * (bit ? MarkCycles : SpaceCycles) / t.period;
        const double error = std::atan2(turn.im, turn.re) / w;
        t.next = start + t.period - TimingGain * error;
        t.period = t.period - PeriodGain * error;
        if (t.period < ShortestPeriod) t.period = ShortestPeriod;
        if (t.period > LongestPeriod) t.period = LongestPeriod;
        // 3. The channel, followed slowly.
        if (bit) {
            t.mark = Add(t.mark, Scale(Subtract(tones.mark, t.mark), ReferenceGain));
        } else {
            t.space = Add(t.space, Scale(Subtract(tones.space, t.space), ReferenceGain));
        }
        t.noise = t.noise + (otherEnergy - t.noise) * NoiseGain;
        double& toneNoise = bit ? t.spaceNoise : t.markNoise;
        toneNoise = toneNoise + (otherEnergy - toneNoise) * NoiseGain;
    } else {
        t.next = start + t.period;
    }

    t.last = SlotRecord{start, t.period, tones, llr, bit, present, t.noise};
    const uint32_t index = t.slotIndex % 8;
    t.absentCount = t.absentCount - t.absent[index] + (present ? 0u : 1u);
    t.absent[index] = present ? 0 : 1;
    t.slotIndex = t.slotIndex + 1;

    // 4. The bit joins its byte.
    FrameMeasures& m = t.byteMeasures;
    m.slots = m.slots + 1;
    m.bits = m.bits + 1;
    m.end = start + t.period;
    m.logIntact = m.logIntact - std::log1p(std::exp(-LikelihoodShare * std::fabs(llr)));
    m.marginSum = m.marginSum + margin;
    if (margin < m.minMargin) m.minMargin = margin;
    m.signalEnergy = m.signalEnergy + sentEnergy;
    m.noiseEnergy = m.noiseEnergy + otherEnergy;
    m.spaceAmplitude = m.spaceAmplitude + std::sqrt(spaceNorm);
    m.markAmplitude = m.markAmplitude + std::sqrt(markNorm);
    t.currentByte = (t.currentByte << 1) | static_cast<uint32_t>(bit);
    t.bitsInByte = t.bitsInByte + 1;

    if (t.absentCount >= LostAbsent) return t.mode == TrackerMode::InFrame ? SlotEvent::SignalLost
                                                                          : SlotEvent::StretchEnded;
    if (t.bitsInByte < 8) return SlotEvent::None;

    // 5. A whole byte.
    const auto byte = static_cast<uint8_t>(t.currentByte & 0xFF);
    const double byteStart = m.start;
    t.bitsInByte = 0;
    t.currentByte = 0;
    t.lastByteStart = byteStart;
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

}  // namespace receiver
}  // namespace quorvel
