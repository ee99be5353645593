// The receiver on a long recording in a process of its own; prints the
// process's peak resident size in bytes. The recording is made period by
// period as it is pushed, so nothing but the receiver grows with its length.
// Usage: quorvel_receiver_peak_memory baseline|receive RATE CHANNELS MINUTES
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/receiver_stream.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string mode = argv[1];
    const auto rate = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto channels = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const long minutes = std::strtol(argv[4], nullptr, 10);
    const std::vector<int16_t> period = quorvel_bench::RecordingPeriod(rate, channels);
    if (mode == "receive" && quorvel_bench::ReceivePeriods(period, rate, channels, minutes * 6) != minutes * 6) return 1;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss * 1024L);
    return 0;
}
