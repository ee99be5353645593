// How soon listen can print a message: the receiver fed as listen feeds
// it, 20 ms blocks at 48 kHz stereo (the fragments it asks the server for),
// half a second of faint noise, the message, then noise. "latency_ms" is on
// the receiver's own clock of samples pushed: from the end of the frame's
// last slot to the end of the block after which the message came out
// (the block's 20 ms included), the worst of six block phases (the
// message starting 0, 1/6 ... 5/6 of a block into one); "best_ms" the
// best of them. The time per iteration is the CPU that the six streams
// cost. Goal: every length out within 100 ms of its last slot.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/receiver_stream.h"
#include "receiver/receiver.h"

namespace {

constexpr uint32_t Rate = 48000;
constexpr uint32_t Channels = 2;
constexpr std::size_t BlockFrames = Rate / 50;  // 20 ms
constexpr std::size_t LeadFrames = Rate / 2;
constexpr std::size_t TrailFrames = 2 * Rate;  // noise after the frame, more than the receiver waits

// The frames pushed when the message came out, or 0 when it did not.
uint64_t FramesUntilMessage(const std::vector<int16_t>& stream) {
    QuorvelReceiver* receiver = nullptr;
    if (QuorvelReceiverCreate(Rate, Channels, &receiver) != QuorvelReceiverOk) std::abort();
    const std::size_t frames = stream.size() / Channels;
    uint64_t pushed = 0;
    QuorvelReceivedMessage message;
    for (std::size_t done = 0; done < frames && pushed == 0;) {
        const std::size_t n = frames - done < BlockFrames ? frames - done : BlockFrames;
        size_t used = 0;
        QuorvelReceiverPushInt16(receiver, stream.data() + done * Channels, n, &used);
        done += used;
        if (QuorvelReceiverTakeMessage(receiver, &message) == 1) pushed = done;
    }
    QuorvelReceiverDestroy(receiver);
    return pushed;
}

constexpr std::size_t Phases = 6;

// A message of state.range(0) bytes (the first bytes of a sentence), at
// each of the block phases.
void MessageToLine(benchmark::State& state) {
    const std::string sentence = "Thirty-two bytes, sent as sound!";
    const std::string text = sentence.substr(0, static_cast<std::size_t>(state.range(0)));
    std::vector<std::vector<int16_t>> streams;
    std::vector<std::size_t> slotsEnds;
    for (std::size_t phase = 0; phase < Phases; ++phase) {
        const std::size_t lead = LeadFrames + phase * BlockFrames / Phases;
        slotsEnds.push_back(lead + 8 * (text.size() + 2) * Rate / 50);
        streams.push_back(
            quorvel_bench::MessageRecording(text.c_str(), Rate, Channels, lead, slotsEnds.back() + TrailFrames));
    }
    std::vector<uint64_t> pushed(Phases, 0);
    for (auto _ : state) {
        for (std::size_t phase = 0; phase < Phases; ++phase) pushed[phase] = FramesUntilMessage(streams[phase]);
        benchmark::DoNotOptimize(pushed.data());
    }
    double worst = 0.0, best = 1e9;
    for (std::size_t phase = 0; phase < Phases; ++phase) {
        if (pushed[phase] == 0) {
            state.SkipWithError("the message was not found");
            return;
        }
        const double ms = 1000.0 * (static_cast<double>(pushed[phase]) - static_cast<double>(slotsEnds[phase])) / Rate;
        worst = ms > worst ? ms : worst;
        best = ms < best ? ms : best;
    }
    state.counters["latency_ms"] = worst;
    state.counters["best_ms"] = best;
}

}  // namespace

BENCHMARK(MessageToLine)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
