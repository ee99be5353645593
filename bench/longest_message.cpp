/*
 * Makes the benchmarks' text and file paths; the process id in each path keeps concurrent runs
 * apart.
 */
#include "bench/longest_message.h"

#include <cstdlib>

#include <unistd.h>

namespace quorvel_bench {

std::basic_string<Text2WavChar> LongestMessage() {
    std::basic_string<Text2WavChar> message;
    // Cycles through printable ASCII, space to '~'; the last, 1998 % 95 = 3, is '#'.
    for (int i = 0; i < 1999; ++i) message += static_cast<Text2WavChar>(' ' + i % 95);
    return message;
}

std::string ScratchFile(const std::string& name) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/quorvel-bench-" + std::to_string(getpid()) + "-" + name;
}

std::basic_string<Text2WavChar> Wide(const std::string& ascii) {
    return std::basic_string<Text2WavChar>(ascii.begin(), ascii.end());
}

}  // namespace quorvel_bench
