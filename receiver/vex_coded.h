// The hottest vector loops compiled twice on x86-64 with gcc: as for every
// x86-64 processor, and with the VEX coding of the same instructions
// (three operands: no copies before each product and sum), taken where the
// processor has it. The same operations in the same order either way, and
// no fused multiply-add: the same bits. QUORVEL_NO_VEX_CODING leaves the
// plain coding alone, for the tests that compare the two.
#ifndef QUORVEL_RECEIVER_VEX_CODED_H
#define QUORVEL_RECEIVER_VEX_CODED_H

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__AVX__) && \
    !defined(QUORVEL_NO_VEX_CODING)
#define QUORVEL_VEX_CODED 1
#define QUORVEL_VEX_CODED_FUNCTION __attribute__((target("avx")))

namespace quorvel {
namespace receiver {

// Whether the processor runs the VEX-coded loops.
inline bool VexCoded() {
    static const bool coded = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return coded;
}

}  // namespace receiver
}  // namespace quorvel
#else
#define QUORVEL_VEX_CODED 0
#endif

#endif
