// What the WAV reader needs of a file beyond the buffered C functions: a
// forward seek with a 64-bit offset and, where the file can tell, its length.
#ifndef QUORVEL_PLATFORM_FILE_ACCESS_H
#define QUORVEL_PLATFORM_FILE_ACCESS_H

#include <cstdint>
#include <cstdio>

namespace quorvel {

// Moves `file` forward from its current position by `distance` bytes, the
// full unsigned 32-bit range included, on every target. False when refused
// (a pipe, say).
bool SeekForward(std::FILE* file, uint32_t distance);

// The length in bytes of `file` when it is a regular file; false when its
// length cannot be known (a pipe or a device).
bool RegularFileLength(std::FILE* file, uint64_t& length);

}  // namespace quorvel

#endif
