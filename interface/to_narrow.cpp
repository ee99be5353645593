#include "interface/to_narrow.h"

#include <cstring>

#include "platform/narrow_text.h"

namespace quorvel {

bool ToNarrow(const Text2WavChar* wide, char* buffer, uint32_t capacity) {
    if (wide == nullptr || capacity == 0 || capacity > MessageBufferBytes) return false;

    // Every 16-bit unit gives at least one narrow byte, so a text of
    // `capacity` units or more never fits.
    uint32_t units = 0;
    while (units < capacity && wide[units] != 0) ++units;
    if (units == capacity) return false;

    // A scratch of the buffer's own size holds exactly the texts that fit:
    // the conversion gives 0 for one that does not. It is the calls' largest
    // piece of stack, so it is no larger.
    char scratch[MessageBufferBytes];
    const uint32_t written = WideToNarrow(wide, scratch, capacity);
    if (written == 0) return false;
    std::memcpy(buffer, scratch, written);
    return true;
}

}  // namespace quorvel
