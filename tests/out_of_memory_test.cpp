/*
 * Makes a chosen allocation fail, or feeds in broken files, and checks that the library reports
 * the failure, hands back nothing and keeps no block or descriptor. FailAllocation arms the
 * failure and LiveBlocks counts what is still held; the arming outlives a test, so both fixtures
 * clear it at the end. Several tests fail allocation 1, 2, 3 and so on, then arm one past the last
 * and expect success, which proves the number of allocations. A change that adds, drops or
 * reorders allocations therefore has to change the expectations here too.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interface/decode_wav_text.h"
#include "interface/encode_wav_text.h"
#include "interface/exports.h"
#include "interface/module_hook.h"
#include "platform/heap.h"
#include "receiver/receiver.h"
#include "tests/counting_new.h"
#include "tests/failing_heap.h"
#include "tests/signals.h"
#include "tests/test_files.h"
#include "wav/wav_reader.h"

using namespace quorvel;
using namespace quorvel_test;

namespace {

class OutOfMemoryTest : public ::testing::Test {
protected:
    // The failure is disarmed first so that it cannot strike in the next test. The count then
    // covers successful results as well, so each test has to release what it was given.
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
        // The file may be created only once all three blocks are held; otherwise a failed call
        // would leave an empty or partial file behind.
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
        // The junk values show that the reader clears its outputs itself, so that a caller who
        // releases samples.values after a failure finds null there.
        SampleBuffer samples{reinterpret_cast<int16_t*>(1), 9};
        uint32_t rate = 9;
        EXPECT_EQ(ReadWavFile(path.c_str(), samples, rate), expected[nth - 1]) << "allocation " << nth;
        EXPECT_EQ(samples.values, nullptr);
        EXPECT_EQ(samples.count, 0u);
        EXPECT_EQ(LiveBlocks(), 0u) << "allocation " << nth;
    }
}

TEST_F(OutOfMemoryTest, EncodeWavTextReportsEachBlock) {
    // The frame, the bits, and the file's block, which the samples are
    // generated into.
    const int32_t expected[] = {Text2SoundNoMemoryFrame, Text2SoundNoMemoryBits, Text2SoundNoMemorySamples};
    const int allocations = 3;
    for (int nth = 1; nth <= allocations; ++nth) {
        FailAllocation(nth);
        uint8_t* wav = reinterpret_cast<uint8_t*>(1);
        uint32_t bytes = 9;
        EXPECT_EQ(EncodeWavText(u"A", wav, bytes), expected[nth - 1]) << "allocation " << nth;
        EXPECT_EQ(wav, nullptr) << "allocation " << nth;
        EXPECT_EQ(bytes, 0u) << "allocation " << nth;
        EXPECT_EQ(LiveBlocks(), 0u) << "allocation " << nth;
    }
    // If the call made a fourth allocation, that one would fail here and the status would not be
    // Text2SoundOk.
    FailAllocation(allocations + 1);
    uint8_t* wav = nullptr;
    uint32_t bytes = 0;
    EXPECT_EQ(EncodeWavText(u"A", wav, bytes), Text2SoundOk) << "the call makes exactly " << allocations << " blocks";
    EXPECT_EQ(LiveBlocks(), 1u) << "the file's block alone is held, the caller's";
    ReleaseBlock(wav);
}

TEST_F(OutOfMemoryTest, ReadWavMemoryReportsItsBlock) {
    const Bytes file = RiffBuilder().Header().Format(1, 8000, 16).Samples({1, 2, 3}).Build();
    FailAllocation(1);
    SampleBuffer samples{reinterpret_cast<int16_t*>(1), 9};
    uint32_t rate = 9;
    EXPECT_EQ(ReadWavMemory(file.data(), file.size(), samples, rate), WavReadNoMemoryData);
    EXPECT_EQ(samples.values, nullptr);
    EXPECT_EQ(samples.count, 0u);
    EXPECT_EQ(LiveBlocks(), 0u);
}

TEST_F(OutOfMemoryTest, DecodeWavBytesFailsAtEveryAllocationAndHoldsNothing) {
    uint8_t* wav = nullptr;
    uint32_t bytes = 0;
    // This block is held until the end of the test, so the loops below expect one live block after
    // a failure and not zero.
    ASSERT_EQ(EncodeWavText(u"kept", wav, bytes), Text2SoundOk);
    for (const bool countWeak : {false, true}) {
        // Data body (the samples), bits, bytes, narrow copy, wide text.
        const int allocations = 5;
        for (int nth = 1; nth <= allocations; ++nth) {
            FailAllocation(nth);
            Text2WavChar* text = reinterpret_cast<Text2WavChar*>(1);
            uint32_t units = 9;
            DecodeReport report;
            const int32_t outcome = DecodeWavBytes(wav, bytes, countWeak, text, units, report);
            // The first allocation belongs to the reader, so its failure arrives as a failed read,
            // with the cause in readResult. The four after it are made while decoding and give
            // DecodeNoMemory.
            EXPECT_EQ(outcome, nth == 1 ? DecodeReadFailed : DecodeNoMemory) << "allocation " << nth;
            if (nth == 1) {
                EXPECT_EQ(report.readResult, WavReadNoMemoryData);
            }
            EXPECT_EQ(text, nullptr) << "allocation " << nth;
            EXPECT_EQ(units, 0u) << "allocation " << nth;
            EXPECT_EQ(LiveBlocks(), 1u) << "allocation " << nth << ": the file's block alone";
        }
        FailAllocation(allocations + 1);
        Text2WavChar* text = nullptr;
        uint32_t units = 0;
        DecodeReport report;
        ASSERT_EQ(DecodeWavBytes(wav, bytes, countWeak, text, units, report), DecodeOk)
            << "the call makes exactly " << allocations << " blocks";
        EXPECT_EQ(std::u16string(text), u"kept");
        ReleaseBlock(text);
    }
    // The sixth allocation is still armed here, since the successful calls stopped at five.
    FailAllocation(0);
    ReleaseBlock(wav);
}

// Runs `body` on a thread of its own and waits for it: the thread's result
// text is released when the thread ends, so no block outlives the test.
template <class Body>
void OnOwnThread(Body body) {
    // An ASSERT that fails inside `body` ends only `body`, not the test that called it. The join
    // makes sure that the thread's blocks are gone before the caller counts again.
    std::thread thread(body);
    thread.join();
}

TEST_F(OutOfMemoryTest, Sound2TextGivesNullAtEveryAllocationAndKeepsItsText) {
    const std::string path = ScratchPath("oom-decode.wav");
    ASSERT_EQ(Text2Sound(u"kept", Utf16(path).c_str()), Text2SoundOk);
    OnOwnThread([&] {
        const Text2WavChar* text = Sound2Text(Utf16(path).c_str());
        ASSERT_NE(text, nullptr);
        // Counted after a first success, so it includes the block in which the thread keeps its
        // result; each failed call has to come back to exactly this number.
        const std::size_t held = LiveBlocks();

        // Data body (the samples), bits, bytes, narrow copy, wide text.
        const int allocations = 5;
        for (int nth = 1; nth <= allocations; ++nth) {
            FailAllocation(nth);
            // Sound2Text can report only null, so a failed read and a failed decode look the same
            // here.
            EXPECT_EQ(Sound2Text(Utf16(path).c_str()), nullptr) << "allocation " << nth;
            EXPECT_EQ(LiveBlocks(), held) << "allocation " << nth;
            EXPECT_EQ(std::u16string(text), u"kept") << "a failing call leaves the text as it was";
        }
        // The thread's text block exists by now, so five allocations are enough. A thread's first
        // call needs a sixth, which the next test makes fail.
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
        // The armed failure strikes only once, so this call finds the heap working again without a
        // FailAllocation(0).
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
        // The data case is 12 bytes of header, 24 of format chunk, 8 of data tag and size, and 16
        // of body; the format case is 12 + 8 + 40.
        ASSERT_EQ(c.file.size(), 60u);
        // Called only for its effect: it forgets the requests made so far, so that the next value
        // covers the read alone.
        TakeLargestRequest();
        SampleBuffer samples;
        uint32_t rate;
        EXPECT_EQ(ReadWavFile(path.c_str(), samples, rate), c.result) << c.name;
        EXPECT_LE(TakeLargestRequest(), 16u) << c.name << ": only the format body of the data case";
        EXPECT_EQ(ReadWavMemory(c.file.data(), c.file.size(), samples, rate), c.result) << c.name << " in memory";
        EXPECT_LE(TakeLargestRequest(), 16u) << c.name << " in memory";
    }
}

TEST_F(OutOfMemoryTest, FormatChunkOf4GiBIsReadFromItsFirst16Bytes) {
    // A sparse file whose format chunk truly holds 4 GiB - 16 bytes, the
    // fields in its first 16, and a data chunk after it.
    const uint32_t declared = 0xFFFFFFF0;
    const Bytes head = RiffBuilder().Tag("RIFF").Le32(0xFFFFFFFF).Tag("WAVE").Format(1, 8000, 16).Build();
    // The first 36 bytes are the 12 of the RIFF header, the 8 of the format chunk's tag and size,
    // and its 16 bytes of fields.
    Bytes start(head.begin(), head.begin() + 20 + 16);
    // Overwrites the chunk's size at offsets 16 to 19, lowest byte first: 0xFFFFFFF0 is stored as
    // F0 FF FF FF.
    for (int i = 0; i < 4; ++i) start[16 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(declared >> (8 * i));
    const Bytes data = RiffBuilder().Samples({1, -2, 3}).Build();
    const std::string path = ScratchPath("format-4gib.wav");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The format body starts at 20 and its size is even, so no pad byte follows it. The data chunk
    // begins at 4,294,967,300, which is past what 32 bits can hold, so a reader that kept its
    // position in 32 bits would land at 4.
    const off_t dataAt = off_t{20} + off_t{declared};
    // Only the two ends are written, and the gap that pwrite leaves takes no space where the file
    // system supports holes. Where it cannot be made, the test is skipped and not failed.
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

// The lowest descriptor that is free: any file left open below it moves it.
int LowestFreeDescriptor() {
    // POSIX open returns the lowest free number. A file leaked between two probes would hold that
    // number, and the second probe would get a higher one.
    const int fd = open("/dev/null", O_RDONLY);
    if (fd >= 0) close(fd);
    return fd;
}

// Runs `call` while a writer thread feeds `file` through a FIFO at `path`:
// the reader can neither seek nor learn the length. The file stays below
// PIPE_BUF, so the write lands whole wherever the reader stops.
template <class Call>
void ThroughFifo(const std::string& path, const Bytes& file, Call call) {
    // A reader that gives up early closes its end, and the writer's write would then end the whole
    // process by SIGPIPE. The setting applies to the process and stays in force after this call.
    std::signal(SIGPIPE, SIG_IGN);
    unlink(path.c_str());
    // Both ASSERTs stand before the thread is made, because returning from here with a std::thread
    // not yet joined would terminate the program.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    ASSERT_LT(file.size(), 4096u);
    // Opening a FIFO for writing blocks until someone opens it for reading, so the writer needs
    // its own thread. In turn `call` has to open `path`, or the join below would wait forever.
    std::thread writer([&] {
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0) return;
        EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
        close(fd);
    });
    call();
    writer.join();
}

struct FailureCase {
    const char* name;
    Bytes file;
    int32_t read;  // the reader's result; Sound2Text gives null for all
    bool throughPipe;
};

// The rate is a parameter because the reader accepts 16000 Hz with WavReadOk; that file fails only
// when it is decoded.
RiffBuilder Mono16(uint32_t rate = 8000) { return std::move(RiffBuilder().Header().Format(1, rate, 16)); }

// Cuts the signal to `keep` samples, or pads it with zeros if it is shorter. One byte is 8 slots
// of 160, or 1,280 samples, so 1,279 is one short of a byte and 159 one short of a slot.
std::vector<int16_t> Signal(const Bytes& frame, std::size_t keep) {
    std::vector<int16_t> samples = SignalOf(frame);
    samples.resize(keep);
    return samples;
}

// Holds 2,000 letters between the frame bytes, one more than the longest message the encoder
// takes.
Bytes LongTextFrame() {
    Bytes frame = {0x02};
    frame.insert(frame.end(), 2000, 'x');
    frame.push_back(0x03);
    return frame;
}

// Every way of failing after the file was opened, where a block or the file
// could be left behind.
const FailureCase FailureCases[] = {
    {"wrong_rate", Mono16(16000).Samples(Signal({0x02, 0x41, 0x03}, 1280)).Build(), WavReadOk, false},
    {"wrong_rate_through_a_pipe", Mono16(16000).Samples(Signal({0x02}, 1280)).Build(), WavReadOk, true},
    {"under_one_slot", Mono16().Samples(Signal({0x02}, 159)).Build(), WavReadOk, false},
    {"under_one_byte", Mono16().Samples(Signal({0x02}, 1279)).Build(), WavReadOk, false},
    {"no_frame", Mono16().Samples(std::vector<int16_t>(1280, 0)).Build(), WavReadOk, false},
    {"no_frame_through_a_pipe", Mono16().Samples(std::vector<int16_t>(1280, 0)).Build(), WavReadOk, true},
    {"empty_frame", Mono16().Samples(SignalOf({0x02, 0x03})).Build(), WavReadOk, false},
    {"text_too_long", Mono16().Samples(SignalOf(LongTextFrame())).Build(), WavReadOk, false},
    {"not_riff_wave", Bytes(40, 'x'), WavReadNotRiffWave, false},
    {"header_cut_short", Bytes(8, 'R'), WavReadTooShort, false},
    {"format_of_15_bytes", RiffBuilder().Header().Tag("fmt ").Le32(15).Raw(Bytes(15, 1)).Build(),
     WavReadMalformedFormat, false},
    {"format_cut_short", RiffBuilder().Header().Tag("fmt ").Le32(16).Raw(Bytes(4, 1)).Build(), WavReadShortFormat,
     false},
    {"format_cut_short_through_a_pipe", RiffBuilder().Header().Tag("fmt ").Le32(16).Raw(Bytes(4, 1)).Build(),
     WavReadShortFormat, true},
    {"data_before_format", RiffBuilder().Header().Samples({1, 2}).Build(), WavReadDataBeforeFormat, false},
    {"eight_bit", RiffBuilder().Header().Format(1, 8000, 8).Chunk("data", {1, 2}).Build(), WavReadNot16Bit, false},
    {"stereo", RiffBuilder().Header().Format(2, 8000, 16).Samples({1, 2}).Build(), WavReadNotMono, false},
    {"data_cut_short", Mono16().Tag("data").Le32(64).Raw(Bytes(10, 0)).Build(), WavReadShortData, false},
    {"data_cut_short_through_a_pipe", Mono16().Tag("data").Le32(64).Raw(Bytes(10, 0)).Build(), WavReadShortData,
     true},
    {"odd_data_byte_missing_through_a_pipe", Mono16().Tag("data").Le32(1).Build(), WavReadShortData, true},
    {"unknown_chunk_through_a_pipe", Mono16().Chunk("LIST", Bytes(4, 0)).Samples({1}).Build(), WavReadSeekFailed,
     true},
    {"no_data", Mono16().Chunk("LIST", Bytes(4, 0)).Build(), WavReadNoData, false},
};

// Only disarms the heap; the test compares the blocks itself, against the count at its start.
class FailurePathTest : public ::testing::TestWithParam<FailureCase> {
protected:
    void TearDown() override { FailAllocation(0); }
};

TEST_P(FailurePathTest, ReleasesEveryBlockAndClosesTheFile) {
    const FailureCase& c = GetParam();
    const std::string path = ScratchPath(std::string(c.name) + ".wav");
    if (!c.throughPipe) WriteFileBytes(path, c.file);
    // A plain file written once serves both runs, but a FIFO's bytes are gone after one reader, so
    // ThroughFifo makes and fills it anew for each run.
    const auto run = [&](auto call) {
        if (c.throughPipe) {
            ThroughFifo(path, c.file, call);
        } else {
            call();
        }
    };
    // Blocks and descriptors are counted before the first run and compared after each step, so
    // that a leak points to the step that caused it.
    const std::size_t blocks = LiveBlocks();
    const int lowestFree = LowestFreeDescriptor();
    ASSERT_GE(lowestFree, 0);

    run([&] {
        SampleBuffer samples;
        uint32_t rate;
        EXPECT_EQ(ReadWavFile(path.c_str(), samples, rate), c.read);
        // The cases that expect WavReadOk hand over real samples, which belong to the caller;
        // without this release the count below would be one too high.
        ReleaseBlock(samples.values);
    });
    EXPECT_EQ(LiveBlocks(), blocks) << "reader";
    EXPECT_EQ(LowestFreeDescriptor(), lowestFree) << "reader";

    run([&] { EXPECT_EQ(Sound2Text(Utf16(path).c_str()), nullptr); });
    EXPECT_EQ(LiveBlocks(), blocks) << "decoding call";
    EXPECT_EQ(LowestFreeDescriptor(), lowestFree) << "decoding call";

    // The same bytes in memory, which can always be skipped through.
    Text2WavChar* text = nullptr;
    uint32_t units = 0;
    DecodeReport report;
    EXPECT_NE(DecodeWavBytes(c.file.data(), c.file.size(), true, text, units, report), DecodeOk);
    EXPECT_EQ(text, nullptr);
    // The expected results of the pipe cases hold only for a pipe: it cannot seek past the LIST
    // chunk of unknown_chunk_through_a_pipe, while in memory that chunk is skipped and the sample
    // after it is read.
    if (!c.throughPipe) {
        EXPECT_EQ(report.readResult, c.read) << "in memory";
    }
    EXPECT_EQ(LiveBlocks(), blocks) << "decoding bytes";
}

INSTANTIATE_TEST_SUITE_P(Cases, FailurePathTest, ::testing::ValuesIn(FailureCases), quorvel_test::CaseName());

TEST_F(OutOfMemoryTest, DeclaredSizeIsCheckedPastASkippedChunk) {
    // A data chunk declaring more than is left after a long chunk in front:
    // only a walk that counts the skipped body refuses it before allocating.
    const Bytes file = Mono16().Chunk("LIST", Bytes(4000, 0)).Tag("data").Le32(4000).Raw(Bytes(16, 0)).Build();
    const std::string path = ScratchPath("declared-after-skip.wav");
    WriteFileBytes(path, file);
    TakeLargestRequest();
    SampleBuffer samples;
    uint32_t rate;
    // The file is 4,068 bytes long, so 4,000 declared bytes look possible against the whole
    // length. The data body begins at 4,052, however, and only 16 bytes are left there.
    EXPECT_EQ(ReadWavFile(path.c_str(), samples, rate), WavReadShortData);
    EXPECT_LE(TakeLargestRequest(), 16u) << "only the format body";
}

// The receiver's blocks: itself, the acquisition's two running sums, the
// resampler's kernel when the stream is not at 8000 Hz, and each channel's
// ring and (when resampling) its resampler's history.
struct ReceiverShape {
    uint32_t rate;
    uint32_t channels;
    int blocks;
};

TEST_F(OutOfMemoryTest, ReceiverCreateFailsAtEachAllocationAndKeepsNothing) {
    // At 8000 Hz three channels need 1 + 2 + 3 = 6 blocks. At 96000 Hz the kernel makes the shared
    // blocks 4, and eight channels add a ring and a history each: 4 + 16 = 20.
    const ReceiverShape shapes[] = {{8000, 1, 4}, {8000, 3, 6}, {44100, 1, 6}, {48000, 2, 8}, {96000, 8, 20}};
    for (const ReceiverShape& shape : shapes) {
        for (int nth = 1; nth <= shape.blocks; ++nth) {
            FailAllocation(nth);
            QuorvelReceiver* receiver = reinterpret_cast<QuorvelReceiver*>(1);
            EXPECT_EQ(QuorvelReceiverCreate(shape.rate, shape.channels, &receiver), QuorvelReceiverNoMemory)
                << shape.rate << " Hz, " << shape.channels << " channels, allocation " << nth;
            EXPECT_EQ(receiver, nullptr);
            EXPECT_EQ(LiveBlocks(), 0u) << shape.rate << " Hz, allocation " << nth;
        }
        FailAllocation(0);
        QuorvelReceiver* receiver = nullptr;
        ASSERT_EQ(QuorvelReceiverCreate(shape.rate, shape.channels, &receiver), QuorvelReceiverOk);
        // Each allocation counted in the loop is still held after success, so none of them is a
        // temporary that Create frees before it returns. Destroy then has to bring the count back
        // to 0 for the fixture's check.
        EXPECT_EQ(LiveBlocks(), static_cast<std::size_t>(shape.blocks)) << shape.rate << " Hz";
        QuorvelReceiverDestroy(receiver);
    }
}

TEST(ModuleRecordTest, DetachReleasesTheRegistration) {
    int instance = 0;
    // Later counts are compared with this one and not with 0, since other objects of the process
    // may be live already.
    const std::size_t before = LiveObjects();
    ASSERT_EQ(ModuleHook(&instance, ProcessAttach, nullptr), 1);
    // This is noted while the module is attached and checked only after the detach, when the list
    // is empty and can no longer show that a registration was there.
    const bool registered = ModuleRecord.registrations != nullptr;
    const std::size_t attached = LiveObjects();
    ModuleHook(&instance, ProcessDetach, nullptr);
    EXPECT_TRUE(registered);
    EXPECT_EQ(attached, before + 1);
    EXPECT_EQ(LiveObjects(), before) << "the registration is deleted at detach";
}

}  // namespace
