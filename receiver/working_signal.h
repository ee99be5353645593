// The receiver's working signal: every channel is brought to 8000 Hz, the
// format's own rate, and held in a ring of float samples addressed by their
// absolute index in the working stream.
#ifndef QUORVEL_RECEIVER_WORKING_SIGNAL_H
#define QUORVEL_RECEIVER_WORKING_SIGNAL_H

#include <cstdint>

#include "modem/signal_format.h"

namespace quorvel {
namespace receiver {

constexpr double WorkingRate = 8000.0;
constexpr double NominalPeriod = 160.0;  // samples of one bit slot at the nominal clock
constexpr double SpaceCycles = 12.0;     // whole cycles of each tone in one slot, at any clock
constexpr double MarkCycles = 24.0;
constexpr double Pi = 3.141592653589793;
constexpr double TwoPi = 6.283185307179586;

// The clock differences searched for: the sender's bit rate over 50 baud.
constexpr double SlowestRate = 0.975;
constexpr double FastestRate = 1.025;

// The longest frame: 0x02, 1999 payload bytes, 0x03.
constexpr uint32_t LongestFrameBytes = 2001;
constexpr uint32_t LongestFrameBits = 8 * LongestFrameBytes;

// Working samples kept: enough for a frame's acquisition window and the
// onset delay in front of it (about 4 s).
constexpr uint32_t RingSamples = 32768;

// A sample as the receiver takes it: silence for NaN, and no louder than 64
// times full scale, so that no arithmetic downstream can overflow.
constexpr float LoudestSample = 64.0f;
inline float TamedSample(float x) {
    if (!(x >= -LoudestSample)) return x != x ? 0.0f : -LoudestSample;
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
