#include "platform/heap.h"

#include <cstdlib>

namespace quorvel {

void* AllocateBlock(std::size_t bytes) {
    return bytes == 0 ? nullptr : std::malloc(bytes);
}

void ReleaseBlock(void* block) { std::free(block); }

}  // namespace quorvel
