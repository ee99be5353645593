// The thread's block behind a pthread key, created once; the key's
// destructor releases a thread's block when the thread ends.
#include <pthread.h>

#include "platform/heap.h"
#include "platform/thread_block.h"

namespace quorvel {
namespace {

pthread_once_t KeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t Key;
bool KeyMade = false;

void ReleaseAtThreadEnd(void* block) { ReleaseBlock(block); }

void MakeKey() { KeyMade = pthread_key_create(&Key, ReleaseAtThreadEnd) == 0; }

}  // namespace

void* ThreadBlock(std::size_t bytes) {
    if (pthread_once(&KeyOnce, MakeKey) != 0 || !KeyMade) return nullptr;
    if (void* block = pthread_getspecific(Key)) return block;
    void* block = AllocateBlock(bytes);
    if (block == nullptr) return nullptr;
    if (pthread_setspecific(Key, block) != 0) {
        ReleaseBlock(block);
        return nullptr;
    }
    return block;
}

void ReleaseThreadBlock() {
    if (pthread_once(&KeyOnce, MakeKey) != 0 || !KeyMade) return;
    void* block = pthread_getspecific(Key);
    if (block == nullptr) return;
    pthread_setspecific(Key, nullptr);
    ReleaseBlock(block);
}

void EndThreadBlocks() {
    ReleaseThreadBlock();
    if (!KeyMade) return;
    // Once the library's code is gone no destructor of its own may run.
    pthread_key_delete(Key);
    KeyMade = false;
}

}  // namespace quorvel
