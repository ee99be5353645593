// The least arithmetic that receiving a recording takes, beside text2wav
// receive on the same file: 10 minutes of 16-bit PCM WAV with a 34-byte
// message every 10 s and faint noise, at 48 kHz stereo and 8 kHz mono.
//
// The floor reads the file in blocks of 16-bit samples, takes the channels
// apart as floats, brings each to 8000 Hz with a filter of the receiver's
// own length (32 taps at 48 kHz: none at 8 kHz) and correlates every
// 160-sample slot of every channel with both tones (cosine and sine of
// each: four products a working sample), deciding the slot by the larger
// energy. It knows the timing, the clock and the rate, and finds nothing
// that is not there; the same rules as the receiver (float, no fast-math,
// sums in a fixed order in lanes that the compiler vectorises).
//
// Receive runs `text2wav receive FILE` in a process of its own; its time is
// that process's CPU time (user and system), one core. "over_floor" is
// that time over the floor's mean CPU time in the same run. Goals: 2.5 at
// 48 kHz stereo, 4 at 8 kHz mono. The floor of one channel at 48 kHz is
// that of a receiver that hears only one (as minimodem does).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "bench/receiver_stream.h"

extern char** environ;

namespace {

constexpr int Periods = 60;  // ten minutes
constexpr uint32_t Taps = 32;
constexpr std::size_t BlockFrames = 4096;

void PutLittleEndian(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

struct Recording {
    std::string path;
    uint32_t rate;
    uint32_t channels;
};

// The recordings in a folder of the temporary folder, made once and
// removed at the end.
struct Folder {
    std::filesystem::path path;
    std::map<uint32_t, Recording> recordings;
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

Folder& Recordings() {
    static Folder folder = [] {
        Folder made;
        std::string name = (std::filesystem::temp_directory_path() / "quorvel-floor-XXXXXX").string();
        if (mkdtemp(&name[0]) == nullptr) std::abort();
        made.path = name;
        return made;
    }();
    return folder;
}

const Recording& RecordingAt(uint32_t rate, uint32_t channels) {
    Folder& folder = Recordings();
    const auto found = folder.recordings.find(rate * 16 + channels);
    if (found != folder.recordings.end()) return found->second;
    const std::vector<int16_t> period = quorvel_bench::RecordingPeriod(rate, channels);
    const auto dataBytes = static_cast<uint32_t>(period.size() * 2 * Periods);
    std::string header = "RIFF";
    PutLittleEndian(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    PutLittleEndian(header, 16, 4);
    PutLittleEndian(header, 1, 2);
    PutLittleEndian(header, channels, 2);
    PutLittleEndian(header, rate, 4);
    PutLittleEndian(header, rate * channels * 2, 4);
    PutLittleEndian(header, channels * 2, 2);
    PutLittleEndian(header, 16, 2);
    header += "data";
    PutLittleEndian(header, dataBytes, 4);
    std::string body;
    for (const int16_t sample : period) PutLittleEndian(body, static_cast<uint16_t>(sample), 2);
    Recording recording{(folder.path / ("recording" + std::to_string(rate) + "x" + std::to_string(channels) + ".wav"))
                            .string(),
                        rate, channels};
    FILE* out = std::fopen(recording.path.c_str(), "wb");
    if (out == nullptr || std::fwrite(header.data(), 1, header.size(), out) != header.size()) std::abort();
    for (int p = 0; p < Periods; ++p) {
        if (std::fwrite(body.data(), 1, body.size(), out) != body.size()) std::abort();
    }
    if (std::fclose(out) != 0) std::abort();
    return folder.recordings.emplace(rate * 16 + channels, recording).first->second;
}

// A low pass to 4 kHz of Taps taps for 6-to-1 decimation (a Hann-windowed
// sinc: the floor's filter only needs the receiver's length).
std::vector<float> DecimatorTaps(uint32_t rate) {
    std::vector<float> taps(Taps);
    double sum = 0.0;
    for (uint32_t j = 0; j < Taps; ++j) {
        const double t = static_cast<double>(j) - (Taps - 1) / 2.0;
        const double x = 3.141592653589793 * t * 8000.0 / rate;
        const double window = 0.5 - 0.5 * std::cos(6.283185307179586 * (j + 0.5) / Taps);
        taps[j] = static_cast<float>((x == 0.0 ? 1.0 : std::sin(x) / x) * window);
        sum += taps[j];
    }
    for (float& tap : taps) tap = static_cast<float>(tap / sum);
    return taps;
}

// Sum of a[i] b[i] over `count` (a multiple of 8) in eight lanes, as the
// receiver's filter sums.
typedef float Lanes __attribute__((vector_size(16)));

float Dot(const float* a, const float* b, uint32_t count) {
    Lanes low = {0.0f, 0.0f, 0.0f, 0.0f}, high = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < count; i += 8) {
        Lanes a0, a1, b0, b1;
        std::memcpy(&a0, a + i, sizeof a0);
        std::memcpy(&a1, a + i + 4, sizeof a1);
        std::memcpy(&b0, b + i, sizeof b0);
        std::memcpy(&b1, b + i + 4, sizeof b1);
        low = low + a0 * b0;
        high = high + a1 * b1;
    }
    const Lanes sum = low + high;
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

struct ToneTables {
    float spaceCos[160], spaceSin[160], markCos[160], markSin[160];
    ToneTables() {
        for (int n = 0; n < 160; ++n) {
            spaceCos[n] = static_cast<float>(std::cos(6.283185307179586 * 12.0 * n / 160.0));
            spaceSin[n] = static_cast<float>(std::sin(6.283185307179586 * 12.0 * n / 160.0));
            markCos[n] = static_cast<float>(std::cos(6.283185307179586 * 24.0 * n / 160.0));
            markSin[n] = static_cast<float>(std::sin(6.283185307179586 * 24.0 * n / 160.0));
        }
    }
};

// The floor over the whole file: the slots whose 1-bit tone won.
long Floor(const Recording& r) {
    static const ToneTables tones;
    const uint32_t factor = r.rate / 8000;
    const std::vector<float> taps = DecimatorTaps(r.rate);
    FILE* file = std::fopen(r.path.c_str(), "rb");
    if (file == nullptr || std::fseek(file, 44, SEEK_SET) != 0) std::abort();
    std::vector<int16_t> block(BlockFrames * r.channels);
    // Each channel: its input since the last output's first tap, and its
    // working samples of the slot so far.
    std::vector<std::vector<float>> input(r.channels, std::vector<float>(Taps + BlockFrames));
    std::vector<std::vector<float>> slot(r.channels, std::vector<float>(160));
    std::vector<uint32_t> held(r.channels, 0), inSlot(r.channels, 0);
    long marks = 0;
    for (;;) {
        const std::size_t got = std::fread(block.data(), 2 * r.channels, BlockFrames, file);
        if (got == 0) break;
        for (uint32_t c = 0; c < r.channels; ++c) {
            float* x = input[c].data();
            for (std::size_t i = 0; i < got; ++i) x[held[c] + i] = block[i * r.channels + c] * (1.0f / 32768.0f);
            const std::size_t have = held[c] + got;
            std::size_t at = 0;
            for (; at + (factor == 1 ? 1 : Taps) <= have; at += factor) {
                slot[c][inSlot[c]] = factor == 1 ? x[at] : Dot(taps.data(), x + at, Taps);
                if (++inSlot[c] == 160) {
                    inSlot[c] = 0;
                    const float* s = slot[c].data();
                    const float sc = Dot(s, tones.spaceCos, 160), ss = Dot(s, tones.spaceSin, 160);
                    const float mc = Dot(s, tones.markCos, 160), ms = Dot(s, tones.markSin, 160);
                    marks += mc * mc + ms * ms > sc * sc + ss * ss ? 1 : 0;
                }
            }
            held[c] = static_cast<uint32_t>(have - at);
            std::memmove(x, x + at, sizeof(float) * held[c]);
        }
    }
    std::fclose(file);
    return marks;
}

// CPU seconds of `text2wav receive FILE`, or -1 when it fails.
double ReceiveSeconds(const Recording& r) {
    std::vector<std::string> arguments = {TEXT2WAV_FILE, "receive", r.path};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1.0;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The floor's mean CPU seconds per recording, for the ratios.
std::map<uint32_t, double> FloorSeconds;

double ProcessSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void ReceiveFloor(benchmark::State& state) {
    const auto rate = static_cast<uint32_t>(state.range(0)), channels = static_cast<uint32_t>(state.range(1));
    const Recording& r = RecordingAt(rate, channels);
    const double before = ProcessSeconds();
    for (auto _ : state) {
        const long marks = Floor(r);
        benchmark::DoNotOptimize(marks);
    }
    FloorSeconds[rate * 16 + channels] = (ProcessSeconds() - before) / static_cast<double>(state.iterations());
    // The floor is 1 times itself. Every run has the counter: the CSV
    // reporter takes its columns from the first run and refuses a counter
    // that comes later.
    state.counters["over_floor"] = 1.0;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Periods * quorvel_bench::PeriodSeconds * rate));
}

void Receive(benchmark::State& state) {
    const auto rate = static_cast<uint32_t>(state.range(0)), channels = static_cast<uint32_t>(state.range(1));
    const Recording& r = RecordingAt(rate, channels);
    double total = 0.0;
    for (auto _ : state) {
        const double seconds = ReceiveSeconds(r);
        if (seconds < 0.0) {
            state.SkipWithError("text2wav receive failed");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const auto floor = FloorSeconds.find(rate * 16 + channels);
    if (floor != FloorSeconds.end() && floor->second > 0.0) {
        state.counters["over_floor"] = total / static_cast<double>(state.iterations()) / floor->second;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Periods * quorvel_bench::PeriodSeconds * rate));
}

}  // namespace

BENCHMARK(ReceiveFloor)->Args({48000, 2})->Args({48000, 1})->Args({8000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(Receive)->Args({48000, 2})->Args({8000, 1})->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
