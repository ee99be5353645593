// The DC block: a first-order high pass with its pole at DcPole over a
// channel's working samples. It skips an impulse far over the mean
// magnitude of its recent output, which would ring through its state for
// slots, and takes a step out of digital silence as the level held.
//
// Channels run side by side, each in a lane of its own: every lane does
// the arithmetic of its channel alone, in the same order, so that a
// channel's samples come out with the same bits however many run beside it
// and on every processor, with or without vector lanes. The same pass adds
// the filtered samples to their onset detectors' sums of the hop, whose
// chain of dependent steps then runs beside the filter's.
#ifndef QUORVEL_RECEIVER_DC_BLOCK_H
#define QUORVEL_RECEIVER_DC_BLOCK_H

#include <cstdint>

#include "receiver/onset_detector.h"
#include "receiver/working_signal.h"

namespace quorvel {
namespace receiver {

struct DcBlock {
    float input;     // the last input taken into the state
    float output;    // the last output taken into the state
    float level;     // the mean magnitude of the recent output
    float stepFrom;  // the first sample out of digital silence, until the next tells whether it stepped
};

// Channels that one run takes side by side.
constexpr uint32_t DcLanes = 4;

// One channel's part in a run: its block, its working samples (filtered in
// place), the ring that takes them too, and the onset detector whose hop
// sums take them (null: none).
struct DcChannel {
    DcBlock* block;
    float* samples;
    SampleRing* ring;
    OnsetDetector* onset;
};

// Samples [0, count) of each of `lanes` channels (1 to DcLanes), all from
// working index `at` on, through their DC blocks: into `samples` in place
// and into each ring from `at` on. A step found at sample i takes the
// sample before it back to zero: in the ring always, in `samples` when
// i > 0. Each onset detector's hop sums then hold the samples as they are
// in `samples` at the end, added as AddHopSums adds them (the samples lie
// in one hop of the detectors); the caller passes them on with
// PassOnsetSamples.
void RunDcBlocks(const DcChannel* channels, uint32_t lanes, uint32_t count, uint64_t at);

}  // namespace receiver
}  // namespace quorvel

#endif
