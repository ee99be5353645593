#include "receiver/portable_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quorvel {
namespace receiver {

namespace {

// pi / 2 in three parts: the first two of 33 significant bits, so that
// k times either is exact for |k| < 2^20, the third the rest to 53 bits.
constexpr double HalfPi1 = 0x1.921fb544p+0;
constexpr double HalfPi2 = 0x1.0b4611a6p-34;
constexpr double HalfPi3 = 0x1.3198a2e037073p-69;
constexpr double TwoOverPi = 0.6366197723675814;
// Adding and taking away 1.5 x 2^52 rounds a double below 2^51 to the
// nearest integer in the current (nearest) rounding mode.
constexpr double Rounder = 0x1.8p+52;
// Beyond this the reduction above loses bits: such an argument is first
// reduced by the double nearest 2 pi.
constexpr double ReduceLimit = 0x1p+30;
constexpr double TwoPiDouble = 6.283185307179586;

constexpr double Pi = 3.141592653589793;
constexpr double PiLow = 1.2246467991473532e-16;  // pi - Pi
constexpr double HalfPi = 1.5707963267948966;
constexpr double HalfPiLow = 6.123233995736766e-17;  // pi / 2 - HalfPi
constexpr double QuarterPi = 0.7853981633974483;
constexpr double ThreeQuarterPi = 2.356194490192345;
constexpr double AtanHalf = 0.4636476090008061;  // atan(1 / 2)

// ln 2 in two parts, the first of 32 bits: k times it is exact for every
// exponent a double has.
constexpr double Ln2High = 0x1.62e42ffp-1;
constexpr double Ln2Low = -4.2009150726810846e-11;
constexpr double InverseLn2 = 1.4426950408889634;
constexpr double Ln10 = 2.302585092994046;
constexpr double Sqrt2 = 1.4142135623730951;
constexpr double ExpHighest = 709.782712893384;  // above, exp overflows
constexpr double ExpLowest = -745.2;             // below, exp is under half the least subnormal

// 1 / n!, rounded to the nearest double.
constexpr double F2 = 0.5, F3 = 0.16666666666666666, F4 = 0.041666666666666664, F5 = 0.008333333333333333,
                 F6 = 0.001388888888888889, F7 = 0.0001984126984126984, F8 = 2.48015873015873e-05,
                 F9 = 2.7557319223985893e-06, F10 = 2.755731922398589e-07, F11 = 2.505210838544172e-08,
                 F12 = 2.08767569878681e-09, F13 = 1.6059043836821613e-10, F14 = 1.1470745597729725e-11,
                 F15 = 7.647163731819816e-13, F16 = 4.779477332387385e-14, F17 = 2.8114572543455206e-15;

double RoundToInteger(double x) { return (x + Rounder) - Rounder; }

uint64_t BitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double DoubleOf(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// 2^k for a normal result, -1022 <= k <= 1023.
double PowerOfTwo(int32_t k) { return DoubleOf(static_cast<uint64_t>(k + 1023) << 52); }

// sin r and cos r for |r| <= pi / 4 (a little beyond is fine): Taylor
// series to r^17 and r^16, whose first omitted terms are below 2^-60 there.
SineCosine Kernel(double r) {
    const double z = r * r;
    const double s = z * (-F3 + z * (F5 + z * (-F7 + z * (F9 + z * (-F11 + z * (F13 + z * (-F15 + z * F17)))))));
    const double c = z * z * (F4 + z * (-F6 + z * (F8 + z * (-F10 + z * (F12 + z * (-F14 + z * F16))))));
    return {r + r * s, 1.0 - (F2 * z - c)};
}

// x = k pi / 2 + r, |r| <= pi / 4; the quadrant is k mod 4.
SineCosine Quadrants(double x) {
    if (x == 0.0) return {x, 1.0};  // keeps the sign of zero
    if (!(std::fabs(x) <= ReduceLimit)) {
        if (!(std::fabs(x) <= std::numeric_limits<double>::max())) return {x - x, x - x};  // inf, NaN
        x = std::remainder(x, TwoPiDouble);
    }
    const double k = RoundToInteger(x * TwoOverPi);
    const double r = ((x - k * HalfPi1) - k * HalfPi2) - k * HalfPi3;
    const SineCosine t = Kernel(r);
    switch (static_cast<uint64_t>(static_cast<int64_t>(k)) & 3u) {
        case 0: return t;
        case 1: return {t.cos, -t.sin};
        case 2: return {-t.sin, -t.cos};
        default: return {-t.cos, t.sin};
    }
}

// atan u - u for |u| <= 1/4: Taylor series to u^25 (first omitted term
// below 2^-56 of u).
double AtanSeries(double u) {
    const double z = u * u;
    constexpr double A3 = -1.0 / 3.0, A5 = 1.0 / 5.0, A7 = -1.0 / 7.0, A9 = 1.0 / 9.0, A11 = -1.0 / 11.0,
                     A13 = 1.0 / 13.0, A15 = -1.0 / 15.0, A17 = 1.0 / 17.0, A19 = -1.0 / 19.0, A21 = 1.0 / 21.0,
                     A23 = -1.0 / 23.0, A25 = 1.0 / 25.0;
    return u * z *
           (A3 + z * (A5 + z * (A7 + z * (A9 + z * (A11 + z * (A13 + z * (A15 + z * (A17 + z * (A19 + z * (A21 + z * (A23 + z * A25)))))))))));
}

// atan t for 0 <= t <= 1: direct to 1/4, then about atan(1/2) and atan(1),
// atan t = atan c + atan((t - c) / (1 + t c)), each keeping |u| below 1/4.
double AtanUnit(double t) {
    if (t <= 0.25) return t + AtanSeries(t);
    if (t <= 0.75) {
        const double u = (t - 0.5) / (1.0 + 0.5 * t);
        return AtanHalf + (u + AtanSeries(u));
    }
    const double u = (t - 1.0) / (t + 1.0);
    return QuarterPi + (u + AtanSeries(u));
}

}  // namespace

SineCosine SinCos(double x) { return Quadrants(x); }
double Sin(double x) { return Quadrants(x).sin; }
double Cos(double x) { return Quadrants(x).cos; }

double Exp(double x) {
    if (x != x) return x;
    if (x > ExpHighest) return std::numeric_limits<double>::infinity();
    if (x < ExpLowest) return 0.0;
    // x = k ln 2 + r, |r| <= ln 2 / 2; exp r by its Taylor series to r^13
    // (first omitted term below 2^-57).
    const double k = RoundToInteger(x * InverseLn2);
    const double r = (x - k * Ln2High) - k * Ln2Low;
    const double p =
        r * r *
        (F2 + r * (F3 + r * (F4 + r * (F5 + r * (F6 + r * (F7 + r * (F8 + r * (F9 + r * (F10 + r * (F11 + r * (F12 + r * F13)))))))))));
    const double e = 1.0 + (r + p);
    const int32_t n = static_cast<int32_t>(k);
    if (n >= -1022 && n <= 1023) return e * PowerOfTwo(n);
    // Near overflow or into the subnormals: scale in two steps.
    const int32_t half = n / 2;
    return e * PowerOfTwo(half) * PowerOfTwo(n - half);
}

double Log(double x) {
    if (x != x) return x;
    if (x <= 0.0) return x == 0.0 ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::quiet_NaN();
    if (x > std::numeric_limits<double>::max()) return x;
    uint64_t bits = BitsOf(x);
    int32_t exponent = static_cast<int32_t>(bits >> 52) - 1023;
    if (exponent == -1023) {  // subnormal: scale into the normals first
        bits = BitsOf(x * 0x1p+54);
        exponent = static_cast<int32_t>(bits >> 52) - 1023 - 54;
    }
    // x = m 2^e with sqrt(1/2) <= m < sqrt(2); log m = 2 atanh s,
    // s = (m - 1) / (m + 1), |s| <= 0.172: 2 (s + s^3/3 + ... + s^23/23),
    // first omitted term below 2^-59 of s.
    double m = DoubleOf((bits & 0x000fffffffffffffu) | 0x3ff0000000000000u);
    if (m > Sqrt2) {
        m = 0.5 * m;
        exponent = exponent + 1;
    }
    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    constexpr double B3 = 1.0 / 3.0, B5 = 1.0 / 5.0, B7 = 1.0 / 7.0, B9 = 1.0 / 9.0, B11 = 1.0 / 11.0,
                     B13 = 1.0 / 13.0, B15 = 1.0 / 15.0, B17 = 1.0 / 17.0, B19 = 1.0 / 19.0, B21 = 1.0 / 21.0,
                     B23 = 1.0 / 23.0;
    const double series =
        z * (B3 + z * (B5 + z * (B7 + z * (B9 + z * (B11 + z * (B13 + z * (B15 + z * (B17 + z * (B19 + z * (B21 + z * B23))))))))));
    const double twice = 2.0 * s;
    const double e = static_cast<double>(exponent);
    return e * Ln2High + ((twice + twice * series) + e * Ln2Low);
}

double Log10(double x) { return Log(x) / Ln10; }

double Log1p(double x) {
    if (x != x || x > std::numeric_limits<double>::max()) return x;
    const double u = 1.0 + x;
    if (u == 1.0) return x;
    // The log of the rounded sum, corrected by how far the sum moved x.
    if (u <= 0.0) return Log(u);
    return Log(u) * (x / (u - 1.0));
}

double Atan2(double y, double x) {
    if (x != x || y != y) return x + y;
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (ay == 0.0) return std::signbit(x) ? (std::signbit(y) ? -Pi : Pi) : y;
    double a;
    if (ax > std::numeric_limits<double>::max() && ay > std::numeric_limits<double>::max()) {
        a = x < 0.0 ? ThreeQuarterPi : QuarterPi;
    } else if (ay <= ax) {
        const double t = AtanUnit(ay / ax);
        a = x < 0.0 ? (Pi - t) + PiLow : t;
    } else {
        const double t = AtanUnit(ax / ay);
        a = x < 0.0 ? (HalfPi + t) + HalfPiLow : (HalfPi - t) + HalfPiLow;
    }
    return std::signbit(y) ? -a : a;
}

}  // namespace receiver
}  // namespace quorvel
