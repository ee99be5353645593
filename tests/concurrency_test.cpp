// Both calls on many threads at once, each on files of its own.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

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

// Both calls on a thread with a 16 KiB stack, the least that POSIX threads
// promise (the thread's own bookkeeping takes part of it): each call needs
// only a few KiB of the caller's stack.
void* EncodeAndDecode(void* result) {
    const std::u16string path = Utf16(ScratchPath("small-stack.wav"));
    const std::u16string message(999, u'\u00e9');  // 1,998 narrow bytes
    const bool encoded = Text2Sound(message.c_str(), path.c_str()) == Text2SoundOk;
    const Text2WavChar* text = Sound2Text(path.c_str());
    *static_cast<bool*>(result) = encoded && text != nullptr && std::u16string(text) == message;
    return nullptr;
}

TEST(ConcurrencyTest, BothCallsRunOnASmallStack) {
    const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    const std::size_t stack = least > 16384 ? least : 16384;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack), 0);
    bool worked = false;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, EncodeAndDecode, &worked), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(worked);
}

}  // namespace
