// The longest message through each call and each stage, beside the floors.
// Items are samples, so items_per_second is samples per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/floors.h"
#include "bench/longest_message.h"
#include "interface/exports.h"
#include "interface/to_narrow.h"
#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "modem/signal_format.h"
#include "platform/heap.h"
#include "wav/wav_reader.h"
#include "wav/wav_writer.h"

using namespace quorvel;
using namespace quorvel_bench;

namespace {

// These follow from LongestMessage's 1,999 bytes plus 2 of framing: 8 * 2,001 = 16,008 bits, and
// 160 samples a bit give 2,561,280 samples. Nothing here checks them against the real buffers, so
// change them together with the message.
constexpr uint32_t FrameBytes = 2001;
constexpr uint32_t BitCount = 8 * FrameBytes;
constexpr uint32_t SampleCount = 160 * BitCount;

// The frame's bits and samples, made once.
struct Signal {
    BitArray bits{nullptr, 0};
    SampleBuffer samples{nullptr, 0};
    Signal() {
        char text[MessageBufferBytes];
        ToNarrow(LongestMessage().c_str(), text, sizeof text);
        uint8_t* frame = FrameMessage(text, static_cast<uint32_t>(std::strlen(text)));
        // Only the bits and samples outlive the constructor; the frame is needed just until its
        // bits are expanded, so its block goes back at once.
        ExpandBits(frame, FrameBytes, bits);
        ReleaseBlock(frame);
        GenerateTones(bits.values, bits.count, samples);
    }
    ~Signal() {
        ReleaseBlock(bits.values);
        ReleaseBlock(samples.values);
    }
};

const Signal& TheSignal() {
    // Built on the first call and released at program exit. Callers fetch it before their timed
    // loop, so building it is not counted.
    static const Signal signal;
    return signal;
}

// The longest message's file, written once.
const std::string& LongestFile() {
    static const std::string path = [] {
        const std::string name = ScratchFile("longest.wav");
        // The decoding benchmarks need a real encoded file, so a failed encode aborts instead of
        // letting them time a bad path.
        if (Text2Sound(LongestMessage().c_str(), Wide(name).c_str()) != Text2SoundOk) std::abort();
        return name;
    }();
    return path;
}

// Call this after the loop, when the iteration count is final. The product needs 64 bits: 1,677
// iterations already pass 2^32 samples.
void Samples(benchmark::State& state) { state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SampleCount); }

void Text2SoundLongest(benchmark::State& state) {
    // Message and path are converted before the loop, so only the library call is timed.
    const auto message = LongestMessage();
    const auto path = Wide(ScratchFile("encode.wav"));
    for (auto _ : state) benchmark::DoNotOptimize(Text2Sound(message.c_str(), path.c_str()));
    Samples(state);
}

void EncodeFloorLongest(benchmark::State& state) {
    const std::string path = ScratchFile("floor.wav");
    for (auto _ : state) EncodeFloor(BitCount, path);
    Samples(state);
}

void GenerateTonesLongest(benchmark::State& state) {
    const Signal& signal = TheSignal();
    for (auto _ : state) {
        // A fresh buffer each time, released inside the loop: the timing includes both, and
        // without the release every iteration would keep another block of samples.
        SampleBuffer samples;
        GenerateTones(signal.bits.values, signal.bits.count, samples);
        benchmark::DoNotOptimize(samples.values);
        ReleaseBlock(samples.values);
    }
    Samples(state);
}

void WriteWavFileLongest(benchmark::State& state) {
    const Signal& signal = TheSignal();
    const std::string path = ScratchFile("write.wav");
    for (auto _ : state) benchmark::DoNotOptimize(WriteWavFile(path.c_str(), signal.samples.values, SampleCount, 8000));
    Samples(state);
}

void Sound2TextLongest(benchmark::State& state) {
    // The first use of LongestFile encodes the message, so it must stay ahead of the loop.
    const auto path = Wide(LongestFile());
    for (auto _ : state) benchmark::DoNotOptimize(Sound2Text(path.c_str()));
    Samples(state);
}

void DecodeFloorLongest(benchmark::State& state) {
    const std::string& path = LongestFile();
    for (auto _ : state) benchmark::DoNotOptimize(DecodeFloor(path));
    Samples(state);
}

void ReadWavFileLongest(benchmark::State& state) {
    const std::string& path = LongestFile();
    for (auto _ : state) {
        SampleBuffer samples;
        uint32_t rate;
        benchmark::DoNotOptimize(ReadWavFile(path.c_str(), samples, rate));
        ReleaseBlock(samples.values);
    }
    Samples(state);
}

void DemodulateBitsLongest(benchmark::State& state) {
    const Signal& signal = TheSignal();
    for (auto _ : state) {
        BitArray bits;
        // Works on samples already in memory, so no file reading is mixed into this stage's time.
        DemodulateBits(signal.samples.values, SampleCount, bits);
        benchmark::DoNotOptimize(bits.values);
        ReleaseBlock(bits.values);
    }
    Samples(state);
}

}  // namespace

// Registered as whole call, floor, then stages, first for encoding and then for decoding, so that
// related rows print together.
BENCHMARK(Text2SoundLongest)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeFloorLongest)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerateTonesLongest)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteWavFileLongest)->Unit(benchmark::kMillisecond);
BENCHMARK(Sound2TextLongest)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeFloorLongest)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadWavFileLongest)->Unit(benchmark::kMillisecond);
BENCHMARK(DemodulateBitsLongest)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
