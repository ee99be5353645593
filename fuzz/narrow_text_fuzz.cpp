// The UTF-8 and UTF-16 conversions on arbitrary bytes and units.
//
// Bytes to units: whatever the bytes, the units are well-formed UTF-16, no
// more of them than bytes, and they survive a trip to UTF-8 and back.
// Units to bytes: well-formed UTF-16 comes back unchanged; unpaired
// surrogates come back as U+FFFD.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interface/exports.h"
#include "platform/narrow_text.h"

namespace {

using Units = std::vector<Text2WavChar>;

bool High(Text2WavChar unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool Low(Text2WavChar unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The units with every unpaired surrogate replaced, terminator included.
Units WellFormed(const Text2WavChar* units) {
    Units out;
    for (std::size_t i = 0; units[i] != 0; ++i) {
        if (High(units[i]) && Low(units[i + 1])) {
            out.push_back(units[i]);
            out.push_back(units[++i]);
        } else {
            out.push_back(High(units[i]) || Low(units[i]) ? Text2WavChar(0xFFFD) : units[i]);
        }
    }
    out.push_back(0);
    return out;
}

Units ToUnits(const char* narrow) {
    Units units(std::strlen(narrow) + 1);
    if (quorvel::NarrowToWide(narrow, units.data(), static_cast<uint32_t>(units.size())) == 0) std::abort();
    units.resize(std::char_traits<Text2WavChar>::length(units.data()) + 1);
    return units;
}

std::vector<char> ToBytes(const Text2WavChar* units) {
    std::size_t count = std::char_traits<Text2WavChar>::length(units);
    std::vector<char> bytes(3 * count + 1);
    if (quorvel::WideToNarrow(units, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0) std::abort();
    bytes.resize(std::strlen(bytes.data()) + 1);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        std::vector<char> bytes(data + 1, data + size);
        bytes.push_back(0);
        const Units units = ToUnits(bytes.data());
        if (units.size() > std::strlen(bytes.data()) + 1) std::abort();
        if (WellFormed(units.data()) != units) std::abort();
        if (ToUnits(ToBytes(units.data()).data()) != units) std::abort();
    } else {
        Units units;
        for (size_t i = 1; i + 1 < size; i += 2) units.push_back(static_cast<Text2WavChar>(data[i] | data[i + 1] << 8));
        units.push_back(0);
        const Units expected = WellFormed(units.data());
        if (ToUnits(ToBytes(units.data()).data()) != expected) std::abort();
    }
    return 0;
}
