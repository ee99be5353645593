#include "receiver/slot_tracker.h"

#include <cmath>

#include "receiver/portable_math.h"
#include "receiver/tuning.h"
#include "receiver/vex_coded.h"

namespace quorvel {
namespace receiver {
namespace {

// A function inline in each coding (plain, VEX) of what calls it.
#if defined(__GNUC__)
#define QUORVEL_INLINE inline __attribute__((always_inline))
#else
#define QUORVEL_INLINE inline
#endif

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
    t.shiftTurn = frame.shiftTurn;
    t.shiftPhase = std::remainder(frame.shiftTurn * (t.next - frame.shiftOrigin), TwoPi);
    t.space = frame.space;
    t.mark = frame.mark;
    t.level = 1.0;
    t.noise = frame.noise > 0.0 ? frame.noise : 1e-30;
    t.spaceNoise = t.noise;
    t.markNoise = t.noise;
    t.loopLogs = {Log(QuietLoopRatio), Log(FastLoopRatio), Log(RateLoopRatio), Log(MostSlotRatio)};
    t.slotRatio = t.loopLogs.quiet;
    t.periodRate = 0.0;
    for (uint8_t& a : t.absent) a = 0;
    t.absentCount = 0;
    t.slotIndex = 0;
    t.bitsInByte = frame.lostSlots;
    t.currentByte = 0;
    t.gapFrom = 0;
    t.gapScanned = 0;
    t.gapNeed = 0;
    t.gapLimit = 0.0;
    t.noGapBefore = 0;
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
    bool phaseAgrees;    // decided by the coherent ratio, the tones' sizes siding with it
};

// Whether the tones' sizes, each over its reference's, choose the bit that
// the coherent decision chose.
QUORVEL_INLINE bool SizesAgree(const SlotTracker& t, const SlotTones& tones, int bit) {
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
QUORVEL_INLINE double SureLlr(const SlotTracker& t, const SlotTones& tones, const SlotDecision& d, double perfect) {
    return perfect > SizesDisagreeLimit && !SizesAgree(t, tones, d.bit) ? 0.0 : d.llr;
}

// The loudest sample the frame's signal can hold: a few times the tones'
// amplitude (from the references: |R| = A P / 2) and many times the noise's
// deviation (a correlation of white noise of variance s^2 has energy
// s^2 P). Anything louder is an impulse.
QUORVEL_INLINE double ImpulseLimit(const SlotTracker& t) {
    if (t.mode == TrackerMode::AfterFrame) return NoLimit;  // the next sender's level is not known
    const double level = t.level > 1.0 ? t.level : 1.0;  // a rising level is no impulse
    const double reference = (Norm(t.space) > Norm(t.mark) ? Norm(t.space) : Norm(t.mark)) * level * level;
    const double noise = t.spaceNoise > t.markNoise ? t.spaceNoise : t.markNoise;
    return ImpulseOverTone * 2.0 * std::sqrt(reference) / t.period + ImpulseOverNoise * std::sqrt(noise / t.period);
}

// The slot's own level over the references: its louder tone's, as each
// tone's correlation measures it against that tone's reference.
QUORVEL_INLINE double SlotLevel(const SlotTracker& t, const SlotTones& tones) {
    const double spaceNorm = Norm(t.space), markNorm = Norm(t.mark);
    const double space = spaceNorm > 0.0 ? Norm(tones.space) / spaceNorm : 0.0;
    const double mark = markNorm > 0.0 ? Norm(tones.mark) / markNorm : 0.0;
    const double level = std::sqrt(space > mark ? space : mark);
    return level < LowestLevel ? LowestLevel : (level > HighestLevel ? HighestLevel : level);
}

// The level a slot is decided at, over the references: theirs while the
// level followed stays within LevelDeadband of them (the references follow
// slow changes themselves, and the level's own wander near the sensitivity
// limit then moves nothing), else the level followed.
QUORVEL_INLINE double DecisionLevel(const SlotTracker& t) {
    return t.level > LevelDeadband || t.level < 1.0 / LevelDeadband ? t.level : 1.0;
}

// 1. The decision: the likelihood ratio of the two hypotheses, its margin,
//    and whether the slot carries signal.
QUORVEL_INLINE SlotDecision Decide(const SlotTracker& t, const SlotTones& tones) {
    // The references at the level the slot is decided at.
    const double g = DecisionLevel(t);
    const double spaceNorm = Norm(t.space) * g * g, markNorm = Norm(t.mark) * g * g;
    const double forMark = 2.0 * g * MultiplyConjugate(tones.mark, t.mark).re - markNorm;
    const double forSpace = 2.0 * g * MultiplyConjugate(tones.space, t.space).re - spaceNorm;
    // After a frame, what follows may come from another sender, whose phase
    // the references do not know: decide by the tones' energies alone.
    const bool between = t.mode == TrackerMode::AfterFrame;
    SlotDecision d;
    // Each tone's evidence is weighed by the noise in its own correlation: in
    // a room, the louder tone rings into the other's slots, and a tone in a
    // notch of the room's response is all the more worth listening to.
    d.llr = between ? (Norm(tones.mark) - Norm(tones.space)) / t.noise
                    : forMark / t.markNoise - forSpace / t.spaceNoise;
    bool overruled = false;
    // At a level far from the slot's own (LevelOff off it) the references'
    // energies, not the tones, decide the ratio above. With the level left
    // free (each hypothesis at the level that fits it best) the bit is the
    // one whose tone lies further along its reference, weighed by its
    // noise; at the right level, with the tones alike over their noise, the
    // two agree. Where they disagree and the tones' energies side with the
    // free one, its bit is taken, on the lesser evidence of the two.
    const double own = SlotLevel(t, tones);
    const bool levelOff = own < g / LevelOff || own > g * LevelOff;
    // Where one reference stands far over the other (a voice path's noise
    // suppressor holds the 1-bit tone down, and lowers each tone for a few
    // slots after the other was sent), a slot of the stronger tone sinks
    // under the references' energies sooner: at the fixed level its
    // decision goes wrong, noiseless, at (1 - weaker / stronger) / 2 of it,
    // and its ratio is weak well above that. Under twice that, where its
    // tones stand more than UnbalancedApart apart, it is decided at its
    // own level, when that sides with the tones' energies over their noise
    // (a tone at a phase of its own, as a codec resynthesises it, does
    // not). A suppressor leaves next to nothing of the other tone; in a
    // small room the other tone still rings through such a slot, and the
    // references' balance, a notch's, decides it better.
    const double balance =
        spaceNorm > 0.0 && markNorm > 0.0 ? (spaceNorm < markNorm ? spaceNorm / markNorm : markNorm / spaceNorm) : 1.0;
    bool atOwnLevel = false;
    const double spaceEnergy = Norm(tones.space), markEnergy = Norm(tones.mark);
    const double louder = spaceEnergy > markEnergy ? spaceEnergy : markEnergy;
    const double quieter = spaceEnergy > markEnergy ? markEnergy : spaceEnergy;
    if (!between && balance < UnbalancedReferences && own < g * (1.0 - balance) && louder > UnbalancedApart * quieter) {
        const double atOwn = (2.0 * own * MultiplyConjugate(tones.mark, t.mark).re - own * own * Norm(t.mark)) / t.markNoise -
                             (2.0 * own * MultiplyConjugate(tones.space, t.space).re - own * own * Norm(t.space)) / t.spaceNoise;
        const double energies = Norm(tones.mark) / t.markNoise - Norm(tones.space) / t.spaceNoise;
        if ((atOwn > 0.0) == (energies > 0.0)) {
            d.llr = atOwn;
            atOwnLevel = true;
        }
    }
    if (!between && levelOff && !atOwnLevel && spaceNorm > 0.0 && markNorm > 0.0) {
        const double markAlong = MultiplyConjugate(tones.mark, t.mark).re;
        const double spaceAlong = MultiplyConjugate(tones.space, t.space).re;
        const double free = markAlong * std::fabs(markAlong) / (Norm(t.mark) * t.markNoise) -
                            spaceAlong * std::fabs(spaceAlong) / (Norm(t.space) * t.spaceNoise);
        const double energies = Norm(tones.mark) / t.markNoise - Norm(tones.space) / t.spaceNoise;
        if ((free > 0.0) != (d.llr > 0.0) && (energies > 0.0) == (free > 0.0)) {
            const double evidence = std::fabs(free) < std::fabs(d.llr) ? std::fabs(free) : std::fabs(d.llr);
            d.llr = free > 0.0 ? evidence : -evidence;
            overruled = true;
        }
    }
    // The references' phase may lag the tones' (a speed that wobbles turns
    // them faster than the timing loop follows): where the tones' energies
    // over their noise decide against the ratio by far more than noise
    // ever does, and their energies over their references' side with them
    // (in a clean signal the noise is what the tones leak, no measure to
    // weigh by), they decide, on evidence no larger than theirs.
    if (!between && spaceNorm > 0.0 && markNorm > 0.0) {
        const double energies = Norm(tones.mark) / t.markNoise - Norm(tones.space) / t.spaceNoise;
        const double byReferences = Norm(tones.mark) / markNorm - Norm(tones.space) / spaceNorm;
        if ((energies > 0.0) != (d.llr > 0.0) && (byReferences > 0.0) == (energies > 0.0) &&
            std::fabs(energies) > EnergiesOverrule) {
            const double evidence = std::fabs(energies) < std::fabs(d.llr) ? std::fabs(energies) : std::fabs(d.llr);
            d.llr = energies > 0.0 ? evidence : -evidence;
            overruled = true;
        }
    }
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
    d.phaseAgrees = !between && !overruled && d.sureLlr == d.llr;
    // A bit the ratio was overruled for is as sure as such bits are.
    if (overruled && std::fabs(d.sureLlr) > OverruledLlr) d.sureLlr = d.llr > 0.0 ? OverruledLlr : -OverruledLlr;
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
QUORVEL_INLINE void FollowLevel(SlotTracker& t, const SlotTones& tones, const SlotDecision& d) {
    const double loudest = d.sentEnergy > d.otherEnergy ? d.sentEnergy : d.otherEnergy;
    if (t.mode == TrackerMode::AfterFrame || tones.blanked > 0 || loudest <= PresenceOverNoise * t.noise) return;
    const Complex reference = d.bit ? t.mark : t.space;
    const double norm = Norm(reference);
    if (norm <= 0.0) return;
    // The sent tone's energy less the noise in its correlation, over its
    // reference's: a timing error turns the tone's phase, not its size.
    const double noise = d.bit ? t.markNoise : t.spaceNoise;
    const double energy = d.sentEnergy - noise;
    double own = energy > 0.0 ? std::sqrt(energy / norm) : 0.0;
    if (own < LowestLevel) own = LowestLevel;
    if (own > HighestLevel) own = HighestLevel;
    t.level = t.level + (own - t.level) * LevelGain;
}

// Where the slots stand between two of the timing loop's slot ratios, given
// by their logarithms: 0 at `quiet` or under, 1 at `fast` or over, evenly
// between.
QUORVEL_INLINE double LoopShare(const SlotTracker& t, double quiet, double fast) {
    if (t.slotRatio <= quiet) return 0.0;
    if (t.slotRatio >= fast) return 1.0;
    return (t.slotRatio - quiet) / (fast - quiet);
}

// The slot's sent tone's energy over the other's joins the ratio followed,
// within MostSlotRatio either way.
QUORVEL_INLINE void FollowSlotRatio(SlotTracker& t, const SlotDecision& d) {
    double ratio = t.loopLogs.most;
    if (d.sentEnergy * MostSlotRatio <= d.otherEnergy) {
        ratio = -ratio;
    } else if (d.otherEnergy * MostSlotRatio > d.sentEnergy) {
        ratio = Log(d.sentEnergy / d.otherEnergy);
    }
    t.slotRatio = t.slotRatio + (ratio - t.slotRatio) / SlotRatioSlots;
}

QUORVEL_INLINE void Follow(SlotTracker& t, double start, const SlotTones& tones, const SlotDecision& d) {
    FollowLevel(t, tones, d);
    if (!d.present || t.mode == TrackerMode::AfterFrame || tones.blanked > 0) {
        t.next = start + t.period;
        return;
    }
    FollowSlotRatio(t, d);
    const Complex sent = d.bit ? tones.mark : tones.space;
    const Complex turn = MultiplyConjugate(sent, d.bit ? t.mark : t.space);
    const double w = TwoPi * (d.bit ? MarkCycles : SpaceCycles) / t.period;
    const double error = Atan2(turn.im, turn.re) / w;
    // The loop's poles: two at 1 - lambda and one at 1 - share lambda. Near
    // the noise a second-order loop (share 0), its gain rising as the slots
    // stand over the noise; far over it, a third pole follows the period's
    // rate of change. A large error is followed twice as fast by the
    // second-order loop. A slot whose phase the decision did not trust (a
    // codec that resynthesised the tone at a phase of its own) moves the
    // loop as the second-order one would.
    const double gain = TimingGain + (FastTimingGain - TimingGain) * LoopShare(t, t.loopLogs.quiet, t.loopLogs.fast);
    const double share = d.phaseAgrees ? LoopShare(t, t.loopLogs.fast, t.loopLogs.rate) : 0.0;
    double lambda = gain / 2.0 + (RateTimingPole - gain / 2.0) * share;
    if (std::fabs(error) > WideTimingError) lambda = (1.0 + (WideTimingFactor - 1.0) * (1.0 - share)) * lambda;
    if (lambda > MostTimingPole) lambda = MostTimingPole;
    const double alpha = (2.0 + share) * lambda, beta = (1.0 + 2.0 * share) * lambda * lambda;
    const double gamma = share * lambda * lambda * lambda;
    // One slot's large error (a codec's glitch) moves the period and its
    // rate of change as an error of WideTimingError would.
    const double clamped = error > WideTimingError ? WideTimingError : (error < -WideTimingError ? -WideTimingError : error);
    const double bounded = error + share * (clamped - error);
    // The period's rate of change belongs to the third pole: where the
    // slots stand less far over the noise (share under 1) it fades at the
    // loop's own pole rather than ramping the period on unfollowed, which
    // the second-order loop lags by the rate over beta. That lag lowers
    // the slots' ratio in every other half-cycle of a wobble, so the third
    // pole followed the rate in the other halves alone and ratcheted it up
    // (0.5 % at 2 Hz, 30 dB: to 0.07 samples a slot each slot, the lag
    // near 2 samples, until the slots slipped by a cycle).
    const double rateKept = 1.0 - (1.0 - share) * lambda;
    t.next = start + t.period - alpha * error;
    t.period = t.period + t.periodRate - beta * bounded;
    t.periodRate = rateKept * t.periodRate - gamma * bounded;
    if (t.periodRate > MostPeriodRate) t.periodRate = MostPeriodRate;
    if (t.periodRate < -MostPeriodRate) t.periodRate = -MostPeriodRate;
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
QUORVEL_INLINE void NoteWeakBit(SlotTracker& t, double llr) {
    if (t.mode != TrackerMode::InFrame || t.byteCount == 0) return;
    const WeakBit bit{8 * t.byteCount + t.bitsInByte, std::fabs(llr)};
    uint32_t at = t.weakCount < WeakBitsKept ? t.weakCount++ : WeakBitsKept;
    if (at == WeakBitsKept && bit.llr >= t.weakest[WeakBitsKept - 1].llr) return;
    if (at == WeakBitsKept) at = WeakBitsKept - 1;
    for (; at > 0 && t.weakest[at - 1].llr > bit.llr; --at) t.weakest[at] = t.weakest[at - 1];
    t.weakest[at] = bit;
}

// 3. The bit joins its byte's measures, and the slot the presence record.
QUORVEL_INLINE void Record(SlotTracker& t, double start, const SlotTones& tones, const SlotDecision& d) {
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
    m.logIntact = m.logIntact - Log1p(Exp(-LikelihoodShare * std::fabs(d.sureLlr)));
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

// The magnitude under which a gap's samples lie: a few deviations of the
// noise and a small share of the weaker tone's amplitude at the level
// followed; 0 where the noise reaches too near the tones to tell a gap.
QUORVEL_INLINE double GapLimit(const SlotTracker& t) {
    const double weaker = Norm(t.space) < Norm(t.mark) ? Norm(t.space) : Norm(t.mark);
    const double amplitude = t.level * 2.0 * std::sqrt(weaker) / t.period;
    const double deviation = std::sqrt(t.noise / t.period);
    const double limit = GapDeviations * deviation > GapFloor * amplitude ? GapDeviations * deviation : GapFloor * amplitude;
    return limit < GapMostShare * amplitude ? limit : 0.0;
}

// The share of the energy of GapRun samples from `from` that the two tones
// hold: all of it for a tone at any level, 4 / GapRun for noise.
double ToneShare(const SampleRing& ring, uint64_t from, double period) {
    Complex space = {0.0, 0.0}, mark = {0.0, 0.0};
    double energy = 0.0;
    for (uint32_t i = 0; i < GapRun; ++i) {
        const double x = static_cast<double>(RingAt(ring, from + i));
        const double spaceAngle = TwoPi * SpaceCycles * static_cast<double>(i) / period;
        const double markAngle = TwoPi * MarkCycles * static_cast<double>(i) / period;
        space = Add(space, Complex{x * Cos(spaceAngle), x * Sin(spaceAngle)});
        mark = Add(mark, Complex{x * Cos(markAngle), x * Sin(markAngle)});
        energy = energy + x * x;
    }
    if (energy <= 0.0) return 0.0;
    return 2.0 / static_cast<double>(GapRun) * (Norm(space) + Norm(mark)) / energy;
}

// The first place from `from` at which GapRun samples in a row lie under
// the limit, all of them before `to`; `to` where there is none. A window's
// samples are looked at from its last back: a sample over the limit moves
// the window past it, and the samples after it are known to lie under, so
// that each sample is looked at once at most (most windows of a tone end
// on a sample over the limit and cost one look).
QUORVEL_INLINE uint64_t QuietRun(const SampleRing& ring, uint64_t from, uint64_t to, double limit) {
    uint64_t at = from, quietTo = from;  // at ... quietTo - 1 lie under the limit
    while (at + GapRun <= to) {
        const uint64_t windowEnd = at + GapRun;
        uint64_t k = windowEnd;
        while (k > quietTo && std::fabs(RingAt(ring, k - 1)) < limit) --k;
        if (k == quietTo) return at;
        at = k;
        quietTo = windowEnd;
    }
    return to;
}

// The first sample of a gap in the slot from `start`, or 0: a run of
// GapRun samples under the limit, all in the slot, that began in it but
// for its last GapEdge samples (the slot's end is known to a sample or two,
// and a frame's end is no gap), or in the GapEdge samples before it; and
// whose last GapRun samples hold next to nothing of the tones. A run from
// the slot's first sample is taken from where it began, GapEdge samples
// before at most.
QUORVEL_INLINE uint64_t GapStart(const SampleRing& ring, double start, double period, double limit) {
    const auto first = static_cast<uint64_t>(std::ceil(start));
    const auto end = static_cast<uint64_t>(std::ceil(start + period));
    const uint64_t earliest = first > GapEdge ? first - GapEdge : 0;
    const uint64_t scanEnd = end + GapRun - GapEdge;  // one past the last sample looked at
    const uint64_t run = QuietRun(ring, first, scanEnd, limit);
    if (run + GapRun > scanEnd) return 0;
    uint64_t from = run;
    if (run == first) {
        while (from > earliest && std::fabs(RingAt(ring, from - 1)) < limit) --from;
    }
    if (from + GapEdge >= end || from == 0) return 0;
    // A level that dropped keeps its tones; a gap holds none.
    return ToneShare(ring, run, period) < GapToneShare ? from : 0;
}

enum class GapEnd { Waiting, Found, TooLong };

// The gap's end: its first sample over the limit of which GapConfirm of the
// next GapLookahead are over it too, once the ring holds the slot's rest and
// GapSlots slots after it. `back` is that sample.
GapEnd FindGapEnd(SlotTracker& t, const SampleRing& ring, double start, uint64_t& back) {
    const auto slotEnd = static_cast<uint64_t>(std::ceil(start + t.period));
    const uint64_t rest = slotEnd > t.gapFrom ? slotEnd - t.gapFrom : 0;
    const auto after = static_cast<uint64_t>(GapSlots * t.period) + static_cast<uint64_t>(GapSearch) + 4;
    uint64_t n = t.gapScanned;
    for (; n + GapLookahead <= ring.end; ++n) {
        if (n - t.gapFrom > LongestGap) return GapEnd::TooLong;
        if (std::fabs(RingAt(ring, n)) < t.gapLimit) continue;
        uint32_t over = 0;
        for (uint64_t k = n; k < n + GapLookahead; ++k) over += std::fabs(RingAt(ring, k)) >= t.gapLimit ? 1u : 0u;
        if (over < GapConfirm) continue;
        back = n;
        t.gapScanned = n;
        t.gapNeed = n + rest + after;
        return t.gapNeed <= ring.end ? GapEnd::Found : GapEnd::Waiting;
    }
    t.gapScanned = n;
    t.gapNeed = n + GapLookahead;
    return GapEnd::Waiting;
}

// How clearly `count` slots from `at` decide by their tones' energies (each
// over its reference's): slots that straddle a transition decide less.
double Clearness(const SlotTracker& t, const SampleRing& ring, double at, uint32_t count) {
    double clearness = 0.0;
    for (uint32_t j = 0; j < count; ++j) {
        const SlotTones tones =
            CorrelateSlot(ring, at + t.period * static_cast<double>(j), t.period, NoLimit, {t.shiftTurn, 0.0});
        clearness = clearness + std::fabs(Norm(tones.mark) / Norm(t.mark) - Norm(tones.space) / Norm(t.space));
    }
    return clearness;
}

// How far along their references the two slots from `at` lie, the first
// of them at the shift's phase `phase`.
double Along(const SlotTracker& t, const SampleRing& ring, double at, double phase) {
    double along = 0.0;
    for (int j = 0; j < 2; ++j) {
        const ToneShift toneShift = {t.shiftTurn, phase + t.shiftTurn * t.period * static_cast<double>(j)};
        const SlotTones tones = CorrelateSlot(ring, at + t.period * static_cast<double>(j), t.period, NoLimit, toneShift);
        const double space = MultiplyConjugate(tones.space, t.space).re / std::sqrt(Norm(t.space));
        const double mark = MultiplyConjugate(tones.mark, t.mark).re / std::sqrt(Norm(t.mark));
        along = along + (space > mark ? space : mark);
    }
    return along;
}

// How far the slots after a gap of `length` samples lie: that much (the gap
// delayed them) or nothing (it replaced sound), as the GapSlots slots after
// the cut one decide more clearly; then, for a delay, within GapSearch
// samples either way as the two slots after the cut one lie furthest along
// their references.
uint64_t GapShift(const SlotTracker& t, const SampleRing& ring, double start, uint64_t length) {
    if (Norm(t.space) <= 0.0 || Norm(t.mark) <= 0.0) return 0;
    const double next = start + t.period;
    if (Clearness(t, ring, next, GapSlots) >= Clearness(t, ring, next + static_cast<double>(length), GapSlots)) return 0;
    double best = -1e300;
    uint64_t shift = length;
    for (int d = -GapSearch; d <= GapSearch; ++d) {
        if (d < 0 && static_cast<uint64_t>(-d) >= length) continue;
        const uint64_t candidate = d < 0 ? length - static_cast<uint64_t>(-d) : length + static_cast<uint64_t>(d);
        const double along = Along(t, ring, next + static_cast<double>(candidate), t.shiftPhase + t.shiftTurn * t.period);
        if (along > best) {
            best = along;
            shift = candidate;
        }
    }
    return shift;
}

// The slot's decision and the loops that follow it, a few hundred scalar
// operations, are VEX-coded too where the processor has the coding: the
// same operations, and no copies before each of them.
QUORVEL_INLINE SlotEvent TrackSlotOf(SlotTracker& t, const SampleRing& ring) {
    const double start = t.next;
    // A gap in this slot: held until its end is in, then cut out.
    uint64_t cut = UINT64_MAX, shift = 0;
    if (t.mode == TrackerMode::InFrame && t.gapFrom == 0 && start > static_cast<double>(t.noGapBefore)) {
        const double limit = GapLimit(t);
        if (limit > 0.0) {
            t.gapFrom = GapStart(ring, start, t.period, limit);
            t.gapScanned = t.gapFrom;
            t.gapLimit = limit;
        }
    }
    if (t.gapFrom != 0) {
        uint64_t back = 0;
        const GapEnd end = FindGapEnd(t, ring, start, back);
        if (end == GapEnd::Waiting) return SlotEvent::Held;
        const uint64_t from = t.gapFrom;
        t.gapFrom = 0;
        // No shift: a hole longer than any underrun (the signal's end), or
        // sound lost rather than delayed; the slots in it are decided as
        // they lie, and no gap is looked for before its end.
        shift = end == GapEnd::Found ? GapShift(t, ring, start, back - from) : 0;
        if (shift == 0) {
            t.noGapBefore = end == GapEnd::Found ? back : t.gapScanned;
        } else {
            cut = from;
            // A gap of whole slots leaves the slots where sound replaced by
            // silence would: which it was, nothing tells.
            const double slots = static_cast<double>(shift) / t.period;
            const double off = std::fabs(slots - std::floor(slots + 0.5)) * t.period;
            const double likelihood = off < WholeGapSamples ? WholeGapLikelihood : GapLikelihood;
            t.byteMeasures.logIntact = t.byteMeasures.logIntact + Log(likelihood);
        }
    }
    const ToneShift toneShift = {t.shiftTurn, t.shiftPhase};
    SlotTones tones = CorrelateCutSlot(ring, start, t.period, cut, shift, ImpulseLimit(t), toneShift);
    // Most of a slot over the limit is no impulse but a louder signal.
    if (tones.blanked > MostBlanked * t.period) tones = CorrelateCutSlot(ring, start, t.period, cut, shift, NoLimit, toneShift);
    const SlotDecision decision = Decide(t, tones);
    // The bit's measures take the tones' amplitudes it was decided against,
    // and the period and noise that the slot leaves.
    Record(t, start, tones, decision);
    Follow(t, start, tones, decision);
    // The shift's phase runs on with the sender's time, which a gap delays.
    if (t.shiftTurn != 0.0) t.shiftPhase = std::remainder(t.shiftPhase + t.shiftTurn * (t.next - start), TwoPi);
    t.next = t.next + static_cast<double>(shift);
    t.byteMeasures.end = start + t.period;
    t.last.period = t.period;
    t.last.noise = t.noise;
    if (t.absentCount >= LostAbsent) return t.mode == TrackerMode::InFrame ? SlotEvent::SignalLost
                                                                          : SlotEvent::StretchEnded;
    return t.bitsInByte < 8 ? SlotEvent::None : CompleteByte(t);
}

SlotEvent TrackSlotPlain(SlotTracker& t, const SampleRing& ring) { return TrackSlotOf(t, ring); }

#if QUORVEL_VEX_CODED
QUORVEL_VEX_CODED_FUNCTION SlotEvent TrackSlotVex(SlotTracker& t, const SampleRing& ring) { return TrackSlotOf(t, ring); }
#endif

}  // namespace

SlotEvent TrackSlot(SlotTracker& t, const SampleRing& ring) {
#if QUORVEL_VEX_CODED
    if (VexCoded()) return TrackSlotVex(t, ring);
#endif
    return TrackSlotPlain(t, ring);
}

}  // namespace receiver
}  // namespace quorvel
