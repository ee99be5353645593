#include "wav/wav_writer.h"

#include <cstring>

namespace quorvel {
namespace {

constexpr uint32_t HeaderBytesAfterRiffSize = 36;
constexpr uint32_t BytesPerSample = 2;

bool WriteTag(std::FILE* file, const char (&tag)[5]) { return std::fwrite(tag, 4, 1, file) == 1; }

bool HostIsLittleEndian() {
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// Writes the samples as signed 16-bit little-endian values: straight from
// memory in one block on a little-endian host, composed byte by byte through
// a staging block elsewhere.
bool WriteSamples(std::FILE* file, const int16_t* samples, uint32_t count) {
    if (count == 0) return true;
    if (HostIsLittleEndian()) return std::fwrite(samples, BytesPerSample, count, file) == count;
    unsigned char staging[1024];  // small: the caller's stack may be small
    constexpr uint32_t PerBlock = sizeof staging / BytesPerSample;
    for (uint32_t done = 0; done < count;) {
        const uint32_t now = count - done < PerBlock ? count - done : PerBlock;
        for (uint32_t i = 0; i < now; ++i) {
            const auto value = static_cast<uint16_t>(samples[done + i]);
            staging[2 * i] = static_cast<unsigned char>(value & 0xFF);
            staging[2 * i + 1] = static_cast<unsigned char>(value >> 8);
        }
        if (std::fwrite(staging, BytesPerSample, now, file) != now) return false;
        done += now;
    }
    return true;
}

}  // namespace

std::size_t WriteLe32(std::FILE* file, uint32_t value) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>((value >> 8) & 0xFF),
        static_cast<unsigned char>((value >> 16) & 0xFF), static_cast<unsigned char>(value >> 24)};
    return std::fwrite(bytes, 4, 1, file);
}

std::size_t WriteLe16(std::FILE* file, uint16_t value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                                    static_cast<unsigned char>(value >> 8)};
    return std::fwrite(bytes, 2, 1, file);
}

int32_t WriteWavFile(const char* path, const int16_t* samples, uint32_t count, uint32_t sampleRate) {
    if (count > (UINT32_MAX - HeaderBytesAfterRiffSize) / BytesPerSample) return WavWriteTooLarge;
    const uint32_t dataBytes = BytesPerSample * count;

    // 1. Open, creating or truncating.
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return WavWriteCannotOpen;

    // 2. The 44-byte header, field by field.
    bool written = WriteTag(file, "RIFF");
    written = written && WriteLe32(file, HeaderBytesAfterRiffSize + dataBytes) == 1;
    written = written && WriteTag(file, "WAVE");
    written = written && WriteTag(file, "fmt ");
    written = written && WriteLe32(file, 16) == 1;                       // format body length
    written = written && WriteLe16(file, 1) == 1;                        // PCM
    written = written && WriteLe16(file, 1) == 1;                        // channels
    written = written && WriteLe32(file, sampleRate) == 1;
    written = written && WriteLe32(file, BytesPerSample * sampleRate) == 1;  // bytes per second
    written = written && WriteLe16(file, BytesPerSample) == 1;           // bytes per sample frame
    written = written && WriteLe16(file, 16) == 1;                       // bits per sample
    written = written && WriteTag(file, "data");
    written = written && WriteLe32(file, dataBytes) == 1;

    // 3. The samples in buffer order.
    written = written && (samples == nullptr || WriteSamples(file, samples, count));

    // 4. Close; buffered bytes that cannot be flushed fail here.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? WavWriteOk : WavWriteFailed;
}

}  // namespace quorvel
