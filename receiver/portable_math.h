// The receiver's own elementary functions. A target's maths library rounds
// sin, cos, exp and log its own way in the last bits, and those bits reach
// every correlation, confidence and level the receiver reports; these are
// written with + - * / and exact operations only (a reduction of the
// argument with split constants, then a fixed polynomial in a fixed order),
// so every IEEE-754 double target gives the same bits. Each is within a few
// units in the last place of the true value over the arguments the receiver
// uses (the tests measure it).
#ifndef QUORVEL_RECEIVER_PORTABLE_MATH_H
#define QUORVEL_RECEIVER_PORTABLE_MATH_H

namespace quorvel {
namespace receiver {

struct SineCosine {
    double sin;
    double cos;
};

// Accurate for |x| up to 2^30 radians; beyond, the argument is first
// reduced by the double nearest 2 pi (the same bits everywhere, but only as
// exact as that). Infinity and NaN give NaN.
double Sin(double x);
double Cos(double x);
SineCosine SinCos(double x);  // both from one reduction

double Exp(double x);    // 0 below -745.2, infinity above 709.79
double Log(double x);    // -infinity at 0, NaN below
double Log10(double x);
double Log1p(double x);  // log(1 + x), accurate where x is small
double Atan2(double y, double x);  // in [-pi, pi], by the signs of y and x

}  // namespace receiver
}  // namespace quorvel

#endif
