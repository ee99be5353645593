// What the exact decoder (the one behind `text2wav decode`) makes of a
// file: its text, or the reason it gives none, in decode's own words.
#ifndef QUORVEL_CLI_EXACT_DECODING_H
#define QUORVEL_CLI_EXACT_DECODING_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace text2wav {

struct ExactDecoding {
    bool decoded;
    std::string text;    // UTF-8, when decoded
    std::string reason;  // when not
    uint32_t frameSlots; // the frame's bit slots, and those no tone clearly won
    uint32_t weakSlots;
};

// Decodes the file at `path` as decode does, in one pass over it. With
// `hint`, when `path` is a regular file in which the receiver finds a
// message, the reason ends by saying so and naming text2wav receive.
// A FIFO, a pipe or a device is read into memory, up to the largest file
// encode writes, and decoded there, so that it decodes as the same bytes in
// a file do; beyond that it is decoded as it comes (exact_decoding.cpp).
ExactDecoding DecodeExactly(const std::string& path, bool hint);

// Decodes the file held whole in the `count` bytes at `bytes`, as decode
// decodes a file of those bytes (no hint).
ExactDecoding DecodeExactlyInMemory(const uint8_t* bytes, std::size_t count);

}  // namespace text2wav

#endif
