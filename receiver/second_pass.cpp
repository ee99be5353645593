#include "receiver/second_pass.h"

#include <cmath>

#include "receiver/frame_assessment.h"
#include "receiver/portable_math.h"
#include "receiver/tuning.h"

namespace quorvel {
namespace receiver {
namespace {

struct Flippable {
    uint32_t byte;  // in the payload
    uint8_t mask;
    double odds;     // P(wrong) / P(right) of the bit as decided
    double logRight; // log P(right)
};

// The payload's least sure bits, least sure first, at most SecondPassBits.
uint32_t FlippableBits(uint32_t length, const WeakBit* weak, uint32_t weakCount, Flippable* out) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < weakCount && count < SecondPassBits; ++i) {
        if (weak[i].llr >= SecondPassLlr) break;
        if (weak[i].index < 8) continue;
        const uint32_t byte = weak[i].index / 8 - 1;
        if (byte >= length) continue;  // the end byte's
        const double s = LikelihoodShare * weak[i].llr;
        out[count++] = Flippable{byte, static_cast<uint8_t>(0x80u >> (weak[i].index % 8)), Exp(-s),
                                 -Log1p(Exp(-s))};
    }
    return count;
}

void Apply(uint8_t* payload, const Flippable* bits, uint32_t count, uint32_t combination) {
    for (uint32_t i = 0; i < count; ++i) {
        if (combination & (1u << i)) payload[bits[i].byte] ^= bits[i].mask;
    }
}

// The odds of a candidate against the frame as decided.
double Odds(const Flippable* bits, uint32_t count, uint32_t combination) {
    double odds = 1.0;
    for (uint32_t i = 0; i < count; ++i) {
        if (combination & (1u << i)) odds = odds * bits[i].odds;
    }
    return odds;
}

}  // namespace

// The frame as decided is known wrong, so the candidates that pass share
// its likelihood between them, beside what a flip outside the search could
// give (taken as one more candidate, at the least sure bit not searched).
// The chosen one's flipped bits count as right, each a likelihood of its
// own no longer, and its share of the odds is its likelihood.
SecondPassResult SecondPass(uint8_t* payload, uint32_t length, const WeakBit* weak, uint32_t weakCount) {
    SecondPassResult result{0, 0.0};
    if (TextLikelihood(payload, length) >= 1.0) return result;
    Flippable bits[SecondPassBits];
    const uint32_t count = FlippableBits(length, weak, weakCount, bits);
    uint32_t best = 0;
    double bestOdds = 0.0, passing = Exp(-LikelihoodShare * SecondPassLlr);
    for (uint32_t combination = 1; combination < (1u << count); ++combination) {
        const double odds = Odds(bits, count, combination);
        Apply(payload, bits, count, combination);
        if (TextLikelihood(payload, length) >= 1.0) {
            passing = passing + odds;
            if (odds > bestOdds) {
                best = combination;
                bestOdds = odds;
            }
        }
        Apply(payload, bits, count, combination);
    }
    if (best == 0) return result;
    Apply(payload, bits, count, best);
    result.logLikelihood = Log(bestOdds / passing);
    for (uint32_t i = 0; i < count; ++i) {
        if ((best >> i) & 1u) {
            result.flips = result.flips + 1;
            result.logLikelihood = result.logLikelihood - bits[i].logRight;
        }
    }
    return result;
}

}  // namespace receiver
}  // namespace quorvel
