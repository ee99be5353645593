#include "tests/signals.h"

#include "modem/demodulator.h"
#include "modem/modulator.h"
#include "platform/heap.h"

namespace quorvel_test {

using namespace quorvel;

std::vector<int32_t> BitsOf(const std::vector<uint8_t>& bytes) {
    BitArray bits;
    ExpandBits(bytes.data(), static_cast<uint32_t>(bytes.size()), bits);
    std::vector<int32_t> out(bits.values, bits.values + bits.count);
    ReleaseBlock(bits.values);
    return out;
}

std::vector<int16_t> TonesOf(const std::vector<int32_t>& bits) {
    SampleBuffer samples;
    GenerateTones(bits.data(), static_cast<uint32_t>(bits.size()), samples);
    std::vector<int16_t> out(samples.values, samples.values + samples.count);
    ReleaseBlock(samples.values);
    return out;
}

std::vector<int16_t> SignalOf(const std::vector<uint8_t>& bytes) { return TonesOf(BitsOf(bytes)); }

std::vector<int32_t> SlotBitsOf(const std::vector<int16_t>& samples) {
    BitArray bits;
    DemodulateBits(samples.data(), static_cast<uint32_t>(samples.size()), bits);
    std::vector<int32_t> out(bits.values, bits.values + bits.count);
    ReleaseBlock(bits.values);
    return out;
}

std::vector<uint8_t> BytesOf(const std::vector<int32_t>& bits) {
    uint8_t* bytes;
    uint32_t count;
    PackBits(bits.data(), static_cast<uint32_t>(bits.size()), bytes, count);
    std::vector<uint8_t> out(bytes, bytes + count);
    ReleaseBlock(bytes);
    return out;
}

}  // namespace quorvel_test
