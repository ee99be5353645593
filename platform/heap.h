// Heap blocks of the library. Every block comes from AllocateBlock and goes
// back through ReleaseBlock, so one seam decides where memory comes from.
#ifndef QUORVEL_PLATFORM_HEAP_H
#define QUORVEL_PLATFORM_HEAP_H

#include <cstddef>

namespace quorvel {

// Every block starts on a multiple of this many bytes: the widest vector
// lanes the library's records declare (alignas(16)), whatever the C
// library's malloc gives on the target.
constexpr std::size_t BlockAlignment = 16;

// A block of `bytes` bytes, aligned to BlockAlignment, or null when memory
// runs out. Zero bytes ask for nothing and give null.
void* AllocateBlock(std::size_t bytes);

// Releases a block from AllocateBlock; null is ignored.
void ReleaseBlock(void* block);

}  // namespace quorvel

#endif
