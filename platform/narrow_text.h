// Conversions between wide text (the boundary's UTF-16 units) and the
// library's narrow text.
//
// Where the system has an ANSI code page, narrow text is in that code page;
// elsewhere it is UTF-8, whatever the locale. The bytes of narrow text are the
// bytes that go on the air, so sender and receiver must agree on it.
#ifndef QUORVEL_PLATFORM_NARROW_TEXT_H
#define QUORVEL_PLATFORM_NARROW_TEXT_H

#include <cstdint>

namespace quorvel {

// One unit of wide text: the platform's 16-bit wide character on Windows, a
// UTF-16 code unit elsewhere. The exported calls' text is made of it.
#if defined(_WIN32)
using WideUnit = wchar_t;
#else
using WideUnit = char16_t;
#endif

// Converts the zero-terminated `wide`, terminator included, into `narrow`,
// which holds `capacity` bytes. Returns the bytes written, terminator
// included, or 0 when the text does not fit; then `narrow` holds the empty
// string (when capacity > 0). A unit that the narrow encoding cannot hold
// becomes its substitute: U+FFFD for an unpaired surrogate in UTF-8, the code
// page's default character elsewhere. Every unit gives at least one byte.
uint32_t WideToNarrow(const WideUnit* wide, char* narrow, uint32_t capacity);

// Converts the zero-terminated `narrow`, terminator included, into `wide`,
// which holds `capacity` units. Returns the units written, terminator
// included, or 0 when the text does not fit; then `wide` holds the empty
// string (when capacity > 0). In UTF-8, bytes that do not form valid text
// become U+FFFD, one for each maximal invalid sequence. Never more units than
// bytes result, so strlen(narrow) + 1 units always suffice.
uint32_t NarrowToWide(const char* narrow, WideUnit* wide, uint32_t capacity);

}  // namespace quorvel

#endif
