#include "interface/to_narrow.h"

#include <cstring>

#include "platform/narrow_text.h"

namespace quorvel {
namespace {

// Every 16-bit unit gives at least one narrow byte and at most three (a
// surrogate pair gives four for its two units), so a text of n units needs
// 3n + 1 bytes of scratch, and one of `capacity` units or more never fits.
constexpr uint32_t ScratchBytes(uint32_t units) { return 3 * units + 1; }

}  // namespace

bool ToNarrow(const Text2WavChar* wide, char* buffer, uint32_t capacity) {
    if (wide == nullptr || capacity == 0 || capacity > MessageBufferBytes) return false;

    uint32_t units = 0;
    while (units < capacity && wide[units] != 0) ++units;
    if (units == capacity) return false;

    char scratch[ScratchBytes(MessageBufferBytes - 1)];
    scratch[0] = 0;
    WideToNarrow(wide, scratch, ScratchBytes(units));  // cannot run short of room

    const std::size_t length = std::strlen(scratch);
    if (length >= capacity) return false;
    std::memcpy(buffer, scratch, length + 1);
    return true;
}

}  // namespace quorvel
