// Narrow text in the system's ANSI code page (code page identifier 0): the
// conversions of the platform, the whole string with its terminator (source
// length -1), no flags, no default-character override.
#include <windows.h>

#include "platform/narrow_text.h"

namespace quorvel {

static_assert(sizeof(WideUnit) == sizeof(WCHAR), "the boundary's unit is the platform's wide character");

uint32_t WideToNarrow(const WideUnit* wide, char* narrow, uint32_t capacity) {
    if (capacity == 0 || capacity > INT_MAX) return 0;
    const int written = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, static_cast<int>(capacity), nullptr, nullptr);
    if (written <= 0) {
        narrow[0] = 0;
        return 0;
    }
    return static_cast<uint32_t>(written);
}

uint32_t NarrowToWide(const char* narrow, WideUnit* wide, uint32_t capacity) {
    if (capacity == 0 || capacity > INT_MAX) return 0;
    const int written = MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, static_cast<int>(capacity));
    if (written <= 0) {
        wide[0] = 0;
        return 0;
    }
    return static_cast<uint32_t>(written);
}

}  // namespace quorvel
