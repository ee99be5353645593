// Files for tests: a scratch folder per test program, whole-file reads and
// writes, and a builder for small RIFF files.
#ifndef QUORVEL_TESTS_TEST_FILES_H
#define QUORVEL_TESTS_TEST_FILES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel_test {

using Bytes = std::vector<uint8_t>;

// Names the cases of a parameterised test after their `name` member.
struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
        return param.param.name;
    }
};

// A fresh path in this program's scratch folder (created on first use and
// removed at exit); `name` keeps paths apart within a program.
std::string ScratchPath(const std::string& name);

bool FileExists(const std::string& path);
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// The UTF-16 form of a UTF-8 literal, for paths and messages.
std::u16string Utf16(const std::string& utf8);

// Little-endian pieces of a RIFF file, appended in order.
class RiffBuilder {
public:
    RiffBuilder& Tag(const char (&fourCharacters)[5]);
    RiffBuilder& Le16(uint32_t value);
    RiffBuilder& Le32(uint32_t value);
    RiffBuilder& Raw(const Bytes& bytes);
    // "RIFF", a size of everything after it, "WAVE".
    RiffBuilder& Header();
    // A "fmt " chunk of `bodyBytes` bytes (16 or more) with the given fields.
    RiffBuilder& Format(uint32_t channels, uint32_t sampleRate, uint32_t bitsPerSample,
                        uint32_t bodyBytes = 16, uint32_t formatTag = 1);
    // A chunk header and its body.
    RiffBuilder& Chunk(const char (&id)[5], const Bytes& body);
    RiffBuilder& Samples(const std::vector<int16_t>& samples);  // a "data" chunk
    // The bytes, with the RIFF size field patched when Header() began them.
    Bytes Build() const;

private:
    Bytes bytes_;
};

}  // namespace quorvel_test

#endif
