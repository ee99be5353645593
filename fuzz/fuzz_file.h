// The fuzz input as a file: the reader and the decoding call take paths.
#ifndef QUORVEL_FUZZ_FUZZ_FILE_H
#define QUORVEL_FUZZ_FUZZ_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace quorvel_fuzz {

// Writes the input to this process's scratch file and returns its path.
inline const char* InputAsFile(const uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder != nullptr ? folder : "/tmp") + "/quorvel-fuzz-" + std::to_string(getpid()) + ".wav";
    }();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
    return path.c_str();
}

}  // namespace quorvel_fuzz

#endif
