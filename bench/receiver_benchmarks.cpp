// The receiver's throughput on a minute of recording: 8000 Hz mono and
// 48000 Hz stereo, pushed in blocks of 4096 frames. Items are sample frames;
// "realtime" is seconds of sound received per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/receiver_stream.h"
#include "receiver/receiver.h"

namespace {

constexpr int Periods = 6;  // one minute

void Receive(benchmark::State& state, uint32_t sampleRate, uint32_t channels) {
    const std::vector<int16_t> period = quorvel_bench::RecordingPeriod(sampleRate, channels);
    const std::size_t frames = period.size() / channels;
    const std::size_t block = 4096;
    for (auto _ : state) {
        QuorvelReceiver* receiver = nullptr;
        if (QuorvelReceiverCreate(sampleRate, channels, &receiver) != QuorvelReceiverOk) std::abort();
        QuorvelReceivedMessage message;
        int found = 0;
        for (int p = 0; p < Periods; ++p) {
            for (std::size_t done = 0; done < frames;) {
                const std::size_t n = frames - done < block ? frames - done : block;
                size_t used = 0;
                QuorvelReceiverPushInt16(receiver, period.data() + done * channels, n, &used);
                while (QuorvelReceiverTakeMessage(receiver, &message) == 1) ++found;
                done += used;
            }
        }
        QuorvelReceiverFlush(receiver);
        while (QuorvelReceiverTakeMessage(receiver, &message) == 1) ++found;
        QuorvelReceiverDestroy(receiver);
        if (found != Periods) state.SkipWithError("a message was missed");
        benchmark::DoNotOptimize(found);
    }
    const double seconds = Periods * quorvel_bench::PeriodSeconds;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Periods * frames));
    state.counters["realtime"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void ReceiveMinute8000Mono(benchmark::State& state) { Receive(state, 8000, 1); }
void ReceiveMinute48000Stereo(benchmark::State& state) { Receive(state, 48000, 2); }

}  // namespace

BENCHMARK(ReceiveMinute8000Mono)->Unit(benchmark::kMillisecond);
BENCHMARK(ReceiveMinute48000Stereo)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
