// Heap blocks of the library. Every block comes from AllocateBlock and goes
// back through ReleaseBlock, so one seam decides where memory comes from.
#ifndef QUORVEL_PLATFORM_HEAP_H
#define QUORVEL_PLATFORM_HEAP_H

#include <cstddef>

namespace quorvel {

// A block of `bytes` bytes, or null when memory runs out. Zero bytes ask for
// nothing and give null.
void* AllocateBlock(std::size_t bytes);

// Releases a block from AllocateBlock; null is ignored.
void ReleaseBlock(void* block);

}  // namespace quorvel

#endif
