// Both calls on many threads at once, each on files of its own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "interface/exports.h"
#include "tests/test_files.h"

using namespace quorvel_test;

namespace {

TEST(ConcurrencyTest, EncodeAndDecodeOnManyThreads) {
    constexpr int Threads = 12;
    constexpr int Rounds = 6;
    std::vector<int> failures(Threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([t, &failures] {
            int& failed = failures[static_cast<std::size_t>(t)];
            for (int round = 0; round < Rounds; ++round) {
                const std::u16string message =
                    u"thread " + Utf16(std::to_string(t)) + u" round " + Utf16(std::to_string(round)) + u" \u00e9";
                const std::u16string path =
                    Utf16(ScratchPath("concurrent-" + std::to_string(t) + "-" + std::to_string(round % 2) + ".wav"));
                if (Text2Sound(message.c_str(), path.c_str()) != Text2SoundOk) ++failed;
                const Text2WavChar* text = Sound2Text(path.c_str());
                if (text == nullptr || std::u16string(text) != message) ++failed;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(failures, std::vector<int>(Threads, 0));
}

}  // namespace
