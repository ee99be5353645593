/*
 * Checks the WAV reader on files built chunk by chunk in memory, comparing result code, samples
 * and rate with what each table row expects. The same rows are read from disk and from memory;
 * separate tests read through a FIFO and through callbacks that refuse to skip. A round trip feeds
 * the writer's output back to the reader. Sample buffers come from the reader and go back through
 * ReleaseBlock after the comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/heap.h"
#include "tests/test_files.h"
#include "wav/wav_reader.h"
#include "wav/wav_writer.h"

using namespace quorvel;
using namespace quorvel_test;

namespace {

// 0x1234 has two different bytes and -2 is negative, so swapped bytes or a lost sign would change
// the comparison.
const std::vector<int16_t> Three = {1, -2, 0x1234};

struct ReadCase {
    const char* name;
    Bytes file;
    int32_t result;
    std::vector<int16_t> samples;  // on success
    uint32_t rate;                 // on success
};

// Returns by value, so the bytes are moved out of the temporary builder before it is destroyed at
// the end of the statement.
RiffBuilder Mono16(uint32_t rate = 8000) { return std::move(RiffBuilder().Header().Format(1, rate, 16)); }

// Seven data bytes give three samples, and the 9 is dropped. A stereo 8-bit format followed by a
// mono 16-bit one passes, so width and channels can be judged only once the data chunk is met.
// Sizes of 0x80000000 and more would be negative as signed 32-bit numbers; the skip has to go
// forward past the end, giving WavReadNoData. A format body under 16 bytes is malformed even when
// all its bytes are there, while one that the file cuts off is short.
const ReadCase ReadCases[] = {
    // Files the reader takes.
    {"plain", Mono16().Samples(Three).Build(), WavReadOk, Three, 8000},
    {"other_rate_is_returned", Mono16(16000).Samples(Three).Build(), WavReadOk, Three, 16000},
    {"list_chunk_between", Mono16().Chunk("LIST", Bytes(26, 'i')).Samples(Three).Build(), WavReadOk, Three, 8000},
    {"odd_chunk_has_no_pad_byte", Mono16().Chunk("junk", Bytes(3, 0)).Samples(Three).Build(), WavReadOk, Three, 8000},
    {"other_format_tag", RiffBuilder().Header().Format(1, 8000, 16, 16, 0xFFFE).Samples(Three).Build(), WavReadOk,
     Three, 8000},
    {"format_of_18_bytes", RiffBuilder().Header().Format(1, 8000, 16, 18).Samples(Three).Build(), WavReadOk, Three,
     8000},
    {"format_of_40_bytes", RiffBuilder().Header().Format(1, 8000, 16, 40).Samples(Three).Build(), WavReadOk, Three,
     8000},
    {"last_format_counts", RiffBuilder().Header().Format(2, 44100, 8).Format(1, 8000, 16).Samples(Three).Build(),
     WavReadOk, Three, 8000},
    {"odd_data_drops_its_last_byte", Mono16().Chunk("data", {1, 0, 2, 0, 3, 0, 9}).Build(), WavReadOk, {1, 2, 3},
     8000},
    {"data_of_one_byte", Mono16().Chunk("data", {7}).Build(), WavReadOk, {}, 8000},
    {"data_of_no_bytes", Mono16().Chunk("data", {}).Build(), WavReadOk, {}, 8000},
    {"only_the_first_data_chunk", Mono16().Samples({5}).Samples(Three).Build(), WavReadOk, {5}, 8000},
    {"riff_size_not_examined", RiffBuilder().Tag("RIFF").Le32(3).Tag("WAVE").Format(1, 8000, 16).Samples(Three).Build(),
     WavReadOk, Three, 8000},

    // Files it refuses, one for every result code.
    {"eleven_bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, WavReadTooShort, {}, 0},
    {"not_riff", RiffBuilder().Tag("RIFX").Le32(0).Tag("WAVE").Build(), WavReadNotRiffWave, {}, 0},
    {"not_wave", RiffBuilder().Tag("RIFF").Le32(0).Tag("AVI ").Build(), WavReadNotRiffWave, {}, 0},
    {"format_cut_short", RiffBuilder().Header().Tag("fmt ").Le32(16).Le16(1).Le16(1).Build(), WavReadShortFormat,
     {}, 0},
    {"format_declared_4_gib", RiffBuilder().Header().Tag("fmt ").Le32(0xFFFFFFFF).Raw(Bytes(16, 0)).Build(),
     WavReadShortFormat, {}, 0},
    {"data_before_format", RiffBuilder().Header().Samples(Three).Format(1, 8000, 16).Build(), WavReadDataBeforeFormat,
     {}, 0},
    {"eight_bit", RiffBuilder().Header().Format(1, 8000, 8).Chunk("data", {1, 2, 3}).Build(), WavReadNot16Bit, {}, 0},
    {"stereo", RiffBuilder().Header().Format(2, 8000, 16).Samples(Three).Build(), WavReadNotMono, {}, 0},
    {"data_cut_short", Mono16().Tag("data").Le32(100).Raw(Bytes(10, 0)).Build(), WavReadShortData, {}, 0},
    {"data_declared_4_gib", Mono16().Tag("data").Le32(0xFFFFFFFF).Raw(Bytes(16, 0)).Build(), WavReadShortData, {}, 0},
    {"only_the_header", RiffBuilder().Header().Build(), WavReadNoData, {}, 0},
    {"ends_after_format", Mono16().Build(), WavReadNoData, {}, 0},
    {"chunk_header_cut_short", Mono16().Raw({'d', 'a'}).Build(), WavReadNoData, {}, 0},
    {"chunk_of_2_gib_is_skipped_forward", Mono16().Tag("LIST").Le32(0x80000000).Samples(Three).Build(), WavReadNoData,
     {}, 0},
    {"chunk_of_4_gib_is_skipped_forward", Mono16().Tag("LIST").Le32(0xFFFFFFFF).Samples(Three).Build(), WavReadNoData,
     {}, 0},
    {"format_of_14_bytes", RiffBuilder().Header().Tag("fmt ").Le32(14).Raw(Bytes(14, 1)).Samples(Three).Build(),
     WavReadMalformedFormat, {}, 0},
    {"format_of_15_bytes", RiffBuilder().Header().Tag("fmt ").Le32(15).Raw(Bytes(15, 1)).Samples(Three).Build(),
     WavReadMalformedFormat, {}, 0},
    {"format_of_0_bytes", RiffBuilder().Header().Tag("fmt ").Le32(0).Samples(Three).Build(), WavReadMalformedFormat,
     {}, 0},
};

// Carries no state and only binds the row type. The instantiated suite is called
// Cases/WavReaderTest, so the plain TEST blocks that use the same name form a suite of their own.
class WavReaderTest : public ::testing::TestWithParam<ReadCase> {};

// The same bytes give the same result from a file and from memory.
TEST_P(WavReaderTest, ReadsOrRefuses) {
    const ReadCase& c = GetParam();
    const std::string path = ScratchPath(std::string(c.name) + ".wav");
    WriteFileBytes(path, c.file);
    for (const bool inMemory : {false, true}) {
        const char* const from = inMemory ? "memory" : "file";
        // Starts from a bogus pointer and count, and a bogus rate below, so that a refused read
        // passes only if the reader itself cleared all three.
        SampleBuffer samples{reinterpret_cast<int16_t*>(1), 99};
        uint32_t rate = 99;
        const int32_t result = inMemory ? ReadWavMemory(c.file.data(), c.file.size(), samples, rate)
                                        : ReadWavFile(path.c_str(), samples, rate);
        ASSERT_EQ(result, c.result) << from;
        if (c.result == WavReadOk) {
            EXPECT_EQ(std::vector<int16_t>(samples.values, samples.values + samples.count), c.samples) << from;
            EXPECT_EQ(rate, c.rate) << from;
        } else {
            EXPECT_EQ(samples.values, nullptr) << from;
            EXPECT_EQ(samples.count, 0u) << from;
            EXPECT_EQ(rate, 0u) << from;
        }
        ReleaseBlock(samples.values);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WavReaderTest, ::testing::ValuesIn(ReadCases),
                         quorvel_test::CaseName());

TEST(WavReaderTest, MissingFileCannotBeOpened) {
    SampleBuffer samples;
    uint32_t rate;
    EXPECT_EQ(ReadWavFile(ScratchPath("absent.wav").c_str(), samples, rate), WavReadCannotOpen);
}

TEST(WavReaderTest, ReadsWhatTheWriterWrites) {
    std::vector<int16_t> written(5000);
    // The subtraction wraps in std::size_t and the cast keeps the low 16 bits: index 0 gives
    // -30000, 4828 gives 32764 and 4829 wraps to -32759. As 13 is odd, no two of the 5000 values
    // are equal, so a misplaced sample shows.
    for (std::size_t i = 0; i < written.size(); ++i) written[i] = static_cast<int16_t>(i * 13 - 30000);
    const std::string path = ScratchPath("round-trip.wav");
    ASSERT_EQ(WriteWavFile(path.c_str(), written.data(), 5000, 8000), WavWriteOk);
    SampleBuffer samples;
    uint32_t rate;
    ASSERT_EQ(ReadWavFile(path.c_str(), samples, rate), WavReadOk);
    EXPECT_EQ(std::vector<int16_t>(samples.values, samples.values + samples.count), written);
    EXPECT_EQ(rate, 8000u);
    ReleaseBlock(samples.values);
}

TEST(ReadLeTest, ComposesLowestByteFirst) {
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0xF2};
    EXPECT_EQ(ReadLe32(bytes), 0xF2345678u);
    EXPECT_EQ(ReadLe16(bytes + 2), 0xF234u);
}

// Through a pipe the file's length cannot be known: the reader cannot seek,
// and a body is read as declared.
int32_t ReadThroughPipe(const Bytes& file) {
    // With the signal ignored, a write to a pipe whose reader has left returns an error that the
    // check below reports, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string path = ScratchPath("pipe");
    // mkfifo fails on an existing path, and every call here uses the same one.
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0) return 1;
    // Opening a FIFO waits for the other end, so writing needs its own thread; one thread doing
    // both would hang in its first open.
    std::thread writer([&] {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0) return;
        // Below PIPE_BUF, so the write lands whole before the reader can close.
        EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
        // Closing gives the reader its end of file; while a writer holds the pipe open, a read
        // past the last byte would wait.
        close(fd);
    });
    SampleBuffer samples;
    uint32_t rate;
    const int32_t result = ReadWavFile(path.c_str(), samples, rate);
    // The thread uses `path` and `file` by reference, so it must finish before they go away.
    writer.join();
    ReleaseBlock(samples.values);
    return result;
}

TEST(WavReaderTest, ThroughAPipe) {
    EXPECT_EQ(ReadThroughPipe(Mono16().Samples(Three).Build()), WavReadOk);
    EXPECT_EQ(ReadThroughPipe(Mono16().Chunk("LIST", Bytes(4, 0)).Samples(Three).Build()), WavReadSeekFailed);
    EXPECT_EQ(ReadThroughPipe(Mono16().Tag("data").Le32(64).Raw(Bytes(10, 0)).Build()), WavReadShortData);
    // A format chunk's body past its 16 bytes cannot be skipped on a pipe, so
    // it is read past: 18- and 40-byte format chunks stream as before.
    EXPECT_EQ(ReadThroughPipe(RiffBuilder().Header().Format(1, 8000, 16, 18).Samples(Three).Build()), WavReadOk);
    EXPECT_EQ(ReadThroughPipe(RiffBuilder().Header().Format(1, 8000, 16, 40).Samples(Three).Build()), WavReadOk);

    // One body byte is declared and none follows. A lone byte that is present makes zero samples,
    // but a missing one is still a short body.
    EXPECT_EQ(ReadThroughPipe(Mono16().Tag("data").Le32(1).Build()), WavReadShortData) << "a declared odd byte";
}

// A byte source of the caller's that cannot skip, as a pipe cannot seek:
// the reader refuses to skip a chunk and reads past a format chunk's rest,
// as it does on a pipe; every read asks for no more than the walk needs.
struct UnskippableBytes {
    const Bytes& file;
    // Never passes the file's size, which keeps the subtraction in ReadUnskippable from wrapping.
    std::size_t at;
    std::size_t skips;
};

// Gives fewer bytes than asked when the file runs out: with 10 left, a request for 64 returns 10
// and the next returns 0, which stands for the end.
std::size_t ReadUnskippable(void* context, void* into, std::size_t bytes) {
    auto* source = static_cast<UnskippableBytes*>(context);
    const std::size_t now = std::min(bytes, source->file.size() - source->at);
    std::copy(source->file.begin() + static_cast<std::ptrdiff_t>(source->at),
              source->file.begin() + static_cast<std::ptrdiff_t>(source->at + now), static_cast<uint8_t*>(into));
    source->at += now;
    return now;
}

// Counts the request and leaves the position alone, so the bytes that were not skipped can still
// be read.
bool RefuseSkip(void* context, uint32_t) {
    ++static_cast<UnskippableBytes*>(context)->skips;
    return false;
}

TEST(WavReaderTest, FromASourceThatCannotSkip) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t result;
        std::size_t skips;  // asked for
    };
    // The 40-byte format asks for one skip, is refused, and succeeds by reading the 24 bytes left;
    // the LIST chunk's refusal ends the read instead.
    const Case cases[] = {
        {"plain", Mono16().Samples(Three).Build(), WavReadOk, 0},
        {"list_chunk", Mono16().Chunk("LIST", Bytes(4, 0)).Samples(Three).Build(), WavReadSeekFailed, 1},
        {"format_of_40_bytes", RiffBuilder().Header().Format(1, 8000, 16, 40).Samples(Three).Build(), WavReadOk, 1},
        {"data_cut_short", Mono16().Tag("data").Le32(64).Raw(Bytes(10, 0)).Build(), WavReadShortData, 0},
    };
    for (const Case& c : cases) {
        UnskippableBytes bytes{c.file, 0, 0};
        SampleBuffer samples;
        uint32_t rate;
        EXPECT_EQ(ReadWav(ByteSource{&bytes, ReadUnskippable, RefuseSkip, false, 0}, samples, rate), c.result)
            << c.name;
        EXPECT_EQ(bytes.skips, c.skips) << c.name;
        if (c.result == WavReadOk) {
            EXPECT_EQ(std::vector<int16_t>(samples.values, samples.values + samples.count), Three) << c.name;
            EXPECT_EQ(bytes.at, c.file.size()) << c.name << ": read to the data body's end";
        }
        ReleaseBlock(samples.values);
    }
}

}  // namespace
