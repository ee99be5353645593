// The receiver's throughput on a minute of recording: 8000 Hz mono and
// 48000 Hz stereo, pushed in blocks of 4096 frames. Items are sample frames;
// "realtime" is seconds of sound received per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/receiver_stream.h"

namespace {

constexpr int Periods = 6;  // one minute

void Receive(benchmark::State& state, uint32_t sampleRate, uint32_t channels) {
    const std::vector<int16_t> period = quorvel_bench::RecordingPeriod(sampleRate, channels);
    const std::size_t frames = period.size() / channels;
    for (auto _ : state) {
        const long found = quorvel_bench::ReceivePeriods(period, sampleRate, channels, Periods);
        if (found < 0) std::abort();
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
