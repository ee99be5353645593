/*
 * Sends the program's ordinary new and delete forms through one pair of functions over malloc and
 * free, which keep an atomic count of the blocks held. LiveObjects reads that count, so a test can
 * compare it before and after the code it checks.
 */
#include "tests/counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> objects{0};

void* Take(std::size_t bytes) {
    // malloc(0) may return null, but operator new owes its caller a non-null pointer for zero
    // bytes.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) ++objects;
    return block;
}

void Give(void* block) {
    // Deleting null is legal and was not counted, so it must not lower the count.
    if (block == nullptr) return;
    --objects;
    std::free(block);
}

}  // namespace

namespace quorvel_test {

std::size_t LiveObjects() { return objects; }

}  // namespace quorvel_test

// Every form but the aligned ones, which keep their own allocation.
void* operator new(std::size_t bytes) {
    void* block = Take(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return Take(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return Take(bytes); }
void operator delete(void* block) noexcept { Give(block); }
void operator delete[](void* block) noexcept { Give(block); }
void operator delete(void* block, std::size_t) noexcept { Give(block); }
void operator delete[](void* block, std::size_t) noexcept { Give(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Give(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Give(block); }
