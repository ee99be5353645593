// The modem's operations as vectors in and out, for tests.
#ifndef QUORVEL_TESTS_SIGNALS_H
#define QUORVEL_TESTS_SIGNALS_H

#include <cstdint>
#include <vector>

namespace quorvel_test {

std::vector<int32_t> BitsOf(const std::vector<uint8_t>& bytes);        // ExpandBits
std::vector<int16_t> TonesOf(const std::vector<int32_t>& bits);        // GenerateTones
std::vector<int16_t> SignalOf(const std::vector<uint8_t>& bytes);      // both
std::vector<int32_t> SlotBitsOf(const std::vector<int16_t>& samples);  // DemodulateBits
std::vector<uint8_t> BytesOf(const std::vector<int32_t>& bits);        // PackBits

}  // namespace quorvel_test

#endif
