#include <gtest/gtest.h>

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

}  // namespace
