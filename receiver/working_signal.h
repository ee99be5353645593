// The receiver's working signal: every channel is brought to 8000 Hz, the
// format's own rate, and held in a ring of float samples addressed by their
// absolute index in the working stream.
#ifndef QUORVEL_RECEIVER_WORKING_SIGNAL_H
#define QUORVEL_RECEIVER_WORKING_SIGNAL_H

#include <cstdint>

#include "modem/signal_format.h"
#include "receiver/receiver.h"
#include "receiver/tuning.h"

namespace quorvel {
namespace receiver {

// The format's own numbers, from the modem's definitions.
constexpr uint32_t WorkingRateHz = SampleRate;
constexpr double WorkingRate = static_cast<double>(SampleRate);
constexpr double NominalPeriod = static_cast<double>(SamplesPerBit);  // samples of one slot at the nominal clock
// Whole cycles of each tone in one slot, at any clock.
constexpr double SpaceCycles = SpaceFrequency * NominalPeriod / WorkingRate;
constexpr double MarkCycles = MarkFrequency * NominalPeriod / WorkingRate;
static_assert(SpaceCycles == 12.0 && MarkCycles == 24.0, "both tones fit whole cycles in a slot");
constexpr double Pi = FullTurn / 2.0;
constexpr double TwoPi = FullTurn;

// The longest frame: FrameStart, the longest payload, FrameEnd.
constexpr uint32_t LongestFrameBytes = QuorvelReceiverLongestPayload + 2;
constexpr uint32_t LongestFrameBits = 8 * LongestFrameBytes;

static_assert((RingSamples & (RingSamples - 1)) == 0, "the ring is addressed by masking");

// A sample as the receiver takes it: silence for NaN and for an infinite
// sample (no level a sound can have: a broken sample, whose run, taken at
// any finite level, would ring through the DC block for slots), and no
// louder than LoudestSample times full scale.
inline float TamedSample(float x) {
    if (x - x != 0.0f) return 0.0f;  // NaN or infinite
    if (x < -LoudestSample) return -LoudestSample;
    return x > LoudestSample ? LoudestSample : x;
}

struct Complex {
    double re;
    double im;
};

inline Complex Add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex Subtract(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex Scale(Complex a, double s) { return {a.re * s, a.im * s}; }
inline Complex Multiply(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
// a times the conjugate of b.
inline Complex MultiplyConjugate(Complex a, Complex b) { return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im}; }
inline double Norm(Complex a) { return a.re * a.re + a.im * a.im; }

// The working samples of one channel. `end` is the absolute index one past
// the newest sample; samples older than end - RingSamples are gone.
struct SampleRing {
    float* values;
    uint64_t end;
};

inline float RingAt(const SampleRing& ring, uint64_t index) { return ring.values[index & (RingSamples - 1)]; }
inline uint64_t RingOldest(const SampleRing& ring) { return ring.end > RingSamples ? ring.end - RingSamples : 0; }

}  // namespace receiver
}  // namespace quorvel

#endif
