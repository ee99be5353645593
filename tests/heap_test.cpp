#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "platform/heap.h"

using namespace quorvel;

namespace {

TEST(HeapTest, ZeroBytesGiveNoBlock) {
    EXPECT_EQ(AllocateBlock(0), nullptr);
    void* block = AllocateBlock(1);
    EXPECT_NE(block, nullptr);
    ReleaseBlock(block);
    ReleaseBlock(nullptr);
}

// Records with vector lanes (alignas(16)) live in these blocks: a block on
// 8 bytes faults on the first aligned vector load (32-bit Windows, ARM).
TEST(HeapTest, BlocksAreAlignedForVectorLanes) {
    for (const std::size_t bytes : {1u, 8u, 12u, 24u, 100u, 4096u, 100000u}) {
        void* blocks[8];
        for (void*& block : blocks) {
            block = AllocateBlock(bytes);
            ASSERT_NE(block, nullptr) << bytes;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % BlockAlignment, 0u) << bytes;
        }
        for (void* block : blocks) ReleaseBlock(block);
    }
}

}  // namespace
