#include "platform/heap.h"

#include <cstdlib>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace quorvel {

#if defined(_WIN32)
// The C library's malloc gives 8-byte blocks on 32-bit Windows; its
// aligned heap gives what BlockAlignment asks.
void* AllocateBlock(std::size_t bytes) { return bytes == 0 ? nullptr : _aligned_malloc(bytes, BlockAlignment); }

void ReleaseBlock(void* block) { _aligned_free(block); }
#else
// malloc gives 8-byte blocks on some 32-bit targets (glibc on ARM).
void* AllocateBlock(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* block = nullptr;
    return posix_memalign(&block, BlockAlignment, bytes) == 0 ? block : nullptr;
}

void ReleaseBlock(void* block) { std::free(block); }
#endif

}  // namespace quorvel
