// The thread's block behind a TLS index, allocated once; DllMain releases a
// thread's block at its thread detach.
#include <windows.h>

#include "platform/heap.h"
#include "platform/thread_block.h"

namespace quorvel {
namespace {

INIT_ONCE IndexOnce = INIT_ONCE_STATIC_INIT;
DWORD Index = TLS_OUT_OF_INDEXES;

BOOL CALLBACK MakeIndex(PINIT_ONCE, PVOID, PVOID*) {
    Index = TlsAlloc();
    return TRUE;
}

bool HaveIndex() {
    return InitOnceExecuteOnce(&IndexOnce, MakeIndex, nullptr, nullptr) && Index != TLS_OUT_OF_INDEXES;
}

// True once some thread has made the index; never makes it.
bool IndexMade() {
    BOOL pending = TRUE;
    return InitOnceBeginInitialize(&IndexOnce, INIT_ONCE_CHECK_ONLY, &pending, nullptr) && !pending &&
           Index != TLS_OUT_OF_INDEXES;
}

}  // namespace

void* ThreadBlock(std::size_t bytes) {
    if (!HaveIndex()) return nullptr;
    if (void* block = TlsGetValue(Index)) return block;
    void* block = AllocateBlock(bytes);
    if (block == nullptr) return nullptr;
    if (!TlsSetValue(Index, block)) {
        ReleaseBlock(block);
        return nullptr;
    }
    return block;
}

void ReleaseThreadBlock() {
    if (!IndexMade()) return;
    void* block = TlsGetValue(Index);
    if (block == nullptr) return;
    TlsSetValue(Index, nullptr);
    ReleaseBlock(block);
}

void EndThreadBlocks() {
    if (!IndexMade()) return;
    ReleaseThreadBlock();
    TlsFree(Index);
    Index = TLS_OUT_OF_INDEXES;
}

}  // namespace quorvel
