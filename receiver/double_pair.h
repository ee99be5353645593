// Two doubles side by side: a vector register where the compiler has them,
// a pair of scalars elsewhere, with the same operation on each lane either
// way, so that both give the same bits.
#ifndef QUORVEL_RECEIVER_DOUBLE_PAIR_H
#define QUORVEL_RECEIVER_DOUBLE_PAIR_H

#include <cstdint>

namespace quorvel {
namespace receiver {

#if defined(__GNUC__)
typedef double Pair __attribute__((vector_size(16)));
inline Pair PairOf(double a, double b) { return Pair{a, b}; }
inline double Lane(const Pair& p, uint32_t k) { return p[k]; }
#else
struct Pair {
    double v[2];
};
inline Pair PairOf(double a, double b) { return Pair{{a, b}}; }
inline double Lane(const Pair& p, uint32_t k) { return p.v[k]; }
inline Pair operator+(Pair a, Pair b) { return PairOf(a.v[0] + b.v[0], a.v[1] + b.v[1]); }
inline Pair operator-(Pair a, Pair b) { return PairOf(a.v[0] - b.v[0], a.v[1] - b.v[1]); }
inline Pair operator*(Pair a, Pair b) { return PairOf(a.v[0] * b.v[0], a.v[1] * b.v[1]); }
inline Pair operator/(Pair a, Pair b) { return PairOf(a.v[0] / b.v[0], a.v[1] / b.v[1]); }
inline Pair operator-(Pair a) { return PairOf(-a.v[0], -a.v[1]); }
#endif

}  // namespace receiver
}  // namespace quorvel

#endif
