// One heap block for each thread, for the decoding call's result text.
//
// The block comes from AllocateBlock on the thread's first request, so that a
// failing allocation is a null result rather than an abort, and goes back
// through ReleaseBlock when the thread ends: on POSIX systems through a
// thread-specific key's destructor, on Windows through the DLL's thread
// detach. Nothing here uses the compiler's thread_local storage, whose blocks
// a loaded library cannot allocate itself.
#ifndef QUORVEL_PLATFORM_THREAD_BLOCK_H
#define QUORVEL_PLATFORM_THREAD_BLOCK_H

#include <cstddef>

namespace quorvel {

// The calling thread's block of `bytes` bytes (the same size on every call),
// allocated on the thread's first call; null when it cannot be had (a later
// call tries again). The contents are the caller's.
void* ThreadBlock(std::size_t bytes);

// Releases the calling thread's block, if it has one.
void ReleaseThreadBlock();

// At unload: releases the calling thread's block and returns the per-thread
// slot to the system. Threads still running keep their blocks.
void EndThreadBlocks();

}  // namespace quorvel

#endif
