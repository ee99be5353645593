// Whether a tracked frame is reported, and how sure the receiver is of it.
//
// The format has no checksum, so the confidence is built from what it does
// have:
// - the bits: the probability that every decision was right, the product
//   over the frame's bits of 1 / (1 + exp(-0.55 |LLR|)): the ratios are
//   measured against measured references, and taken in full they let one
//   frame in 25 reported at 0.9 or more near the limit carry a confidently
//   wrong bit; so the weakest decisions weigh more, and of the frames
//   reported at 0.9 or more, 99 in 100 are right; a bit whose tones' sizes
//   choose the other bit, where the references stand clearly over the
//   noise, counts as even odds (a codec's resynthesised tone, at a phase of
//   its own, decided against the louder tone: see the slot tracker);
// - the text: valid UTF-8 without control characters is what a sender
//   sends; invalid UTF-8 (a sender's ANSI code page, or wrong bits) counts
//   0.3, control characters other than tab and line ends 0.3, and a payload
//   with nothing visible in it (control characters, or them and spaces) 0;
//   spaces alone are text a user may send, and count 1.
// A frame is reported only when its confidence is over 0.1 (over 0.9 for a
// frame of spaces alone: noise and a steady 0-bit tone with a stray 1
// decode to runs of 0x20, but never surely), its tones stand
// clearly above the noise (over 5 dB per bit, an SNR of -14 dB on a 0-4 kHz
// band) and its mean decision margin shows a signal of this format (noise,
// speech and music decided by this receiver leave margins near zero).
#ifndef QUORVEL_RECEIVER_FRAME_ASSESSMENT_H
#define QUORVEL_RECEIVER_FRAME_ASSESSMENT_H

#include <cstdint>

#include "receiver/slot_tracker.h"
#include "receiver/tuning.h"

namespace quorvel {
namespace receiver {


// The check that refused a frame, the first that failed in this order.
enum class FrameRefusal {
    None,           // reported
    Empty,          // no payload
    WeakTones,      // the SNR under LowestSnrDb
    CloseDecisions, // the mean decision margin under LowestMeanMargin
    Unsure,         // the confidence not over its lowest (SurestSpaces for spaces alone)
    OtherRate,      // too many quiet slots: tones alternating at another symbol rate
};

struct FrameAssessment {
    bool report;
    FrameRefusal refusal;
    double refusalFigure;  // what the refusing check measured: dB, a margin, a confidence, a share of slots
    double refusalLimit;   // and the limit it had to pass
    double quietShare;     // the share of slots whose other tone was quiet
    double snrDb;          // on a 0-4 kHz band
    double toneLevelDbfs;
    double rateRatio;
    double meanMargin;
    double minMargin;
    double confidence;
};

// 1 for valid UTF-8 text and for spaces alone, less for control characters
// or invalid UTF-8, 0 for nothing else visible.
double TextLikelihood(const uint8_t* bytes, uint32_t length);

// Assesses the payload `bytes` of a frame with the measures of its bits.
FrameAssessment AssessFrame(const uint8_t* payload, uint32_t length, const FrameMeasures& measures);

}  // namespace receiver
}  // namespace quorvel

#endif
