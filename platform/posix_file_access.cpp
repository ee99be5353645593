// Built with _FILE_OFFSET_BITS=64, so off_t is 64 bits on 32-bit targets too.
#include "platform/file_access.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace quorvel {

bool SeekForward(std::FILE* file, uint32_t distance) {
    static_assert(sizeof(off_t) >= 8, "the build must select 64-bit file offsets");
    return fseeko(file, static_cast<off_t>(distance), SEEK_CUR) == 0;
}

bool RegularFileLength(std::FILE* file, uint64_t& length) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    length = static_cast<uint64_t>(status.st_size);
    return true;
}

}  // namespace quorvel
