/*
 * Wraps a text in its start and end bytes for sending and finds it again among received bytes.
 */
#include "modem/signal_format.h"

#include <cstring>

#include "platform/heap.h"

namespace quorvel {

uint8_t* FrameMessage(const char* text, uint32_t length) {
    if (length > UINT32_MAX - 2) return nullptr;
    auto* frame = static_cast<uint8_t*>(AllocateBlock(std::size_t{length} + 2));
    if (frame == nullptr) return nullptr;
    frame[0] = FrameStart;
    if (length > 0) std::memcpy(frame + 1, text, length);
    frame[length + 1] = FrameEnd;
    return frame;
}

bool FindPayload(const uint8_t* bytes, uint32_t count, uint32_t& offset, uint32_t& length) {
    uint32_t start = 0;
    while (start < count && bytes[start] != FrameStart) ++start;
    if (start == count) return false;
    uint32_t end = start + 1;
    while (end < count && bytes[end] != FrameEnd) ++end;
    // Also true when FrameStart is the last byte; offset and length are then left as they were.
    if (end == start + 1) return false;
    // For the bytes 02 41 42 03 the offset is 1 and the length 2.
    offset = start + 1;
    length = end - start - 1;
    return true;
}

}  // namespace quorvel
