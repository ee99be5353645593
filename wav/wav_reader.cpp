#include "wav/wav_reader.h"

#include <cstdio>
#include <cstring>

#include "platform/file_access.h"
#include "platform/heap.h"

namespace quorvel {
namespace {

constexpr uint32_t MinimumFormatBytes = 16;

// The byte source and how far into it the walk is. Where the source's length
// is known, a declared body is checked against what is left before anything
// is allocated for it.
struct Source {
    const ByteSource& bytes;
    uint64_t position;
};

bool Read(Source& source, void* into, uint32_t bytes) {
    const std::size_t got = source.bytes.read(source.bytes.context, into, bytes);
    source.position += got;
    return got == bytes;
}

bool CanHold(const Source& source, uint32_t bytes) {
    const ByteSource& b = source.bytes;
    return !b.lengthKnown || (source.position <= b.length && bytes <= b.length - source.position);
}

bool SameTag(const uint8_t* bytes, const char (&tag)[5]) { return std::memcmp(bytes, tag, 4) == 0; }

// What the walk has taken from format chunks so far.
struct Format {
    bool seen;
    uint16_t channels;
    uint32_t sampleRate;
    uint16_t bitsPerSample;
};

// Moves forward past `bytes` bytes of a body that is not read, as the walk
// skips an unknown chunk; nothing to skip needs no seek (a pipe cannot seek).
int32_t SkipBody(Source& source, uint32_t bytes) {
    if (bytes == 0) return WavReadOk;
    if (!source.bytes.skip(source.bytes.context, bytes)) return WavReadSeekFailed;
    source.position += bytes;
    return WavReadOk;
}

// The fields are all in the body's first 16 bytes; the rest of a longer body
// is skipped, so the declared size never decides an allocation.
int32_t ReadFormatChunk(Source& source, uint32_t size, Format& format) {
    if (size < MinimumFormatBytes) return WavReadMalformedFormat;
    if (!CanHold(source, size)) return WavReadShortFormat;
    uint8_t fields[MinimumFormatBytes];
    if (!Read(source, fields, sizeof fields)) return WavReadShortFormat;
    format.channels = ReadLe16(fields + 2);
    format.sampleRate = ReadLe32(fields + 4);
    format.bitsPerSample = ReadLe16(fields + 14);
    format.seen = true;
    // What follows the fields (an extension of 2 or 24 bytes, as a rule) is
    // skipped; a stream that cannot seek reads past it instead, a little at
    // a time, as the format chunk was always read before.
    uint32_t rest = size - MinimumFormatBytes;
    if (rest == 0 || SkipBody(source, rest) == WavReadOk) return WavReadOk;
    uint8_t discard[256];
    while (rest > 0) {
        const uint32_t step = rest < sizeof discard ? rest : static_cast<uint32_t>(sizeof discard);
        if (!Read(source, discard, step)) return WavReadShortFormat;
        rest -= step;
    }
    return WavReadOk;
}

int32_t ReadDataChunk(Source& source, uint32_t size, const Format& format, SampleBuffer& samples) {
    if (!format.seen) return WavReadDataBeforeFormat;
    if (format.bitsPerSample != 16) return WavReadNot16Bit;
    if (format.channels != 1) return WavReadNotMono;
    if (!CanHold(source, size)) return WavReadShortData;

    // A body of 0 or 1 bytes holds no sample: success with an empty buffer.
    const uint32_t count = size / 2;
    if (count == 0) {
        uint8_t odd;
        return size == 0 || Read(source, &odd, 1) ? WavReadOk : WavReadShortData;
    }

    // The body becomes the sample buffer: each sample is composed from its
    // two bytes in place, which on a little-endian host changes nothing. One
    // block instead of two keeps the peak at the data size.
    auto* body = static_cast<uint8_t*>(AllocateBlock(size));
    if (body == nullptr) return WavReadNoMemoryData;
    if (!Read(source, body, size)) {
        ReleaseBlock(body);
        return WavReadShortData;
    }
    auto* values = reinterpret_cast<int16_t*>(body);
    for (uint32_t i = 0; i < count; ++i) {
        const auto value = static_cast<int16_t>(ReadLe16(body + 2 * std::size_t{i}));
        std::memcpy(values + i, &value, sizeof value);
    }
    samples = SampleBuffer{values, count};
    return WavReadOk;
}

// The RIFF header and the chunk walk, up to and through the first data chunk.
int32_t WalkChunks(Source& source, SampleBuffer& samples, uint32_t& sampleRate) {
    uint8_t header[12];
    if (!Read(source, header, sizeof header)) return WavReadTooShort;
    if (!SameTag(header, "RIFF") || !SameTag(header + 8, "WAVE")) return WavReadNotRiffWave;

    Format format{false, 0, 0, 0};
    for (;;) {
        uint8_t chunk[8];
        if (!Read(source, chunk, sizeof chunk)) return WavReadNoData;
        const uint32_t size = ReadLe32(chunk + 4);
        if (SameTag(chunk, "fmt ")) {
            const int32_t result = ReadFormatChunk(source, size, format);
            if (result != WavReadOk) return result;
        } else if (SameTag(chunk, "data")) {
            const int32_t result = ReadDataChunk(source, size, format, samples);
            if (result == WavReadOk) sampleRate = format.sampleRate;
            return result;
        } else {
            const int32_t result = SkipBody(source, size);
            if (result != WavReadOk) return result;
        }
    }
}

// A file through the buffered C functions.
std::size_t ReadFile(void* context, void* into, std::size_t bytes) {
    return std::fread(into, 1, bytes, static_cast<std::FILE*>(context));
}

bool SkipFile(void* context, uint32_t distance) { return SeekForward(static_cast<std::FILE*>(context), distance); }

// A block of memory: a skip past its end stops at the end, where the next
// read finds nothing, as a seek past a file's end does.
struct MemoryBytes {
    const uint8_t* bytes;
    std::size_t count;
    std::size_t at;
};

std::size_t ReadMemory(void* context, void* into, std::size_t bytes) {
    auto* memory = static_cast<MemoryBytes*>(context);
    const std::size_t left = memory->count - memory->at;
    const std::size_t now = bytes < left ? bytes : left;
    if (now > 0) std::memcpy(into, memory->bytes + memory->at, now);
    memory->at += now;
    return now;
}

bool SkipMemory(void* context, uint32_t distance) {
    auto* memory = static_cast<MemoryBytes*>(context);
    const std::size_t left = memory->count - memory->at;
    memory->at += distance < left ? distance : left;
    return true;
}

}  // namespace

uint32_t ReadLe32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

uint16_t ReadLe16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

int32_t ReadWav(const ByteSource& source, SampleBuffer& samples, uint32_t& sampleRate) {
    samples = SampleBuffer{nullptr, 0};
    sampleRate = 0;
    Source walk{source, 0};
    SampleBuffer read{nullptr, 0};
    uint32_t rate = 0;
    const int32_t result = WalkChunks(walk, read, rate);
    if (result == WavReadOk) {
        samples = read;
        sampleRate = rate;
    }
    return result;
}

int32_t ReadWavMemory(const uint8_t* bytes, std::size_t count, SampleBuffer& samples, uint32_t& sampleRate) {
    MemoryBytes memory{bytes, count, 0};
    return ReadWav(ByteSource{&memory, ReadMemory, SkipMemory, true, count}, samples, sampleRate);
}

int32_t ReadWavFile(const char* path, SampleBuffer& samples, uint32_t& sampleRate) {
    samples = SampleBuffer{nullptr, 0};
    sampleRate = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return WavReadCannotOpen;
    ByteSource source{file, ReadFile, SkipFile, false, 0};
    source.lengthKnown = RegularFileLength(file, source.length);
    const int32_t result = ReadWav(source, samples, sampleRate);
    std::fclose(file);
    return result;
}

}  // namespace quorvel
