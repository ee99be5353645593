/*
 * Gives tests a private folder, whole-file input and output, UTF-16 conversion and a byte-level
 * RIFF builder. The first request for a path creates the folder and registers its removal at exit;
 * later requests only join names to it. The builder appends to one byte vector and returns itself,
 * so calls chain in file order, and the overall size is filled in when the bytes are taken.
 */
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel_test {
namespace {

// remove() deletes files and empty directories alike. Its nonzero result on failure stops the
// walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Created on first use and removed with everything in it at exit. The name
// lives on the heap so that it outlives every static destructor.
const std::string& ScratchFolder() {
    static const std::string* folder = [] {
        std::string pattern = ::testing::TempDir() + "quorvel-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // name is copied only afterwards.
        if (mkdtemp(&pattern[0]) == nullptr) std::abort();
        auto* name = new std::string(pattern);
        // FTW_DEPTH visits a folder's contents before the folder, which must be empty to be
        // removed. FTW_PHYS does not follow symbolic links, so the removal stays inside the
        // folder.
        std::atexit([] { nftw(ScratchFolder().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); });
        return name;
    }();
    return *folder;
}

}  // namespace

std::string ScratchPath(const std::string& name) { return ScratchFolder() + "/" + name; }

// True for whatever stat can reach, including directories and devices.
bool FileExists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone decides the length, and nothing is validated, so the input must be
        // well-formed UTF-8.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves only the lead's payload bits: for three bytes the mask is 0x0F, so E2
        // 82 AC gives 2, then 0x82, then 0x20AC.
        char32_t code = length == 1 ? char32_t{lead} : char32_t{lead} & (char32_t{0x3F} >> (length - 1));
        for (std::size_t j = 1; j < length; ++j) code = code << 6 | (char32_t{static_cast<unsigned char>(utf8[i + j])} & 0x3F);
        if (code >= 0x10000) {
            // Code points past 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // whose upper bits 0x3D and lower ten bits 0x200 give D83D DE00.
            out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return out;
}

RiffBuilder& RiffBuilder::Tag(const char (&fourCharacters)[5]) {
    // Four characters are copied, not five, to leave out the literal's terminating zero.
    bytes_.insert(bytes_.end(), fourCharacters, fourCharacters + 4);
    return *this;
}

RiffBuilder& RiffBuilder::Le16(uint32_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
    return *this;
}

RiffBuilder& RiffBuilder::Le32(uint32_t value) {
    Le16(value & 0xFFFF);
    return Le16(value >> 16);
}

RiffBuilder& RiffBuilder::Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

RiffBuilder& RiffBuilder::Header() { return Tag("RIFF").Le32(0).Tag("WAVE"); }

RiffBuilder& RiffBuilder::Format(uint32_t channels, uint32_t sampleRate, uint32_t bitsPerSample,
                                 uint32_t bodyBytes, uint32_t formatTag) {
    const uint32_t blockAlign = channels * bitsPerSample / 8;
    Tag("fmt ").Le32(bodyBytes).Le16(formatTag).Le16(channels).Le32(sampleRate);
    Le32(sampleRate * blockAlign).Le16(blockAlign).Le16(bitsPerSample);
    // Bytes past the 16 standard ones are zeros. The subtraction is unsigned, so a smaller body
    // size would wrap to a huge count.
    return Raw(Bytes(bodyBytes - 16, 0));
}

RiffBuilder& RiffBuilder::Chunk(const char (&id)[5], const Bytes& body) {
    // The size is that of the body as given, and no pad byte follows an odd one.
    return Tag(id).Le32(static_cast<uint32_t>(body.size())).Raw(body);
}

RiffBuilder& RiffBuilder::Samples(const std::vector<int16_t>& samples) {
    Tag("data").Le32(static_cast<uint32_t>(2 * samples.size()));
    for (int16_t sample : samples) Le16(static_cast<uint16_t>(sample));
    return *this;
}

Bytes RiffBuilder::Build() const {
    Bytes out = bytes_;
    if (out.size() >= 12 && std::memcmp(out.data(), "RIFF", 4) == 0) {
        // The RIFF size leaves out the tag and the size field itself, so 44 bytes in all give 36.
        // Only the copy is patched, and the builder can go on appending.
        const auto size = static_cast<uint32_t>(out.size() - 8);
        for (int i = 0; i < 4; ++i) out[4 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    }
    return out;
}

}  // namespace quorvel_test
