// A heap block of the library (platform/heap.h) with one owner, released
// when the owner goes: each early return of a function that holds blocks
// releases what it holds, with no release written by hand.
#ifndef QUORVEL_INTERFACE_HELD_BLOCK_H
#define QUORVEL_INTERFACE_HELD_BLOCK_H

#include "platform/heap.h"

namespace quorvel {

template <typename T>
class HeldBlock {
public:
    HeldBlock() = default;
    explicit HeldBlock(T* block) : block_(block) {}
    ~HeldBlock() { Reset(); }
    HeldBlock(const HeldBlock&) = delete;
    HeldBlock& operator=(const HeldBlock&) = delete;
    HeldBlock(HeldBlock&& other) noexcept : block_(other.Release()) {}
    HeldBlock& operator=(HeldBlock&& other) noexcept {
        if (this != &other) {
            Reset();
            block_ = other.Release();
        }
        return *this;
    }

    T* Get() const { return block_; }
    // Releases the block now (and holds nothing).
    void Reset() {
        if (block_ != nullptr) ReleaseBlock(block_);
        block_ = nullptr;
    }
    // Hands the block on: it is no longer held.
    T* Release() {
        T* const block = block_;
        block_ = nullptr;
        return block;
    }

private:
    T* block_ = nullptr;
};

}  // namespace quorvel

#endif
