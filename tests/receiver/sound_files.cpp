/*
 * Encodes samples into a sound file and decodes one again without touching the disk. libsndfile
 * does its file access through five callbacks, which work on a byte vector with a single position
 * for reading and writing. Each call has a MemoryFile of its own, handed to the callbacks as their
 * user pointer, so calls share only the callback table.
 */
#include "tests/receiver/sound_files.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace quorvel_receiver_test {
namespace {

// A file in memory for libsndfile's virtual I/O.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

// SEEK_SET leaves the base at 0. A target before the start is refused and the position kept; one
// past the end is allowed.
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto& f = *static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = f.position;
    if (whence == SEEK_END) base = static_cast<sf_count_t>(f.bytes.size());
    const sf_count_t to = base + offset;
    if (to < 0) return -1;
    f.position = to;
    return to;
}

sf_count_t Read(void* to, sf_count_t count, void* user) {
    auto& f = *static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(f.bytes.size());
    // With 100 bytes and the position at 90, a request for 64 gives 10; from position 120 it gives
    // 0, not a negative count.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - f.position));
    if (n > 0) std::memcpy(to, f.bytes.data() + f.position, static_cast<std::size_t>(n));
    f.position += n;
    return n;
}

sf_count_t Write(const void* from, sf_count_t count, void* user) {
    auto& f = *static_cast<MemoryFile*>(user);
    const auto end = static_cast<std::size_t>(f.position + count);
    // Grows but never shrinks, so going back to rewrite a header keeps the sound after it. A gap
    // left by a seek fills with zeros.
    if (f.bytes.size() < end) f.bytes.resize(end);
    std::memcpy(f.bytes.data() + f.position, from, static_cast<std::size_t>(count));
    f.position += count;
    return count;
}

sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->position; }

// Filled by position, so the order must stay that of SF_VIRTUAL_IO's fields.
SF_VIRTUAL_IO Memory = {Length, Seek, Read, Write, Tell};

}  // namespace

bool CanWrite(uint32_t sampleRate, uint32_t channels, int format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = static_cast<int>(channels);
    info.format = format;
    return sf_format_check(&info) != 0;
}

std::vector<uint8_t> SoundFileBytes(const Samples& frames, uint32_t sampleRate, uint32_t channels, int format) {
    MemoryFile file;
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = static_cast<int>(channels);
    info.format = format;
    SNDFILE* sound = sf_open_virtual(&Memory, SFM_WRITE, &info, &file);
    if (sound == nullptr) return {};
    // Floats beyond full scale clip in integer encodings rather than wrap.
    sf_command(sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // libsndfile counts frames, one sample per channel: 1000 stereo floats are 500.
    const auto count = static_cast<sf_count_t>(frames.size() / channels);
    const bool written = sf_writef_float(sound, frames.data(), count) == count;
    // Closing comes first in the condition so that it also happens after a short write. It
    // completes the file, so the bytes are taken only afterwards.
    if (sf_close(sound) != 0 || !written) return {};
    return file.bytes;
}

bool ReadSoundFileBytes(const std::vector<uint8_t>& bytes, Samples& frames, uint32_t& sampleRate,
                        uint32_t& channels) {
    MemoryFile file;
    file.bytes = bytes;
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&Memory, SFM_READ, &info, &file);
    if (sound == nullptr) return false;
    sampleRate = static_cast<uint32_t>(info.samplerate);
    channels = static_cast<uint32_t>(info.channels);
    frames.clear();
    float block[4096];
    // Whole frames only: 2048 for stereo.
    const sf_count_t blockFrames = static_cast<sf_count_t>(sizeof block / sizeof block[0]) / info.channels;
    sf_count_t n;
    while ((n = sf_readf_float(sound, block, blockFrames)) > 0) {
        frames.insert(frames.end(), block, block + n * info.channels);
    }
    // A read gives 0 at the end and on an error alike; only the handle tells which, so it is asked
    // before closing.
    const bool failed = sf_error(sound) != SF_ERR_NO_ERROR;
    sf_close(sound);
    return !failed;
}

}  // namespace quorvel_receiver_test
