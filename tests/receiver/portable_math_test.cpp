// The receiver's own elementary functions: within a few units in the last
// place of the maths library's over the arguments the receiver uses and far
// beyond, the IEEE special cases, and the same bits on every target (a hash
// of every result's bits over a fixed grid of arguments, pinned here).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "receiver/portable_math.h"

using namespace quorvel::receiver;

namespace {

// Compares doubles by bit pattern, which is what both main checks rest on. One walks a table of
// cases, feeds the same generated arguments to the receiver's function and the library's, and
// bounds the worst distance between the two results. The other folds the receiver's results alone
// into one hash per function and compares it with a stored value. Between them, single calls pin
// zeros, infinities, NaN and the ends of the ranges.
uint64_t BitsOf(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Distance in representable doubles.
uint64_t UlpsApart(double a, double b) {
    // Equality first makes 0.0 and -0.0 no distance apart; the mapping below would put them 1
    // apart.
    if (a == b) return 0;
    // The doubles' order as unsigned integers: negatives below zero.
    auto ordered = [](double x) {
        const uint64_t bits = BitsOf(x);
        // Negative doubles grow in magnitude as their bits grow, so inverting them reverses their
        // order and leaves them under the positives, whose top bit is set. -0.0 becomes
        // 0x7fff...ff and 0.0 becomes 0x8000...00, so neighbours stay neighbours across zero.
        return bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
    };
    const uint64_t p = ordered(a), q = ordered(b);
    // Unsigned, so the smaller is taken from the larger to keep the difference from wrapping.
    return p > q ? p - q : q - p;
}

// Arguments spread evenly over [low, high] with a fixed integer generator
// (the same on every target).
std::vector<double> Arguments(double low, double high, uint32_t count, uint64_t seed) {
    std::vector<double> out;
    uint64_t state = seed;
    for (uint32_t i = 0; i < count; ++i) {
        // Wraps modulo 2^64, which is defined for unsigned integers. The pinned hashes depend on
        // this exact sequence.
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The top 53 bits fit a double exactly and the scale is a power of two, so unit is exact
        // and lies in [0, 1).
        const double unit = static_cast<double>(state >> 11) * 0x1p-53;
        out.push_back(low + (high - low) * unit);
    }
    return out;
}

// Both functions take one argument; the table wraps two-argument and two-result functions in
// lambdas. mostUlps is inclusive.
struct Case {
    std::string name;
    std::function<double(double)> ours, library;
    double low, high;
    uint64_t mostUlps;
};

// Arguments are spread linearly, so a wide row puts few of them near zero: of 200000 over -700 to
// 700, about 286 fall within 1 of it. The narrow rows put their whole count there.
std::vector<Case> Cases() {
    return {
        {"Sin", Sin, [](double x) { return std::sin(x); }, -7.0, 7.0, 2},
        {"Sin wide", Sin, [](double x) { return std::sin(x); }, -1.0e5, 1.0e5, 2},
        {"Cos", Cos, [](double x) { return std::cos(x); }, -7.0, 7.0, 2},
        {"Cos wide", Cos, [](double x) { return std::cos(x); }, -1.0e5, 1.0e5, 2},
        {"SinCos sine", [](double x) { return SinCos(x).sin; }, [](double x) { return std::sin(x); }, -50.0, 50.0,
         2},
        {"SinCos cosine", [](double x) { return SinCos(x).cos; }, [](double x) { return std::cos(x); }, -50.0, 50.0,
         2},
        {"Exp", Exp, [](double x) { return std::exp(x); }, -700.0, 700.0, 2},
        {"Exp near 0", Exp, [](double x) { return std::exp(x); }, -1.0, 1.0, 2},
        {"Log", Log, [](double x) { return std::log(x); }, 1.0e-300, 1.0e300, 2},
        {"Log near 1", Log, [](double x) { return std::log(x); }, 0.5, 2.0, 2},
        {"Log10", Log10, [](double x) { return std::log10(x); }, 1.0e-12, 1.0e12, 3},
        {"Log1p", Log1p, [](double x) { return std::log1p(x); }, 0.0, 1.0, 4},
        {"Log1p small", Log1p, [](double x) { return std::log1p(x); }, -1.0e-6, 1.0e-6, 4},
        {"Atan2 (y, 1)", [](double y) { return Atan2(y, 1.0); }, [](double y) { return std::atan2(y, 1.0); }, -4.0,
         4.0, 2},
        {"Atan2 (1, x)", [](double x) { return Atan2(1.0, x); }, [](double x) { return std::atan2(1.0, x); }, -4.0,
         4.0, 3},
        {"Atan2 (-0.3, x)", [](double x) { return Atan2(-0.3, x); }, [](double x) { return std::atan2(-0.3, x); },
         -100.0, 100.0, 2},
    };
}

TEST(PortableMath, WithinAFewUlpsOfTheLibrary) {
    for (const Case& c : Cases()) {
        uint64_t most = 0;
        double worstAt = 0.0;
        for (double x : Arguments(c.low, c.high, 200000, 7)) {
            const uint64_t ulps = UlpsApart(c.ours(x), c.library(x));
            // Strictly greater, so worstAt is the first argument to reach the worst distance, and
            // each case reports once.
            if (ulps > most) {
                most = ulps;
                worstAt = x;
            }
        }
        EXPECT_LE(most, c.mostUlps) << c.name << ": " << most << " ulps at " << worstAt;
    }
}

TEST(PortableMath, SpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // Compared as bits because 0.0 == -0.0 would hide a lost sign.
    EXPECT_EQ(BitsOf(Sin(0.0)), BitsOf(0.0));
    EXPECT_EQ(BitsOf(Sin(-0.0)), BitsOf(-0.0));
    EXPECT_EQ(Cos(0.0), 1.0);
    // The next term of the sine, x cubed over 6, underflows to zero here, so the result is x
    // itself.
    EXPECT_EQ(Sin(1.0e-300), 1.0e-300);
    for (double x : {inf, -inf, nan}) {
        EXPECT_TRUE(std::isnan(Sin(x))) << x;
        EXPECT_TRUE(std::isnan(Cos(x))) << x;
    }
    // Past the split reduction's reach: still a sine.
    EXPECT_LE(std::fabs(Sin(1.0e12)), 1.0);
    EXPECT_NEAR(Sin(1.0e12) * Sin(1.0e12) + Cos(1.0e12) * Cos(1.0e12), 1.0, 1e-15);

    EXPECT_EQ(Exp(0.0), 1.0);
    // The largest double is about e^709.78, so 710 overflows while 709.7 below stays finite. At
    // the bottom, the smallest subnormal is about e^-744.44: -744 must still give something above
    // zero, and -746 rounds to zero.
    EXPECT_EQ(Exp(710.0), inf);
    EXPECT_EQ(Exp(-746.0), 0.0);
    EXPECT_EQ(Exp(-inf), 0.0);
    EXPECT_EQ(Exp(inf), inf);
    EXPECT_TRUE(std::isnan(Exp(nan)));
    EXPECT_LE(UlpsApart(Exp(709.7), std::exp(709.7)), 2u);       // the top, scaled in two steps
    EXPECT_LE(UlpsApart(Exp(-720.0), std::exp(-720.0)), 2u);     // subnormal
    EXPECT_GT(Exp(-744.0), 0.0);

    EXPECT_EQ(Log(1.0), 0.0);
    EXPECT_EQ(Log(0.0), -inf);
    EXPECT_EQ(Log(inf), inf);
    EXPECT_TRUE(std::isnan(Log(-1.0)));
    EXPECT_TRUE(std::isnan(Log(nan)));
    EXPECT_LE(UlpsApart(Log(tiny), std::log(tiny)), 1u);  // subnormal
    EXPECT_LE(UlpsApart(Log(3.0 * tiny), std::log(3.0 * tiny)), 1u);
    EXPECT_EQ(Log10(1.0), 0.0);
    EXPECT_EQ(Log1p(0.0), 0.0);
    // 1 + 1e-20 rounds to 1, so taking Log of the sum would give 0. The true result differs from x
    // by about 5e-41, far less than the spacing of doubles there.
    EXPECT_EQ(Log1p(1.0e-20), 1.0e-20);
    EXPECT_EQ(Log1p(-1.0), -inf);
    EXPECT_TRUE(std::isnan(Log1p(-2.0)));

    const double pi = 3.141592653589793;
    EXPECT_EQ(BitsOf(Atan2(0.0, 1.0)), BitsOf(0.0));
    EXPECT_EQ(BitsOf(Atan2(-0.0, 1.0)), BitsOf(-0.0));
    // With x negative, the sign of a zero y picks the side of the cut: pi or -pi.
    EXPECT_EQ(Atan2(0.0, -1.0), pi);
    EXPECT_EQ(Atan2(-0.0, -1.0), -pi);
    EXPECT_EQ(Atan2(1.0, 0.0), pi / 2);
    EXPECT_EQ(Atan2(-1.0, -0.0), -pi / 2);
    EXPECT_EQ(Atan2(1.0, 1.0), pi / 4);
    EXPECT_EQ(Atan2(inf, -inf), 3 * pi / 4);
    EXPECT_EQ(Atan2(-1.0, inf), -0.0);
    EXPECT_TRUE(std::isnan(Atan2(nan, 1.0)));
}

// FNV-1a over every result's bits, byte by byte from the lowest.
uint64_t HashOfResults(const std::function<double(double)>& f, const std::vector<double>& arguments) {
    uint64_t hash = 14695981039346656037u;
    for (double x : arguments) {
        const uint64_t bits = BitsOf(f(x));
        // Shifting takes bytes by value, not by their place in memory, so byte order does not
        // affect the hash.
        for (int b = 0; b < 8; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211u;
    }
    return hash;
}

TEST(PortableMath, SameBitsOnEveryTarget) {
    struct Pinned {
        const char* name;
        std::function<double(double)> f;
        double low, high;
        uint64_t hash;
    };
    // Each hash belongs to its function, its range, and the count and seed used below; changing
    // one of these, or the last bit of a single result, calls for a new value.
    const Pinned pinned[] = {
        {"Sin", Sin, -1.0e4, 1.0e4, 0x9112b7af2adbafe0u},
        {"Cos", Cos, -1.0e4, 1.0e4, 0x3454f1720fa164fau},
        {"Exp", Exp, -40.0, 40.0, 0x506a3b8573b69c74u},
        {"Log", Log, 1.0e-20, 1.0e20, 0xe369ce567d240c50u},
        {"Log10", Log10, 1.0e-20, 1.0e20, 0xa5116801b6447750u},
        {"Log1p", Log1p, 0.0, 1.0, 0x93b7aff00d36e142u},
        {"Atan2", [](double y) { return Atan2(y, 0.7); }, -3.0, 3.0, 0x1a24d0921d276f21u},
    };
    for (const Pinned& p : pinned) {
        const uint64_t hash = HashOfResults(p.f, Arguments(p.low, p.high, 20000, 11));
        // A mismatch prints the computed hash in hex, the form the table uses.
        EXPECT_EQ(hash, p.hash) << p.name << ": 0x" << std::hex << hash;
    }
}

}  // namespace
