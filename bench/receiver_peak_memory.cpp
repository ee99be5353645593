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
#include "receiver/receiver.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string mode = argv[1];
    const auto rate = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto channels = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const long minutes = std::strtol(argv[4], nullptr, 10);
    const std::vector<int16_t> period = quorvel_bench::RecordingPeriod(rate, channels);
    if (mode == "receive") {
        QuorvelReceiver* receiver = nullptr;
        if (QuorvelReceiverCreate(rate, channels, &receiver) != QuorvelReceiverOk) return 1;
        const std::size_t frames = period.size() / channels;
        QuorvelReceivedMessage message;
        long found = 0;
        for (long p = 0; p < minutes * 6; ++p) {
            for (std::size_t done = 0; done < frames;) {
                const std::size_t n = frames - done < 4096 ? frames - done : 4096;
                size_t used = 0;
                QuorvelReceiverPushInt16(receiver, period.data() + done * channels, n, &used);
                while (QuorvelReceiverTakeMessage(receiver, &message) == 1) ++found;
                done += used;
            }
        }
        QuorvelReceiverFlush(receiver);
        while (QuorvelReceiverTakeMessage(receiver, &message) == 1) ++found;
        QuorvelReceiverDestroy(receiver);
        if (found != minutes * 6) return 1;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss * 1024L);
    return 0;
}
