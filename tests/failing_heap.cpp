/*
 * Defines the heap's two functions over malloc and free, with atomic counters that the test
 * functions set and read.
 */
#include "tests/failing_heap.h"

#include <atomic>
#include <cstdlib>

#include "platform/heap.h"

namespace {

std::atomic<int> countdown{0};
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> largest{0};

}  // namespace

namespace quorvel_test {

void FailAllocation(int nth) { countdown = nth; }

std::size_t LiveBlocks() { return live; }

std::size_t TakeLargestRequest() { return largest.exchange(0); }

}  // namespace quorvel_test

namespace quorvel {

void* AllocateBlock(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    if (bytes > largest) largest = bytes;
    // From 2, the next request lowers the countdown to 1 and is served; the one after reaches 0
    // and fails. At 0 it rests.
    if (countdown > 0 && --countdown == 0) return nullptr;
    void* block = std::malloc(bytes);
    if (block != nullptr) ++live;
    return block;
}

void ReleaseBlock(void* block) {
    if (block == nullptr) return;
    --live;
    std::free(block);
}

}  // namespace quorvel
