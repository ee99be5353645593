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
    // Rotators exp(-j w (n - start)) for the even and the odd samples, each
    // advanced by exp(-2j w): two short chains of multiplications, not one
    // long one.
    Complex space[2], mark[2];
    for (int k = 0; k < 2; ++k) {
        const double at = offset + static_cast<double>(k);
        space[k] = {std::cos(spaceStep * at), -std::sin(spaceStep * at)};
        mark[k] = {std::cos(markStep * at), -std::sin(markStep * at)};
    }
    const Complex spaceTurn = {std::cos(2.0 * spaceStep), -std::sin(2.0 * spaceStep)};
    const Complex markTurn = {std::cos(2.0 * markStep), -std::sin(2.0 * markStep)};

    Complex spaceSum[2] = {{0.0, 0.0}, {0.0, 0.0}}, markSum[2] = {{0.0, 0.0}, {0.0, 0.0}};
    uint64_t n = begin;
    for (; n + 1 < end; n += 2) {
        for (int k = 0; k < 2; ++k) {
            const double x = static_cast<double>(RingAt(ring, n + static_cast<uint64_t>(k)));
            spaceSum[k].re = spaceSum[k].re + x * space[k].re;
            spaceSum[k].im = spaceSum[k].im + x * space[k].im;
            markSum[k].re = markSum[k].re + x * mark[k].re;
            markSum[k].im = markSum[k].im + x * mark[k].im;
            space[k] = Multiply(space[k], spaceTurn);
            mark[k] = Multiply(mark[k], markTurn);
        }
    }
    if (n < end) {
        const double x = static_cast<double>(RingAt(ring, n));
        spaceSum[0].re = spaceSum[0].re + x * space[0].re;
        spaceSum[0].im = spaceSum[0].im + x * space[0].im;
        markSum[0].re = markSum[0].re + x * mark[0].re;
        markSum[0].im = markSum[0].im + x * mark[0].im;
    }
    SlotTones tones = {Add(spaceSum[0], spaceSum[1]), Add(markSum[0], markSum[1])};
    return tones;
}

}  // namespace receiver
}  // namespace quorvel
