#include "receiver/tone_correlation.h"

#include <cmath>

namespace quorvel {
namespace receiver {

SlotTones CorrelateSlot(const SampleRing& ring, double start, double period) {
    const double first = std::ceil(start);
    const double last = std::ceil(start + period);  // one past
    const uint64_t begin = static_cast<uint64_t>(first);
    const uint64_t end = static_cast<uint64_t>(last);

    const double spaceStep = TwoPi * SpaceCycles / period;
    const double markStep = TwoPi * MarkCycles / period;
    const double offset = first - start;
    // Rotators exp(-j w (n - start)), advanced by exp(-j w) each sample.
    Complex space = {std::cos(spaceStep * offset), -std::sin(spaceStep * offset)};
    Complex mark = {std::cos(markStep * offset), -std::sin(markStep * offset)};
    const Complex spaceTurn = {std::cos(spaceStep), -std::sin(spaceStep)};
    const Complex markTurn = {std::cos(markStep), -std::sin(markStep)};

    SlotTones tones = {{0.0, 0.0}, {0.0, 0.0}};
    for (uint64_t n = begin; n < end; ++n) {
        const double x = static_cast<double>(RingAt(ring, n));
        tones.space.re = tones.space.re + x * space.re;
        tones.space.im = tones.space.im + x * space.im;
        tones.mark.re = tones.mark.re + x * mark.re;
        tones.mark.im = tones.mark.im + x * mark.im;
        space = Multiply(space, spaceTurn);
        mark = Multiply(mark, markTurn);
    }
    return tones;
}

}  // namespace receiver
}  // namespace quorvel
