/*
 * Moves and measures C streams with 64-bit offsets, so that distances and lengths beyond 2 GB
 * hold.
 */
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

#include "platform/file_access.h"

namespace quorvel {

bool SeekForward(std::FILE* file, uint32_t distance) {
    return _fseeki64(file, static_cast<__int64>(distance), SEEK_CUR) == 0;
}

bool RegularFileLength(std::FILE* file, uint64_t& length) {
    struct _stat64 status;
    // `length` stays as the caller left it when the status call fails or the file is not a regular
    // one.
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFREG) == 0) return false;
    length = static_cast<uint64_t>(status.st_size);
    return true;
}

}  // namespace quorvel
