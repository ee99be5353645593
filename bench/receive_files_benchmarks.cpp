// text2wav receive on a folder of recordings: 16 one-minute WAV files of
// 48 kHz 16-bit stereo, six messages each, read with --jobs 1, 2, 4 and 8.
// The time is the wall clock of the whole command (its own process, its
// output to /dev/null); "speedup" is --jobs 1's time over this one's, from
// the same run. Goal: at least 4 times with 8 jobs on 8 processors.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "bench/receiver_stream.h"

extern char** environ;

namespace {

constexpr int Files = 16;
constexpr uint32_t Rate = 48000;
constexpr uint32_t Channels = 2;
constexpr int PeriodsPerFile = 6;  // one minute

void PutLittleEndian(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

// A minute of the benchmarks' recording as a 16-bit WAV file.
std::string MinuteFile(const std::vector<int16_t>& period) {
    const auto dataBytes = static_cast<uint32_t>(period.size() * 2 * PeriodsPerFile);
    std::string bytes = "RIFF";
    PutLittleEndian(bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    PutLittleEndian(bytes, 16, 4);
    PutLittleEndian(bytes, 1, 2);
    PutLittleEndian(bytes, Channels, 2);
    PutLittleEndian(bytes, Rate, 4);
    PutLittleEndian(bytes, Rate * Channels * 2, 4);
    PutLittleEndian(bytes, Channels * 2, 2);
    PutLittleEndian(bytes, 16, 2);
    bytes += "data";
    PutLittleEndian(bytes, dataBytes, 4);
    for (int p = 0; p < PeriodsPerFile; ++p) {
        for (const int16_t sample : period) PutLittleEndian(bytes, static_cast<uint16_t>(sample), 2);
    }
    return bytes;
}

// The folder of recordings in the temporary folder, made once and removed
// at the end.
struct Folder {
    std::filesystem::path path;
    std::vector<std::string> files;
    ~Folder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

const std::vector<std::string>& Recordings() {
    static const Folder folder = [] {
        Folder made;
        std::string name = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
        if (mkdtemp(&name[0]) == nullptr) std::abort();
        made.path = name;
        const std::string file = MinuteFile(quorvel_bench::RecordingPeriod(Rate, Channels));
        for (int i = 0; i < Files; ++i) {
            made.files.push_back((made.path / ("minute" + std::to_string(i) + ".wav")).string());
            FILE* out = std::fopen(made.files.back().c_str(), "wb");
            if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
                std::abort();
            }
        }
        return made;
    }();
    return folder.files;
}

// Runs text2wav receive --jobs `jobs` over the folder; its exit status.
int RunReceive(int jobs) {
    std::vector<std::string> arguments = {TEXT2WAV_FILE, "receive", "--jobs", std::to_string(jobs)};
    for (const std::string& path : Recordings()) arguments.push_back(path);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

double OneJobSeconds = 0.0;

void ReceiveFolder(benchmark::State& state) {
    const int jobs = static_cast<int>(state.range(0));
    Recordings();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (RunReceive(jobs) != 0) {
            state.SkipWithError("text2wav receive failed");
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds += took.count();
    }
    const double mean = seconds / static_cast<double>(state.iterations());
    if (jobs == 1) OneJobSeconds = mean;
    if (OneJobSeconds > 0.0) state.counters["speedup"] = OneJobSeconds / mean;
    state.counters["files"] = Files;
}

}  // namespace

BENCHMARK(ReceiveFolder)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
