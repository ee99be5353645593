#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "interface/exports.h"
#include "platform/heap.h"
#include "tests/failing_heap.h"
#include "tests/test_files.h"
#include "wav/wav_reader.h"

using namespace quorvel;
using namespace quorvel_test;

namespace {

class OutOfMemoryTest : public ::testing::Test {
protected:
    void TearDown() override {
        FailAllocation(0);
        EXPECT_EQ(LiveBlocks(), 0u) << "every block is released on every path";
    }
};

TEST_F(OutOfMemoryTest, Text2SoundReportsEachBlockAndCreatesNothing) {
    // The call allocates the frame, the bits and the samples, in that order.
    const int32_t expected[] = {Text2SoundNoMemoryFrame, Text2SoundNoMemoryBits, Text2SoundNoMemorySamples};
    for (int nth = 1; nth <= 3; ++nth) {
        const std::string path = ScratchPath("oom-" + std::to_string(nth) + ".wav");
        FailAllocation(nth);
        EXPECT_EQ(Text2Sound(u"A", Utf16(path).c_str()), expected[nth - 1]) << "allocation " << nth;
        EXPECT_FALSE(FileExists(path)) << "allocation " << nth;
        EXPECT_EQ(LiveBlocks(), 0u) << "allocation " << nth;
    }
}

TEST_F(OutOfMemoryTest, ReadWavFileReportsEachBlock) {
    const std::string path = ScratchPath("oom-read.wav");
    ASSERT_EQ(Text2Sound(u"A", Utf16(path).c_str()), Text2SoundOk);
    // Only the data body, which becomes the samples: the format fields are
    // read without a block.
    const int32_t expected[] = {WavReadNoMemoryData};
    for (int nth = 1; nth <= 1; ++nth) {
        FailAllocation(nth);
        SampleBuffer samples{reinterpret_cast<int16_t*>(1), 9};
        uint32_t rate = 9;
        EXPECT_EQ(ReadWavFile(path.c_str(), samples, rate), expected[nth - 1]) << "allocation " << nth;
        EXPECT_EQ(samples.values, nullptr);
        EXPECT_EQ(samples.count, 0u);
        EXPECT_EQ(LiveBlocks(), 0u) << "allocation " << nth;
    }
}

// Runs `body` on a thread of its own and waits for it: the thread's result
// text is released when the thread ends, so no block outlives the test.
template <class Body>
void OnOwnThread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST_F(OutOfMemoryTest, Sound2TextGivesNullAtEveryAllocationAndKeepsItsText) {
    const std::string path = ScratchPath("oom-decode.wav");
    ASSERT_EQ(Text2Sound(u"kept", Utf16(path).c_str()), Text2SoundOk);
    OnOwnThread([&] {
        const Text2WavChar* text = Sound2Text(Utf16(path).c_str());
        ASSERT_NE(text, nullptr);
        const std::size_t held = LiveBlocks();

        // Data body (the samples), bits, bytes, narrow copy, wide text.
        const int allocations = 5;
        for (int nth = 1; nth <= allocations; ++nth) {
            FailAllocation(nth);
            EXPECT_EQ(Sound2Text(Utf16(path).c_str()), nullptr) << "allocation " << nth;
            EXPECT_EQ(LiveBlocks(), held) << "allocation " << nth;
            EXPECT_EQ(std::u16string(text), u"kept") << "a failing call leaves the text as it was";
        }
        FailAllocation(allocations + 1);
        EXPECT_NE(Sound2Text(Utf16(path).c_str()), nullptr) << "the call makes exactly " << allocations << " blocks";
    });
}

TEST_F(OutOfMemoryTest, ThreadsFirstTextBlockFailingGivesNullAndItsBlockEndsWithTheThread) {
    const std::string path = ScratchPath("oom-first.wav");
    ASSERT_EQ(Text2Sound(u"first", Utf16(path).c_str()), Text2SoundOk);
    OnOwnThread([&] {
        // The five blocks of the call, then the thread's text block.
        FailAllocation(6);
        EXPECT_EQ(Sound2Text(Utf16(path).c_str()), nullptr) << "null, not an abort";
        EXPECT_EQ(LiveBlocks(), 0u);
        const Text2WavChar* text = Sound2Text(Utf16(path).c_str());
        ASSERT_NE(text, nullptr) << "a later call tries again";
        EXPECT_EQ(std::u16string(text), u"first");
        EXPECT_EQ(LiveBlocks(), 1u) << "the thread's text block, from the library's heap";
    });
    EXPECT_EQ(LiveBlocks(), 0u) << "released when the thread ended";
}

TEST_F(OutOfMemoryTest, DeclaredSizesBeyondTheFileAllocateNothing) {
    // A 60-byte file whose chunk claims 4 GiB fails at once, without asking
    // the heap for that much.
    struct Case {
        const char* name;
        Bytes file;
        int32_t result;
    };
    const Case cases[] = {
        {"data", RiffBuilder().Header().Format(1, 8000, 16).Tag("data").Le32(0xFFFFFFF0).Raw(Bytes(16, 0)).Build(),
         WavReadShortData},
        {"format", RiffBuilder().Header().Tag("fmt ").Le32(0xFFFFFFF0).Raw(Bytes(40, 0)).Build(), WavReadShortFormat},
    };
    for (const Case& c : cases) {
        const std::string path = ScratchPath(std::string("declared-") + c.name + ".wav");
        WriteFileBytes(path, c.file);
        ASSERT_EQ(c.file.size(), 60u);
        TakeLargestRequest();
        SampleBuffer samples;
        uint32_t rate;
        EXPECT_EQ(ReadWavFile(path.c_str(), samples, rate), c.result) << c.name;
        EXPECT_LE(TakeLargestRequest(), 16u) << c.name << ": only the format body of the data case";
    }
}

TEST_F(OutOfMemoryTest, FormatChunkOf4GiBIsReadFromItsFirst16Bytes) {
    // A sparse file whose format chunk truly holds 4 GiB - 16 bytes, the
    // fields in its first 16, and a data chunk after it.
    const uint32_t declared = 0xFFFFFFF0;
    const Bytes head = RiffBuilder().Tag("RIFF").Le32(0xFFFFFFFF).Tag("WAVE").Format(1, 8000, 16).Build();
    Bytes start(head.begin(), head.begin() + 20 + 16);
    for (int i = 0; i < 4; ++i) start[16 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(declared >> (8 * i));
    const Bytes data = RiffBuilder().Samples({1, -2, 3}).Build();
    const std::string path = ScratchPath("format-4gib.wav");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const off_t dataAt = off_t{20} + off_t{declared};
    const bool made = write(fd, start.data(), start.size()) == static_cast<ssize_t>(start.size()) &&
                      pwrite(fd, data.data(), data.size(), dataAt) == static_cast<ssize_t>(data.size());
    close(fd);
    if (!made) {
        unlink(path.c_str());
        GTEST_SKIP() << "no sparse file of 4 GiB here";
    }

    TakeLargestRequest();
    SampleBuffer samples;
    uint32_t rate;
    EXPECT_EQ(ReadWavFile(path.c_str(), samples, rate), WavReadOk);
    EXPECT_EQ(samples.count, 3u);
    EXPECT_EQ(rate, 8000u);
    ReleaseBlock(samples.values);
    EXPECT_EQ(TakeLargestRequest(), 6u) << "only the data body";
    unlink(path.c_str());
}

}  // namespace
