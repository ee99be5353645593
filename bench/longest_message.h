// The longest message the format carries, and where the benchmarks keep its
// file.
#ifndef QUORVEL_BENCH_LONGEST_MESSAGE_H
#define QUORVEL_BENCH_LONGEST_MESSAGE_H

#include <string>

#include "interface/exports.h"

namespace quorvel_bench {

// 1,999 bytes: 2,001 frame bytes, 2,561,280 samples, a 5,122,604-byte file.
std::basic_string<Text2WavChar> LongestMessage();

// A path in the temporary folder, narrow and wide.
std::string ScratchFile(const std::string& name);
std::basic_string<Text2WavChar> Wide(const std::string& ascii);

}  // namespace quorvel_bench

#endif
