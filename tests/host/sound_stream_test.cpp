// A WAV stream read from a pipe as it arrives: every sample once, in order,
// whatever the sizes of the writer's writes and of the reader's blocks, and
// nothing read is kept once the stream is open (a stream may run for days:
// what it holds must not grow with it).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/sound_input.h"
#include "tests/test_files.h"

namespace {

void PutLittleEndian(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

// `samples` as a 16-bit stereo WAV stream at 8000 Hz, as a writer to a
// pipe makes it (its sizes the placeholder 0xFFFFFFFF).
std::string WavStream(const std::vector<int16_t>& samples) {
    std::string bytes = "RIFF";
    PutLittleEndian(bytes, 0xFFFFFFFFu, 4);
    bytes += "WAVEfmt ";
    PutLittleEndian(bytes, 16, 4);
    PutLittleEndian(bytes, 1, 2);
    PutLittleEndian(bytes, 2, 2);
    PutLittleEndian(bytes, 8000, 4);
    PutLittleEndian(bytes, 8000 * 4, 4);
    PutLittleEndian(bytes, 4, 2);
    PutLittleEndian(bytes, 16, 2);
    bytes += "data";
    PutLittleEndian(bytes, 0xFFFFFFFFu, 4);
    for (const int16_t sample : samples) PutLittleEndian(bytes, static_cast<uint16_t>(sample), 2);
    return bytes;
}

// `frames` stereo frames of a pattern that no two neighbouring samples share.
std::vector<int16_t> Pattern(std::size_t frames) {
    std::vector<int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<int32_t>((i * 7919u) % 65536u) - 32768);
    }
    return samples;
}

struct Case {
    std::string name;
    std::size_t writeBytes;   // the writer's writes
    std::size_t blockFrames;  // the reader's blocks
    bool asFloat;             // read as floats (libsndfile converts) or as stored
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SoundStreamTest : public ::testing::TestWithParam<Case> {};

TEST_P(SoundStreamTest, EverySampleOnceAndNothingReadIsKept) {
    const Case& c = GetParam();
    // Four times what a pipe holds and what one read of the opening takes.
    const std::vector<int16_t> samples = Pattern(65536);
    const std::string bytes = WavStream(samples);
    // The writer, ended however the test ends: the reader's end closed
    // (its writes then fail) and the thread joined.
    struct Writer {
        int ends[2] = {-1, -1};
        std::thread thread;
        ~Writer() {
            if (ends[0] >= 0) close(ends[0]);
            if (thread.joinable()) thread.join();
        }
    } writer;
    std::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(pipe(writer.ends), 0);
    const int writeEnd = writer.ends[1];
    writer.thread = std::thread([&bytes, &c, writeEnd] {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t put = write(writeEnd, bytes.data() + at, std::min(c.writeBytes, bytes.size() - at));
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
        }
        close(writeEnd);
    });
    quorvel::host::SoundInput input;
    quorvel::host::Failure why;
    ASSERT_TRUE(quorvel::host::OpenSoundStream(writer.ends[0], input, why)) << why.words;
    EXPECT_TRUE(input.format.sixteenBit);
    EXPECT_EQ(input.format.channels, 2u);
    const std::size_t keptAtOpen = input.stream->kept.size();
    std::vector<int16_t> read16;
    std::vector<float> readFloat;
    std::vector<int16_t> block16(c.blockFrames * 2);
    std::vector<float> blockFloat(c.blockFrames * 2);
    for (;;) {
        std::size_t frames = 0;
        const bool readOk =
            c.asFloat ? quorvel::host::ReadSoundFrames(input, blockFloat.data(), c.blockFrames, frames, why)
                      : quorvel::host::ReadSoundFrames16(input, block16.data(), c.blockFrames, frames, why);
        if (!readOk) quorvel::host::CloseSoundInput(input);
        ASSERT_TRUE(readOk) << why.words;
        if (frames == 0) break;
        const auto values = static_cast<std::ptrdiff_t>(frames * 2);
        if (c.asFloat) readFloat.insert(readFloat.end(), blockFloat.begin(), blockFloat.begin() + values);
        else read16.insert(read16.end(), block16.begin(), block16.begin() + values);
        const std::size_t kept = input.stream->kept.size();
        if (kept > keptAtOpen) quorvel::host::CloseSoundInput(input);
        ASSERT_LE(kept, keptAtOpen) << "kept after " << (c.asFloat ? readFloat.size() : read16.size()) / 2 << " frames";
    }
    quorvel::host::CloseSoundInput(input);
    if (c.asFloat) {
        ASSERT_EQ(readFloat.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(readFloat[i], static_cast<float>(samples[i]) / 32768.0f) << "sample " << i;
        }
    } else {
        EXPECT_EQ(read16, samples);
    }
}

INSTANTIATE_TEST_SUITE_P(
    WritesAndBlocks, SoundStreamTest,
    ::testing::Values(Case{"whole_writes_one_second_blocks", 1 << 20, 8000, false},
                      Case{"small_writes_one_frame_blocks", 1000, 1, false},
                      Case{"odd_writes_odd_blocks", 4093, 2399, false},
                      Case{"small_writes_large_blocks_as_floats", 1000, 48000, true}),
    quorvel_test::CaseName());

}  // namespace
