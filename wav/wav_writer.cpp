#include "wav/wav_writer.h"

#include <cstring>

namespace quorvel {
namespace {

constexpr uint32_t HeaderBytesAfterRiffSize = 36;
constexpr uint32_t BytesPerSample = 2;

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

void PutLe32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
}

void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutTag(uint8_t* at, const char (&tag)[5]) { std::memcpy(at, tag, 4); }

}  // namespace

bool WavHolds(uint32_t count) { return count <= (UINT32_MAX - HeaderBytesAfterRiffSize) / BytesPerSample; }

void ComposeWavHeader(uint32_t count, uint32_t sampleRate, uint8_t* header) {
    const uint32_t dataBytes = BytesPerSample * count;
    PutTag(header, "RIFF");
    PutLe32(header + 4, HeaderBytesAfterRiffSize + dataBytes);
    PutTag(header + 8, "WAVE");
    PutTag(header + 12, "fmt ");
    PutLe32(header + 16, 16);                            // format body length
    PutLe16(header + 20, 1);                             // PCM
    PutLe16(header + 22, 1);                             // channels
    PutLe32(header + 24, sampleRate);
    PutLe32(header + 28, BytesPerSample * sampleRate);  // bytes per second
    PutLe16(header + 32, BytesPerSample);                // bytes per sample frame
    PutLe16(header + 34, 16);                            // bits per sample
    PutTag(header + 36, "data");
    PutLe32(header + 40, dataBytes);
}

void StoreSamplesLe(const int16_t* samples, uint32_t count, uint8_t* bytes) {
    for (uint32_t i = 0; i < count; ++i) {
        int16_t sample;
        std::memcpy(&sample, samples + i, sizeof sample);  // before its own bytes are written
        PutLe16(bytes + BytesPerSample * std::size_t{i}, static_cast<uint16_t>(sample));
    }
}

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
    if (!WavHolds(count)) return WavWriteTooLarge;
    uint8_t header[WavHeaderBytes];
    ComposeWavHeader(count, sampleRate, header);

    // Open, creating or truncating.
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return WavWriteCannotOpen;

    // The header, then the samples in buffer order.
    bool written = std::fwrite(header, sizeof header, 1, file) == 1;
    written = written && (samples == nullptr || WriteSamples(file, samples, count));

    // Close; buffered bytes that cannot be flushed fail here.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? WavWriteOk : WavWriteFailed;
}

}  // namespace quorvel
