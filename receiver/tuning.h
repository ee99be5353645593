// Every threshold and tuning number of the receiver, with its unit and the
// reason for its value, stage by stage in the order a sample meets them.
// The format's own numbers (rates, slot length, tones, frame bytes) are not
// here: working_signal.h derives them from the modem's definitions.
//
// The receiver's words, with the usual names for the same things:
// - working rate: 8000 Hz, the format's own sample rate, to which every
//   channel is resampled before anything else (the processing or
//   decimated rate); "working samples" and "working time" count at it.
// - slot: the time of one bit, 20 ms or 160 working samples at the nominal
//   clock and 1/r of that for a sender whose clock runs r times fast (the
//   symbol or bit period, the baud interval); its tone decides one bit.
// - stretch: a span of the format's tone signal in one channel, from the
//   onset that opens it to where it fades, or is found to hold no frame
//   (a burst or transmission; a modem's carrier-detect span).
// - hop: the onset detector's step, 20 working samples (2.5 ms), after
//   which it measures its last 160 samples again (the hop size of a
//   short-time transform).
// - quiet: of the onset detector, a hop whose 0-bit tone is not 6 dB over
//   the noise floor (squelch closed, no carrier); of a slot, one whose
//   other tone, the one not decided for, holds almost no energy (a near-zero
//   correlation in the rejected filter).
// - straddled: a slot that a symbol boundary of a sender at another bit
//   rate crosses, so that both tones share it (a slot misaligned with the
//   symbols; intersymbol interference from timing).
//
// Units: "working samples" are samples at the working rate of 8000 Hz (one
// bit slot is 160 of them at the nominal clock); "slots" are bit slots;
// "energy" is the squared magnitude of a correlation, and ratios of energies
// are plain factors (4 = 6 dB).
#ifndef QUORVEL_RECEIVER_TUNING_H
#define QUORVEL_RECEIVER_TUNING_H

#include <cstdint>

namespace quorvel {
namespace receiver {

// ---- Input ------------------------------------------------------------

// Frames of the caller's samples taken per channel in one step. A step is
// shorter than the shortest frame (0.48 s), so it ends at most one frame a
// channel; receiver.h promises callers that a push stops only between
// pieces of at most this many frames.
constexpr uint32_t ChunkFrames = 2048;
// A sample louder than this (in full scale) is taken at this level, and NaN
// as silence, so that no arithmetic downstream can overflow.
constexpr float LoudestSample = 64.0f;
// The DC block's pole: a first-order high pass with its corner near 6 Hz,
// far below the 600 Hz tone.
constexpr float DcPole = 0.995f;
// The DC block skips an impulse: a sample whose output passes
// ImpulseOverLevel times the mean magnitude of its recent output, which
// rises by LevelRise of the difference a sample (at most 8-fold: a louder
// sound is followed within a few samples) and falls by LevelFall (8 ms).
// A tone's peak is 1.6 times its mean magnitude; white noise passes 8
// times its mean magnitude once in 10^15 samples. Below QuietestLevel
// (-120 dBFS), silence, every sample counts.
constexpr float ImpulseOverLevel = 8.0f;
constexpr float LevelRise = 1.0f / 8.0f;
constexpr float LevelFall = 1.0f / 64.0f;
constexpr float QuietestLevel = 1e-6f;
// The level is followed over groups of LevelGroup samples at fixed working
// indices (a multiple of LevelGroup on): the limit is held over a group,
// and at its end the level moves towards the mean magnitude the group was
// heard at as LevelGroup steps of LevelRise (LevelFall) would towards a
// constant magnitude: it keeps (1 - LevelRise)^4 of itself, 0.586, and takes
// the rest from the mean (falling: (1 - LevelFall)^4, 0.939; the same 8 ms).
// One step a group rather than one a sample: the level's chain of
// dependent steps is then no longer the DC block's longest. A group heard
// at the limit lifts the level 3.9-fold (four samples' steps: 12-fold),
// still within two groups of a sound 8 times louder. The constants below
// are exact in float (the fourth powers of 7/8 and 63/64 hold 12 and 24
// significant bits).
constexpr uint32_t LevelGroup = 4;
constexpr float GroupRiseKeep = (1.0f - LevelRise) * (1.0f - LevelRise) * ((1.0f - LevelRise) * (1.0f - LevelRise));
constexpr float GroupFallKeep = (1.0f - LevelFall) * (1.0f - LevelFall) * ((1.0f - LevelFall) * (1.0f - LevelFall));
// The shares of the group's sum of magnitudes: (1 - keep) / LevelGroup.
constexpr float GroupRiseShare = (1.0f - GroupRiseKeep) * 0.25f;
constexpr float GroupFallShare = (1.0f - GroupFallKeep) * 0.25f;
static_assert(GroupRiseKeep == 2401.0f / 4096.0f && GroupFallKeep == 15752961.0f / 16777216.0f,
              "the group's constants are exact");
// Out of digital silence, a first and second sample within this share of
// the first are a step to a held offset, not a tone (whose first samples
// from phase zero differ by 15 % at 1200 Hz, 80 % at 600 Hz): an offset
// three times the tones' amplitude or more.
constexpr float StepSpread = 0.125f;
// A DC block's state below this is set to zero: a block's worth of silence
// lets it decay towards the denormal range, where arithmetic crawls.
constexpr float NegligibleState = 1e-30f;

// ---- Resampler --------------------------------------------------------

// Fractional positions of the interpolator's table: the exact ones when
// 8000 / gcd(rate, 8000) is at most this, else the nearest of this many
// (an error of 1/1024 sample, -70 dB for the tones).
constexpr uint32_t ResamplerMaxPhases = 512;
// Kaiser window: stopband attenuation in dB, and the transition band in Hz
// from the highest tone's neighbourhood (1.3 kHz, passed flat) to 6.7 kHz,
// the lowest frequency that folds onto 1.3 kHz at 8000 Hz.
constexpr double ResamplerStopbandDb = 52.0;
constexpr double ResamplerTransitionHz = 5400.0;
constexpr double ResamplerCutoffHz = 4000.0;  // half the working rate
// Input samples of one channel kept for the outputs to come.
constexpr uint32_t ResamplerHistoryCapacity = 8192;

// ---- Working ring -----------------------------------------------------

// Working samples kept per channel (a power of two, about 4 s): enough for
// an acquisition window and the onset delay in front of it.
constexpr uint32_t RingSamples = 32768;

// ---- Onset detector ---------------------------------------------------

// A hop of the detector, in working samples (2.5 ms); its window is
// OnsetWindowHops hops, one slot at the nominal clock.
constexpr uint32_t OnsetHop = 20;
constexpr uint32_t OnsetWindowHops = 8;
constexpr uint32_t OnsetHistoryHops = 40;
// The noise frequencies, in cycles per 160 samples: 375 and 1625 Hz, between
// the harmonics of 50 and 60 Hz hum and away from both tones.
constexpr double OnsetNoiseCycles[2] = {7.5, 32.5};
// A hop is "above" when the 0-bit tone's energy is this factor (6 dB) over
// the noise floor.
constexpr double OnsetAboveRatio = 4.0;
// An onset: this many of the last OnsetHistoryHops hops above (the start
// byte's six 0 slots are 48 hops), after at least OnsetQuietHops that were
// not.
constexpr uint32_t OnsetRiseHops = 28;
constexpr uint32_t OnsetQuietHops = 6;
// The noise floor's smoothing per hop (a time constant of 32 hops, 80 ms),
// a hop's noise counted at most OnsetFloorRise times the floor as it rises
// (an impulse lifts it by a fraction). The floor that onsets rise over
// falls faster (OnsetFloorFall: 8 hops, 20 ms), so that the start byte's
// six 0 slots right after a loud burst still find it down.
constexpr double OnsetFloorSmoothing = 1.0 / 32.0;
constexpr double OnsetFloorRise = 8.0;
constexpr double OnsetFloorFall = 1.0 / 8.0;
// Below this energy a window holds nothing but rounding (about -200 dBFS).
constexpr double OnsetSilentEnergy = 1e-20;
// A frame has visibly ended when, for EndQuietSlots slots, no window of the
// detector holds either tone over EndQuietRatio times the noise floor
// (within a frame one of the tones is always sent). Noise alone stays under
// twice its mean energy in a window 86 % of the time, so an end in noise is
// seen a slot or two later; it only lets acquisition start before its
// window is full, never decides anything on its own.
constexpr uint32_t EndQuietSlots = 2;
constexpr double EndQuietRatio = 2.0;
// Only the end of a stretch of signal as long as a shortest frame counts
// (less EndSlack slots, for the edges of the detector's window and a fast
// clock): a stretch is broken by EndGapHops quiet hops in a row (a gap of
// some 30 ms: the detector's 20 ms window and 10 ms more), as speech is
// between its syllables, and never within a frame. Each end counted costs a
// trial acquisition.
constexpr uint32_t EndGapHops = 4;
constexpr uint32_t EndSlack = 2;

// ---- Acquisition ------------------------------------------------------

// The acquisition window, in slots: the onset delay, a short frame, margin.
constexpr uint32_t AcquisitionSlots = 56;
// Working samples before the onset at which the window starts: nine slots,
// more than the onset's delay of OnsetRiseHops hops (3.5 slots) and the
// start byte's six 0 slots that raise it.
constexpr uint32_t AcquisitionLead = 1440;
// The clock ratios searched (the sender's bit rate over 50 baud): 2.5 %
// either way, beyond the 2 % that sound cards and senders keep. The
// tracker's period stays within the same range.
constexpr double SlowestRate = 0.975;
constexpr double FastestRate = 1.025;
// The clock search: block sums of this many working samples, CoarseSteps
// steps over the range (0.0005 each), then FineSteps steps of FineStep
// either side of the coarse peak, then a parabola.
constexpr uint32_t LineBlock = 64;
constexpr uint32_t CoarseSteps = 100;
constexpr double FineStep = 0.0001;
constexpr uint32_t FineSteps = 5;
// A speed that wobbles within the window (by 0.5 % at 1 Hz: the 1-bit
// tone's frequency swings by 6 Hz at 1 Hz) spreads the lines over the
// speeds it passes, loudest near their edges, where the peak then lies.
// The centre of the coarse grid's energy over SpreadShare of the peak's is
// the mean speed; where it lies more than SpreadApart off the peak, the
// frame is also acquired on it and the start that decides more clearly
// kept. A steady clock's line has its side lobes under 15 % of its peak.
constexpr double SpreadShare = 0.25;
constexpr double SpreadApart = 0.001;
// Both tones shifted by the same frequency, the bit clock not (a single-
// sideband radio tuned off): the shifts searched, in Hz either way, beyond
// the 30 Hz that such a radio is tuned off by. Each tone's line is looked
// for on its own, in the spectrum of block sums of ShiftBlock working
// samples (250 Hz a block: the searched band of either tone, 62 Hz either
// way at the fastest clock and the largest shift, lies within it and loses
// under 1 dB within a block), zero-padded to ShiftSpectrum points (a bin of
// 0.24 Hz, a quarter of a line's width over the window); the pair of lines
// 600 r + s and 1200 r + s whose energies add most gives the clock ratio r
// and the shift s, each line then refined on FineShiftSteps steps of
// FineShiftStep Hz either side and a parabola. Up to LeastToneShift the
// tones are taken to be on the bit clock, as before (the tracker's
// references follow a shift of 0.2 Hz through a frame unaided); beyond it
// the frame is acquired both ways and the start that decides more clearly
// kept: at -9 dB SNR the shift found for tones on the clock spreads by
// 0.1 Hz (one acquisition in ten strays past 0.15 Hz), and a line found on
// its own in noise, or of a tone seldom sent, may be noise's.
constexpr double LargestToneShift = 32.0;
constexpr uint32_t ShiftBlock = 32;
constexpr uint32_t ShiftSpectrum = 1024;
constexpr double FineShiftStep = 0.04;
constexpr uint32_t FineShiftSteps = 4;
constexpr double LeastToneShift = 0.25;
// A shift counts only where the window's halves, each on its own, tell
// shifts within HalvesShiftApart Hz of each other (lines searched
// HalfShiftSteps steps of HalfShiftStep Hz either side of the whole
// window's, then a parabola: a speed that turns moves each half's lines by
// up to 3 Hz from the window's). At 30 dB SNR, tones 1 to 30 Hz off give
// halves within 0.02 Hz of each other; a speed wobbling by 0.3 or 0.5 %
// at 0.3 Hz gives a shift of -0.4 or -1.0 Hz over the window, its halves
// 0.35 and 0.55 Hz apart.
constexpr double HalfShiftStep = 0.25;
constexpr uint32_t HalfShiftSteps = 16;
constexpr double HalvesShiftApart = 0.2;
// A tone's line found on its own counts when its energy is this factor
// (12 dB) over the mean of the band searched: the loudest of its 400 bins
// in noise passes 7 times the mean about one time in three, 16 times
// once in 20 (a line of a frame stands 20 dB over its band at -8 dB SNR,
// where one tone is sent about half the time; a text of spaces sends its
// 1-bit tone one slot in eight, a line 12 dB lower).
constexpr double LineOverBand = 16.0;
// The slot phase search, in working samples: a coarse grid, then a fine one
// around its peak, then a parabola.
constexpr double CoarseTimingStep = 4.0;
constexpr double TimingStep = 0.5;
// Running sums re-seed their rotator every this many samples, so that the
// product of rotations never drifts.
constexpr uint32_t ReseedInterval = 512;
// The window's impulses: samples over ImpulseOverRms times the root mean
// square of its loudest slot but for the ImpulseSlots loudest, where
// impulses lie (a tone's peak is 1.4 times its root mean square, white
// noise passes 8 deviations once in 10^15 samples).
constexpr double ImpulseOverRms = 8.0;
constexpr uint32_t ImpulseSlots = 3;
// A slot carries signal when its two tones' energy is this factor over the
// onset detector's noise floor (6 dB).
constexpr double PresenceRatio = 4.0;
// The start byte's 1 counts when its 1-bit tone is this factor (9 dB) over
// the loudest 1-bit tone in the six 0 slots before it, even where a room's
// ringing of the 0-bit tone still wins the slot.
constexpr double MarkRise = 8.0;
// The start byte is looked for in the window's first this many slots.
constexpr uint32_t LatestStartSlot = 20;
// The shortest frame in slots: 0x02, one byte, 0x03.
constexpr uint32_t ShortestFrameSlots = 24;
// Slots whose decisions choose where the slots start: the first three bytes.
constexpr uint32_t ReferenceSlots = 24;
// Starts tried around the timing peak, in working samples: echoes move the
// peak later than the slots begin (half a slot early to 0.15 slot late),
// in steps of ShiftStep, then the neighbours at half the step.
constexpr double EarliestShift = -80.0;
constexpr double LatestShift = 24.0;
constexpr double ShiftStep = 16.0;
// The first bytes' slots are also followed, as the tracker follows them:
// a speed that turns within the window (a wobble of 0.3 % at 0.3 Hz moves
// the slots by 12 samples off any one grid over the window, turning the
// 1-bit tone's phase by 11 radians) leaves the references of one grid
// averaged over a turning phase and a noise of the tones' own leakage, so
// that the first bytes decide weakly. The timing loop's three poles lie at
// 1 - FollowPole (a wobble of 0.5 % at 2 Hz followed within 0.6 sample).
// The followed start is kept where its first bytes decide more clearly and
// its weaker reference stands FollowOverNoise (20 dB) over the noise it
// leaves: at the sensitivity limit (-6 dB SNR on the band) a tone's
// correlation stands 13 dB over its noise, and there the grid decides, as
// before.
// Every start tried is followed too where the best of them on the grid
// decides its first bytes with a mean margin under FollowedUnder, or
// following that one decides them FollowGain more clearly (a steady
// clock's followed slots decide as its grid's, within 0.005 at 30 dB);
// else the grid's starts alone are tried, as before (a wobble of 0.2 % at
// 0.3 Hz decides at 0.76 on the grid). The following stops at the start
// byte's end where the noise stands too near its references already.
constexpr double FollowPole = 0.4;
constexpr double FollowOverNoise = 100.0;
constexpr double FollowGain = 0.02;
constexpr double FollowedUnder = 0.9;

// Where the slots start is chosen at the tones' level followed over the
// first bytes (as the tracker follows it: LevelGain, LevelDeadband), and
// the references taken at the start byte's level, only where the start
// byte's sent tone stands this factor (20 dB) over the other in its slots,
// about 1 dB SNR on the 0-4 kHz band (a slot's correlation stands 80 times
// the band's SNR over its noise): a fade moves the level by 15 dB within
// the window, while near the sensitivity limit (-6 dB: a factor of 20) the
// start byte's single 1 slot makes too rough a reference to follow a level
// by, and the slots are taken at the references' own level, as before.
constexpr double LevelFollowedOverNoise = 100.0;

// A start byte cut short by the stream's beginning: each of its slots in
// the stream must carry its tone StartSlotClearness (6 dB) over the other,
// at StartSlotLevel (-6 dB) of the frame's level or more. The part of a slot
// in front of the first whole one is checked when it holds at least
// PartSlotSamples working samples.
constexpr double StartSlotClearness = 4.0;
constexpr double StartSlotLevel = 0.25;
constexpr double PartSlotSamples = 16.0;

// ---- Slot tracker -----------------------------------------------------

// The timing loop: a share of each slot's timing error corrects the next
// slot's start, and its square over four the period (critically damped).
// At 0.12 it follows a speed wobbling by 0.1 % at 0.5 Hz (at 0.08 that gave
// a wrong text); an error over WideTimingError samples (a mark's phase turns
// by 1.4 rad) is followed at WideTimingFactor times the gain. Neither moved
// the sensitivity curve by more than 2 frames in 200.
constexpr double TimingGain = 0.12;
constexpr double WideTimingError = 1.5;
constexpr double WideTimingFactor = 2.0;
// Where the slots stand far over the noise, the timing error is measured to
// a small share of a sample, and the loop follows a speed that changes
// faster: its gain rises from TimingGain, where the sent tone's energy over
// the other's (followed in its logarithm over about SlotRatioSlots slots)
// is QuietLoopRatio, to FastTimingGain at FastLoopRatio, evenly in the
// logarithm (0.5 % wobbling at 5 Hz, 0.2 % at 1 Hz, a walk of 0.5 % a
// second). Further over the noise, from FastLoopRatio to RateLoopRatio, its
// poles move on to a third-order loop (three poles at 1 - RateTimingPole,
// the third following the period's rate of change: 0.5 % wobbling at 1 to
// 3 Hz changes the period by up to 0.3 samples a slot each slot), whose
// period and the period's rate move for one slot's error as for 1.5
// samples at most (a codec's glitch); a large error's poles lie at
// MostTimingPole at most, and the period's rate of change stays within
// MostPeriodRate samples a slot each slot; short of RateLoopRatio the rate
// fades by the unshared part of the loop's pole each slot (held on, it
// ramped the period unfollowed and ratcheted up: 0.5 % at 2 Hz lost 1
// phase of 8 at 30 dB, the speed bench 97 of 104 there, now 102). A tone's correlation stands 80
// times the band's SNR over its noise, and the logarithm's mean over the
// other tone's noise lifts it by 1.78: QuietLoopRatio is about 8.5 dB SNR
// on the 0-4 kHz band, FastLoopRatio 18.5 dB and RateLoopRatio 28.5 dB,
// where at -6 dB the ratio is about 40. At the sensitivity limit, in
// alternation at other rates (under 5 dB), in small rooms (the other
// tone's slots ring) and through low-rate codecs the loop is as it was:
// poles that were fast from 5 dB held 81 of the speed bench's 104 cases
// at 10 dB, but lost three of the Opus fixtures' frames, and fast from 7
// dB (and blind to a codec's glitches) half the small rooms' (24 of 48,
// from 40), whose resynthesised phases and echoes they followed. A frame begins at QuietLoopRatio; a slot with next to nothing
// in the other tone (a clean one in digital silence) counts as
// MostSlotRatio (a slot with next to nothing in the sent one, its inverse).
constexpr double FastTimingGain = 0.5;
constexpr double QuietLoopRatio = 1.0e3;
constexpr double FastLoopRatio = 1.0e4;
constexpr double RateLoopRatio = 1.0e5;
constexpr double RateTimingPole = 0.3;
constexpr double MostTimingPole = 0.5;
constexpr double MostPeriodRate = 0.5;
constexpr double MostSlotRatio = 1.0e6;
constexpr double SlotRatioSlots = 8.0;
// The tones' references and the noise follow the channel over about 48 and
// 32 slots.
constexpr double ReferenceGain = 1.0 / 48.0;
constexpr double NoiseGain = 1.0 / 32.0;
// The tones' level over the references follows each slot's own (the sent
// tone's amplitude, the noise's share taken out, over its reference's) by
// LevelGain a slot, within 3 slots of a step: an automatic gain control
// drops by 20 dB and more in 20 to 50 ms and recovers in 0.1 to 0.3 s, a
// fade moves by 15 dB in a quarter second. Near the sensitivity limit one slot's measure wanders by
// a fifth, the level by a tenth. A slot's own measure counts between
// LowestLevel (-40 dB) and HighestLevel (+12 dB), and only where its louder
// tone stands PresenceOverNoise over the noise.
constexpr double LevelGain = 1.0 / 4.0;
// The level followed counts once it is this factor (3 dB) off the
// references' own: near the sensitivity limit it wanders by a tenth.
constexpr double LevelDeadband = 1.41;
// A slot whose louder tone stands this factor (9.5 dB) off the level it is
// decided at is also decided with the level left free, which wins where
// the tones' energies side with it. Only so far off: in a room, echoes
// and notches set the references' balance, which the fixed level weighs
// and the free one does not (at 6 dB, one room in 48 more loses its frame).
constexpr double LevelOff = 3.0;
// References whose energies differ by more than this factor (3 dB: a voice
// path's noise suppressor holds the 1-bit tone 10 to 20 dB under the
// 0-bit one; near the sensitivity limit the references, measured over
// three bytes, differ by a fraction of that) are unbalanced: a slot of
// the stronger tone under (1 - weaker / stronger) of the level, its tones'
// energies UnbalancedApart (10 dB) apart, is decided at its own level. A
// noise suppressor leaves next to nothing of the other tone; in 48 small
// rooms, whose notches unbalance the references too and whose echoes ring
// the other tone through such a slot, 3 more frames were lost without
// that condition, none with it at 6 to 13 dB (and through webrtc's
// suppressor, at 13 dB a message's last slot, which it cuts short, went
// to the free level's overrule and its confidence under 0.85).
constexpr double UnbalancedReferences = 0.5;
constexpr double UnbalancedApart = 10.0;
// The tones' energies over their noise overrule the likelihood ratio where
// they differ by more than this (13 dB; noise alone passes it once in
// 20,000 slots) and their energies over their references' side with them:
// a speed that wobbles turns the tones' phase away from the references'.
constexpr double EnergiesOverrule = 20.0;
// A bit decided against the likelihood ratio (above, or with the level
// left free) is right about 7 times in 8: through low-rate codecs the
// tones' sizes chose right in 53 of 60 slots that disagreed with the
// ratio. Its probability is taken from this LLR at most (0.88 at
// LikelihoodShare), never from its full evidence.
constexpr double OverruledLlr = 3.6;
constexpr double LowestLevel = 0.01;
constexpr double HighestLevel = 4.0;
// A slot carries signal when its louder tone is this factor (5 dB) over the
// noise and PresenceOverReference (-10 dB) of the weaker reference at the
// level followed, or PresenceByReference (-3 dB) of it whatever the noise; between frames,
// PresenceBetween (-20 dB): the next sender's level is not this frame's.
constexpr double PresenceOverNoise = 3.0;
constexpr double PresenceOverReference = 0.1;
constexpr double PresenceByReference = 0.5;
constexpr double PresenceBetween = 0.01;
// The signal is lost when this many of the last 8 slots carried none.
constexpr uint32_t LostAbsent = 6;
// After a frame, a byte with at most this many absent slots is reason to
// acquire another frame (a sender of another clock may not decode as 0x02).
constexpr uint32_t NextFrameAbsent = 2;
// The share of a bit's measured log-likelihood ratio that its probability of
// being right is taken from. The ratio comes from references and a noise
// level that are themselves measured; taken in full, a frame's confidence
// is calibrated on average, but near the limit 1 in 25 frames reported at
// 0.9 or more carries one confidently wrong bit. At 0.55 the weakest
// decisions weigh enough that no fewer than 99 in 100 of those are right.
constexpr double LikelihoodShare = 0.55;
// An impulse: a sample louder than ImpulseOverTone times the tones'
// amplitude plus ImpulseOverNoise times the noise's deviation counts as
// silence (a tone never passes its amplitude; echoes add up to twice it at
// most, and white noise passes 6 deviations once in 500 million samples).
// A slot's evidence is lowered by ImpulseWeight times the share of its
// samples blanked.
constexpr double ImpulseOverTone = 4.0;
constexpr double ImpulseOverNoise = 6.0;
constexpr double ImpulseWeight = 4.0;
// A slot more than this share of which passes the limit holds a louder
// signal, not an impulse: it is measured whole.
constexpr double MostBlanked = 0.5;

// Gaps: a player or a link that underruns inserts silence (or the room's
// noise) inside a frame, at any sample, without losing a bit. A gap begins
// where GapRun samples (4 ms) in a row of one slot (that began in it, but
// for its last GapEdge samples, or GapEdge before it: a slot's end is known
// to a sample or two, and a frame's end is no gap) stay under GapDeviations (4) times
// the noise's deviation and GapFloor (-34 dB) of the weaker tone's
// amplitude at the level followed; a tone passes either within a sample of
// its zero crossings only. Only where the noise's limit is under GapMostShare
// (0.3) of that amplitude (an SNR of 17 dB or more) is a gap looked for. It
// ends at the first sample over the limit of which GapConfirm of the next
// GapLookahead are over it too; the slots after it are then taken that much
// later where the GapSlots slots after the cut one decide more clearly so
// than where they lay (else the gap replaced sound, and nothing moves),
// within GapSearch samples either way as the next two lie furthest along
// their references. A gap longer than LongestGap working
// samples (300 ms) is the signal lost. A level that drops (a gain
// control's attack) may pass under the limit too, but keeps its tones: the
// run's samples must hold under GapToneShare of their energy in the tones
// (noise holds 4 / GapRun). A frame across a gap could as well
// have lost the sound the gap replaced: each gap bridged counts GapLikelihood
// in the frame's confidence.
constexpr uint32_t GapRun = 32;
constexpr uint32_t GapEdge = 8;
constexpr double GapToneShare = 0.5;
constexpr double GapDeviations = 4.0;
constexpr double GapFloor = 0.02;
constexpr double GapMostShare = 0.3;
constexpr uint32_t GapLookahead = 20;
constexpr uint32_t GapConfirm = 8;
constexpr int GapSearch = 3;
constexpr uint32_t GapSlots = 8;
constexpr uint64_t LongestGap = 2400;
constexpr double GapLikelihood = 0.8;
constexpr double WholeGapSamples = 8.0;
constexpr double WholeGapLikelihood = 0.3;

// A slot whose tones' sizes (each over its reference) choose the other bit
// than the coherent decision counts as even odds when its references stand
// over the noise by more than this (the LLR of a noiseless slot: 48 is
// about -5 dB SNR on the 0-4 kHz band). In white noise the sizes disagree
// only in weak slots: in 40 frames of 34 bytes, 96 slots at -10 dB, 30 at
// -9, 14 at -8, 1 at -6 (its references at 37) and none at -4; through
// Opus, Speex and AMR-NB at their lowest rates, 53 of 60 slots that
// disagree over this level were decided wrong, their references at 50 to
// 2000.
constexpr double SizesDisagreeLimit = 48.0;

// The frame's least sure bits kept for the second pass: its end byte's
// may be among them, which the pass leaves alone.
constexpr uint32_t WeakBitsKept = 10;

// Passes of each slot's straight-line removal (DC and slow swells): the
// second takes out what the first took of the tones.
constexpr int LinePasses = 2;

// A slot is quiet when its other tone (the one not decided for) holds less
// than QuietShare of that tone's noise energy as the tracker holds it. In
// noise the energy is exponentially distributed about its mean: 1 slot in
// 20 is quiet. See MostQuietShare.
constexpr double QuietShare = 0.05;

// ---- Channel ----------------------------------------------------------

// Working samples of grace before the next frame's start byte, after a
// frame: where its first slot really lies is known to a few samples.
constexpr double NextFrameGrace = 12.0;

// ---- Frame assessment -------------------------------------------------

// The text's share of the confidence: invalid UTF-8 and control characters.
constexpr double InvalidLikelihood = 0.3;
constexpr double ControlLikelihood = 0.3;
constexpr double SpacesLikelihood = 1.0;
// A frame is reported when its confidence is over LowestConfidence (over
// SurestSpaces for spaces alone: noise and a steady 0-bit tone with a stray
// 1 decode to runs of 0x20), its SNR on the 0-4 kHz band at least
// LowestSnrDb (5 dB per bit) and its mean decision margin at least
// LowestMeanMargin (noise, speech and music leave margins near zero).
constexpr double LowestConfidence = 0.1;
constexpr double SurestSpaces = 0.9;
constexpr double LowestSnrDb = -14.0;
constexpr double LowestMeanMargin = 0.4;
// Tones alternating at another symbol rate than the format's put the other
// tone into the slots that a symbol boundary crosses and none into the
// rest, where a frame in noise has 1 slot in 20 quiet (QuietShare). Those
// alternations decode to frames of -10 to +4.5 dB: below 3 dB
// (StraddleNoisySnrDb) over MostQuietShare of their slots are quiet (3
// bytes of noise have more than 0.3 quiet once in 10^5), and the few above
// it are one or two bytes with a single slot crossed, all others quiet.
// Above 3 dB, distortion rather than noise may set the other tone's energy,
// falling on the slots around a transition and sparing the rest: a clean
// frame through GSM 06.10 has 44 % of its slots quiet at 4 dB, through
// Opus at its lowest bit rate 26 % at 6 dB. So up to StraddleCheckSnrDb a
// frame is refused only over MostQuietShareClear; above it, where no
// alternation gave a frame, distortion alone sets what is quiet.
constexpr double MostQuietShare = 0.3;
constexpr double StraddleNoisySnrDb = 3.0;
// At 100 baud two symbols share each slot, and a slot grid a quarter symbol
// off leaves a quarter of the slots quiet: below 3 dB a frame is also
// refused over SomeQuietShare quiet with a mean margin under StraddleMargin
// (the straddled slots decide weakly). Of 2500 one-byte frames in noise at
// -8 and -10 dB, 1 in 200 had a fifth of its slots quiet, none a mean
// margin under 0.72, none both.
constexpr double SomeQuietShare = 0.2;
constexpr double StraddleMargin = 0.72;
constexpr double MostQuietShareClear = 0.6;
constexpr double StraddleCheckSnrDb = 10.0;
// The SNR reported for a frame with no measurable noise; no SNR goes past it.
constexpr double HighestSnrDb = 99.0;

// ---- Second pass ------------------------------------------------------

// A frame whose text is not valid UTF-8 or holds control characters has its
// SecondPassBits least sure payload bits flipped in every combination (64
// candidates); the most likely candidate whose text passes is kept. Only
// bits less sure than SecondPassLlr count (a bit right with probability
// 0.9 or less, at LikelihoodShare): a clear frame in a sender's code page
// keeps its bytes, and a flip outside the search is taken to be as likely
// as one of a bit at SecondPassLlr.
constexpr uint32_t SecondPassBits = 6;
constexpr double SecondPassLlr = 4.0;

// ---- Merging channels -------------------------------------------------

// Copies of one message in several channels may differ in one bit, and one
// more for every CopyBytesPerFlip bytes, when they start within
// CopyStartSamples working samples (5 ms: a few metres of sound).
constexpr uint32_t CopyBytesPerFlip = 8;
constexpr double CopyStartSamples = 40.0;

}  // namespace receiver
}  // namespace quorvel

#endif
