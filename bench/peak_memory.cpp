// One whole call of the longest message in a process of its own; prints the
// process's peak resident size in bytes. Usage: quorvel_peak_memory
// baseline|encode|decode PATH
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/longest_message.h"
#include "interface/exports.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[1];
    const auto path = quorvel_bench::Wide(argv[2]);
    const auto message = quorvel_bench::LongestMessage();
    if (mode == "encode" && Text2Sound(message.c_str(), path.c_str()) != Text2SoundOk) return 1;
    if (mode == "decode" && Sound2Text(path.c_str()) == nullptr) return 1;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss * 1024L);
    return 0;
}
