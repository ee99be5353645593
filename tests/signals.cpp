/*
 * Adapts the modem's pointer-and-count calls to vectors, so that tests can compare and chain them
 * by value. Going out, bytes become bits and bits become samples; coming back, samples become bits
 * and bits become bytes. Each result is a library block that is copied and released before the
 * wrapper returns, so callers own plain vectors and free nothing.
 */
#include "tests/signals.h"

#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "platform/heap.h"

namespace quorvel_test {

using namespace quorvel;

namespace {

// A heap block from the library as a vector; the block is released.
template <class Element>
std::vector<Element> Take(Element* values, uint32_t count) {
    // The copy must come before the release, after which the block may no longer be read.
    std::vector<Element> out(values, values + count);
    ReleaseBlock(values);
    return out;
}

}  // namespace

std::vector<int32_t> BitsOf(const std::vector<uint8_t>& bytes) {
    BitArray bits;
    ExpandBits(bytes.data(), static_cast<uint32_t>(bytes.size()), bits);
    return Take(bits.values, bits.count);
}

std::vector<int16_t> TonesOf(const std::vector<int32_t>& bits) {
    SampleBuffer samples;
    GenerateTones(bits.data(), static_cast<uint32_t>(bits.size()), samples);
    return Take(samples.values, samples.count);
}

std::vector<int16_t> SignalOf(const std::vector<uint8_t>& bytes) { return TonesOf(BitsOf(bytes)); }

std::vector<int32_t> SlotBitsOf(const std::vector<int16_t>& samples) {
    BitArray bits;
    DemodulateBits(samples.data(), static_cast<uint32_t>(samples.size()), bits);
    return Take(bits.values, bits.count);
}

std::vector<uint8_t> BytesOf(const std::vector<int32_t>& bits) {
    uint8_t* bytes;
    uint32_t count;
    PackBits(bits.data(), static_cast<uint32_t>(bits.size()), bytes, count);
    return Take(bytes, count);
}

}  // namespace quorvel_test
