// The second pass over a frame whose text fails its checks: the format has
// no checksum, but a text that is not valid UTF-8, or holds control
// characters, shows that a bit was decided wrong. Near the noise limit that
// bit is most often one of the frame's least sure, so those are flipped in
// every combination (a Chase search), and the most likely candidate whose
// text passes every check is kept, its confidence lowered for each flip.
#ifndef QUORVEL_RECEIVER_SECOND_PASS_H
#define QUORVEL_RECEIVER_SECOND_PASS_H

#include <cstdint>

#include "receiver/slot_tracker.h"

namespace quorvel {
namespace receiver {

// The candidate chosen: how many bits it flipped (0: none passed, or the
// text passed as it was), and what to add to the frame's log likelihood of
// being intact for it (its share of the passing candidates' odds, its
// flipped bits no longer counted as decided).
struct SecondPassResult {
    uint32_t flips;
    double logLikelihood;
};

// Searches over the weakest of `weak` (the tracker's least sure bits, bit 0
// being the start byte's first) that lie in the payload `payload[0 ...
// length)`, which is the frame's bytes from its second on; flips the chosen
// candidate's bits in place.
SecondPassResult SecondPass(uint8_t* payload, uint32_t length, const WeakBit* weak, uint32_t weakCount);

}  // namespace receiver
}  // namespace quorvel

#endif
