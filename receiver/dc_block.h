// The DC block: a first-order high pass with its pole at DcPole over a
// channel's working samples. It skips an impulse far over the mean
// magnitude of its recent output, which would ring through its state for
// slots, and takes a step out of digital silence as the level held.
//
// It runs over groups of LevelGroup (4) samples at fixed working indices
// (a multiple of 4 on), wherever a push of samples ends:
// - the level (the recent mean magnitude) is held over a group, and so is
//   the impulse's limit, ImpulseOverLevel times it (none under
//   QuietestLevel); at the group's end the level takes one step towards the
//   group's mean heard magnitude: with h the sum (h0 + h1) + (h2 + h3), the
//   larger of level GroupRiseKeep + h GroupRiseShare and level
//   GroupFallKeep + h GroupFallShare (tuning.h);
// - the filter in block form: with d[j] = x[j] - x[j-1] (x[-1] the input
//   held), y[j] = (((d[j] + p d[j-1]) + p^2 d[j-2]) + p^3 d[j-3]) +
//   p^(j+1) y[-1], p = DcPole and its powers each rounded once to float
//   (terms before the group's start taken as zero, products by them too),
//   so that from group to group its chain is one product and one sum;
// - from the first sample of a group that is an impulse (|y| over the
//   limit) or that opens or closes a step out of digital silence, the
//   group's samples go through the rule sample by sample,
//   y = (x - input) + DcPole output, an impulse left out of the state and
//   heard at the limit; a step takes the level, and the group's
//   magnitudes heard so far, back to zero.
// A sample's output thus depends on its group's start and its own and
// earlier samples alone: a group split between pushes comes out with the
// same bits (the block keeps the group's first samples until it is
// complete). Only sums and products in a fixed order: the same bits on
// every processor, with or without vector lanes.
#ifndef QUORVEL_RECEIVER_DC_BLOCK_H
#define QUORVEL_RECEIVER_DC_BLOCK_H

#include <cstdint>

#include "receiver/tuning.h"
#include "receiver/working_signal.h"

namespace quorvel {
namespace receiver {

// The state at the start of the current group, and its samples so far.
struct DcBlock {
    float input;     // the last input taken into the state
    float output;    // the last output taken into the state
    float level;     // the mean magnitude of the recent output
    float stepFrom;  // the first sample out of digital silence, until the next tells whether it stepped
    float group[LevelGroup - 1];  // the group's inputs so far (working index % LevelGroup of them)
};

// Channels that one run takes.
constexpr uint32_t DcLanes = 4;

// One channel's part in a run: its block, its working samples (filtered in
// place) and the ring that takes them too.
struct DcChannel {
    DcBlock* block;
    float* samples;
    SampleRing* ring;
};

// Samples [0, count) of each of `lanes` channels (1 to DcLanes), all from
// working index `at` on, through their DC blocks: into `samples` in place
// and into each ring from `at` on. A step found at sample i takes the
// sample before it back to zero: in the ring always, in `samples` when
// i > 0.
void RunDcBlocks(const DcChannel* channels, uint32_t lanes, uint32_t count, uint64_t at);

}  // namespace receiver
}  // namespace quorvel

#endif
