// The WAV reader on arbitrary bytes: never a crash, a leak or a read out of
// bounds, a result that keeps its promises, and the same result from the
// bytes in memory as from a file of them.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_file.h"
#include "platform/heap.h"
#include "wav/wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorvel::SampleBuffer samples;
    uint32_t rate;
    const int32_t result = quorvel::ReadWavFile(quorvel_fuzz::InputAsFile(data, size), samples, rate);
    if (result > 0 || result < quorvel::WavReadMalformedFormat) std::abort();
    if (result != quorvel::WavReadOk && (samples.values != nullptr || samples.count != 0 || rate != 0)) std::abort();
    // Every sample came from the file, two bytes each.
    if (result == quorvel::WavReadOk && (samples.count > size / 2 || (samples.count > 0) != (samples.values != nullptr)))
        std::abort();
    for (uint32_t i = 0; i < samples.count; ++i) (void)samples.values[i];

    quorvel::SampleBuffer fromMemory;
    uint32_t memoryRate;
    if (quorvel::ReadWavMemory(data, size, fromMemory, memoryRate) != result || memoryRate != rate ||
        fromMemory.count != samples.count ||
        (samples.count > 0 && std::memcmp(fromMemory.values, samples.values, 2 * std::size_t{samples.count}) != 0)) {
        std::abort();
    }
    quorvel::ReleaseBlock(fromMemory.values);
    quorvel::ReleaseBlock(samples.values);
    return 0;
}
