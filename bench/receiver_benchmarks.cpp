// The receiver's throughput on a minute of recording: 8000 Hz mono and
// 48000 Hz stereo, pushed in blocks of 4096 frames. Items are sample frames;
// "realtime" is seconds of sound received per second. And the slot
// correlation on its own, as tracking and acquisition call it: items are
// slots.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/receiver_stream.h"
#include "receiver/tone_correlation.h"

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

// Slots of a tone in faint noise with an impulse every 97 samples, at
// fractional starts and periods about the nominal one (the clock 1 % fast),
// as the tracker follows them: on the tones' own frequencies, with the
// impulses blanked, and on tones shifted off the bit clock.
void CorrelateSlots(benchmark::State& state, double limit, quorvel::receiver::ToneShift toneShift) {
    using namespace quorvel::receiver;
    std::vector<float> values(RingSamples);
    std::mt19937 noise(3);
    std::normal_distribution<float> gauss(0.0f, 0.01f);
    for (uint32_t n = 0; n < RingSamples; ++n) {
        values[n] = 0.3f * static_cast<float>(std::sin(TwoPi * 1200.0 / WorkingRate * n)) + gauss(noise);
        if (n % 97 == 0) values[n] = 0.9f;
    }
    const SampleRing ring = {values.data(), RingSamples};
    const double period = NominalPeriod / 1.01;
    const auto slots = static_cast<uint32_t>((RingSamples - 2 * NominalPeriod) / period);
    for (auto _ : state) {
        for (uint32_t j = 0; j < slots; ++j) {
            const SlotTones tones = CorrelateSlot(ring, 0.37 + period * j, period + 0.001 * (j % 7), limit, toneShift);
            benchmark::DoNotOptimize(tones);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(slots));
}

void CorrelateSlotsOnClock(benchmark::State& state) { CorrelateSlots(state, quorvel::receiver::NoLimit, quorvel::receiver::NoShift); }
void CorrelateSlotsBlanking(benchmark::State& state) { CorrelateSlots(state, 0.5, quorvel::receiver::NoShift); }
void CorrelateSlotsShifted(benchmark::State& state) { CorrelateSlots(state, quorvel::receiver::NoLimit, {0.003, 0.5}); }

}  // namespace

BENCHMARK(CorrelateSlotsOnClock);
BENCHMARK(CorrelateSlotsBlanking);
BENCHMARK(CorrelateSlotsShifted);
BENCHMARK(ReceiveMinute8000Mono)->Unit(benchmark::kMillisecond);
BENCHMARK(ReceiveMinute48000Stereo)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
