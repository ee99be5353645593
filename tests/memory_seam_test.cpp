// The engine's pipelines over memory: the encoder's block is the file
// Text2Sound writes, and bytes in memory decode as the same bytes in a file.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interface/decode_wav_text.h"
#include "interface/encode_wav_text.h"
#include "platform/heap.h"
#include "tests/signals.h"
#include "tests/test_files.h"

using namespace quorvel;
using namespace quorvel_test;

namespace {

// The encoder's bytes, or empty with the status.
Bytes EncodeInMemory(const Text2WavChar* message, int32_t& status) {
    // The pointer starts as a bogus non-null value and the size as 99, so the null and zero checks
    // below can pass only if EncodeWavText itself clears both outputs when it fails.
    uint8_t* wav = reinterpret_cast<uint8_t*>(1);
    uint32_t bytes = 99;
    status = EncodeWavText(message, wav, bytes);
    // The bytes are copied out before the block is released, because the result must outlive it. A
    // null block gives an empty result.
    const Bytes file = wav == nullptr ? Bytes() : Bytes(wav, wav + bytes);
    if (status != Text2SoundOk) {
        EXPECT_EQ(wav, nullptr);
        EXPECT_EQ(bytes, 0u);
    }
    // This runs on both paths, so ReleaseBlock is also handed the null pointer of a refused
    // message.
    ReleaseBlock(wav);
    return file;
}

TEST(EncodeWavTextTest, GivesTheBytesText2SoundWrites) {
    const std::u16string messages[] = {
        u"", u"A", u"Hi there", u"h\u00e9", u"\U0001F600", std::u16string{0xD800, u'x'},
        std::u16string(1999, u'x'),  // the longest
    };
    for (const std::u16string& message : messages) {
        // The name is made from the length in UTF-16 units, so the three two-unit messages share
        // encoded-2.wav; each is read back before the next overwrites it.
        const std::string path = ScratchPath("encoded-" + std::to_string(message.size()) + ".wav");
        ASSERT_EQ(Text2Sound(message.c_str(), Utf16(path).c_str()), Text2SoundOk);
        int32_t status;
        const Bytes memory = EncodeInMemory(message.c_str(), status);
        EXPECT_EQ(status, Text2SoundOk);
        EXPECT_TRUE(memory == ReadFileBytes(path)) << message.size() << " units";
    }
    int32_t status;
    // With its 0x02 and 0x03 frame bytes, the message of 1,999 letters is 2,001 bytes, or 16,008
    // bits of 160 samples: 2,561,280 samples, which take 5,122,560 bytes before the header is
    // added.
    EXPECT_EQ(EncodeInMemory(std::u16string(1999, u'x').c_str(), status).size(), LongestWavBytes)
        << "the longest message makes the largest file";
}

TEST(EncodeWavTextTest, RefusesWhatText2SoundRefuses) {
    const std::u16string tooLong(2000, u'x');
    const std::u16string tooLongInUtf8(667, u'\u20ac');  // 2001 bytes of UTF-8
    const std::u16string fits(666, u'\u20ac');           // 1998
    // The limit counts UTF-8 bytes, not units: 667 euro signs are refused although 1,999 letters
    // pass. Null is refused with the same status.
    for (const Text2WavChar* message :
         {static_cast<const Text2WavChar*>(nullptr), tooLong.c_str(), tooLongInUtf8.c_str()}) {
        int32_t status;
        EncodeInMemory(message, status);
        EXPECT_EQ(status, Text2SoundCannotOpen);
    }
    int32_t status;
    EXPECT_FALSE(EncodeInMemory(fits.c_str(), status).empty());
    EXPECT_EQ(status, Text2SoundOk);
}

// Every WAV fixture and a few made here: what DecodeWavBytes makes of the
// bytes is what DecodeWavText makes of a file of them, report and text.
std::vector<Bytes> DecodeCases() {
    std::vector<Bytes> files;
    DIR* folder = opendir(QUORVEL_FIXTURE_DIR);
    // A folder that cannot be opened gives an empty list, which the caller's check for at least 20
    // files turns into a failure.
    if (folder == nullptr) return files;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // The size is tested first so that size() - 4 cannot wrap around; a file named just ".wav"
        // is left out.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) names.push_back(name);
    }
    closedir(folder);
    // readdir promises no order, so the names are sorted to keep each case number tied to the same
    // fixture from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.push_back(ReadFileBytes(std::string(QUORVEL_FIXTURE_DIR) + "/" + name));
    const RiffBuilder mono = std::move(RiffBuilder().Header().Format(1, 8000, 16));
    files.push_back(RiffBuilder(mono).Chunk("LIST", Bytes(5000, 'i')).Samples(SignalOf({0x02, 'o', 'k', 0x03})).Build());
    files.push_back(RiffBuilder(mono).Samples(SignalOf({0x02, 0x80, 0x03})).Build());  // invalid UTF-8
    files.push_back(RiffBuilder(mono).Tag("data").Le32(0xFFFFFFF0).Raw(Bytes(16, 0)).Build());
    // An empty vector may return null from data(), so this case can hand DecodeWavBytes a null
    // address with a size of 0.
    files.push_back(Bytes());
    return files;
}

TEST(DecodeWavBytesTest, DecodesAsTheSameBytesInAFile) {
    const std::vector<Bytes> files = DecodeCases();
    ASSERT_GE(files.size(), 20u) << "the fixtures are found";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = ScratchPath("decode-" + std::to_string(i) + ".wav");
        WriteFileBytes(path, files[i]);
        for (const bool countWeak : {false, true}) {
            // Neither pointer is initialised, so both calls must set theirs even when they fail:
            // ReleaseBlock receives them on either outcome.
            Text2WavChar* fromFile;
            Text2WavChar* fromMemory;
            uint32_t fileUnits, memoryUnits;
            DecodeReport fileReport, memoryReport;
            const int32_t file = DecodeWavText(path.c_str(), countWeak, fromFile, fileUnits, fileReport);
            const int32_t memory =
                DecodeWavBytes(files[i].data(), files[i].size(), countWeak, fromMemory, memoryUnits, memoryReport);
            EXPECT_EQ(memory, file) << "case " << i;
            EXPECT_EQ(memoryReport.outcome, fileReport.outcome) << "case " << i;
            EXPECT_EQ(memoryReport.readResult, fileReport.readResult) << "case " << i;
            EXPECT_EQ(memoryReport.sampleRate, fileReport.sampleRate) << "case " << i;
            EXPECT_EQ(memoryReport.sampleCount, fileReport.sampleCount) << "case " << i;
            EXPECT_EQ(memoryReport.frameSlots, fileReport.frameSlots) << "case " << i;
            EXPECT_EQ(memoryReport.weakSlots, fileReport.weakSlots) << "case " << i;
            ASSERT_EQ(memoryUnits, fileUnits) << "case " << i;
            // The texts are compared only on success, since a u16string cannot be built from the
            // null pointer of a failed decode.
            if (file == DecodeOk) {
                EXPECT_EQ(std::u16string(fromMemory), std::u16string(fromFile)) << "case " << i;
            } else {
                EXPECT_EQ(fromMemory, nullptr) << "case " << i;
            }
            ReleaseBlock(fromFile);
            ReleaseBlock(fromMemory);
        }
    }
}

TEST(DecodeWavBytesTest, ReadsWhatTheEncoderMakes) {
    const std::u16string message = u"round trip \u00e9 \U0001F600";
    int32_t status;
    const Bytes file = EncodeInMemory(message.c_str(), status);
    ASSERT_EQ(status, Text2SoundOk);
    Text2WavChar* text;
    uint32_t units;
    DecodeReport report;
    ASSERT_EQ(DecodeWavBytes(file.data(), file.size(), true, text, units, report), DecodeOk);
    EXPECT_EQ(std::u16string(text), message);
    // The count takes in the terminating zero: the message is 15 units, two of them the surrogate
    // pair, so 16 are reported.
    EXPECT_EQ(units, message.size() + 1);
    EXPECT_EQ(report.weakSlots, 0u);
    ReleaseBlock(text);
}

}  // namespace
