// The whole decoding call on arbitrary files.
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "interface/exports.h"
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The scratch path is ASCII, so its bytes are its UTF-16 units.
    static const std::string narrow = quorvel_fuzz::InputAsFile(nullptr, 0);
    static const std::basic_string<Text2WavChar> path(narrow.begin(), narrow.end());
    quorvel_fuzz::InputAsFile(data, size);
    const Text2WavChar* text = Sound2Text(path.c_str());
    if (text != nullptr) {
        size_t units = 0;
        while (text[units] != 0) ++units;
        if (units > 1999) std::abort();
    }
    return 0;
}
