// How a stream is cut into blocks changes nothing: the same messages with
// the same fields, bit for bit, and the same summary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"

using namespace quorvel_receiver_test;

namespace {

struct Stream {
    const char* name;
    Samples frames;
    uint32_t rate;
    uint32_t channels;
    std::vector<std::string> texts;
};

// Short frames in noise; three messages at 44100 Hz in stereo, noise in one channel, and a
// recording at 8000 Hz whose messages end right at block edges for some
// block sizes.
std::vector<Stream> Streams() {
    const uint32_t rate = 44100;
    const Samples left = Joined({Silence(3333), ModelSignal(FrameOf("one"), rate, 1.01, 0.3), Silence(9000),
                                 ModelSignal(FrameOf("two, a little longer"), rate, 0.985, 0.6), Silence(15000),
                                 ModelSignal(FrameOf("three"), rate), Silence(100)});
    const Samples right = WhiteNoise(left.size(), 0.05, 31);
    const Samples mono = Joined({Silence(160 * 7), ExactSignal(FrameOf("edges")), Silence(4096 - 160 * 7 % 4096),
                                 WithNoise(ExactSignal(FrameOf("in noise")), EncoderAmplitude, 0.0, 8000, 32)});
    // A burst at 16 times full scale between two copies of a short message:
    // both come through, at every block size.
    Samples burst = WhiteNoise(4410, 16.0, 33);
    const Samples loud = Joined({Silence(5000), ModelSignal(FrameOf("before"), rate, 1.0, 0.5), Silence(3000), burst,
                                 Silence(3000), ModelSignal(FrameOf("before"), rate, 1.0, 0.5), Silence(5000)});
    // Short frames that end in noise, each acquired on the window it has
    // once two slots without either tone have followed it.
    const Samples shortOnes = WithNoise(Joined({Silence(3000), ModelSignal(FrameOf("a"), 16000, 1.0, 0.4), Silence(5000),
                                                ModelSignal(FrameOf("bc"), 16000, 0.99, 0.4), Silence(9000)}),
                                        0.4, 4.0, 16000, 34);
    return {{"short_frames_in_noise", shortOnes, 16000, 1, {"a", "bc"}},
            {"stereo_44100", Interleaved({WithNoise(left, 0.6, 15.0, rate, 30), right}), rate, 2,
             {"one", "two, a little longer", "three"}},
            {"mono_8000", mono, 8000, 1, {"edges", "in noise"}},
            {"burst_at_16_times_full_scale", loud, rate, 1, {"before", "before"}}};
}

bool SameFields(const QuorvelReceivedMessage& a, const QuorvelReceivedMessage& b) {
    return a.length == b.length && a.channel == b.channel && a.startFrame == b.startFrame &&
           a.endFrame == b.endFrame && std::memcmp(&a.rateRatio, &b.rateRatio, sizeof(double)) == 0 &&
           std::memcmp(&a.snrDb, &b.snrDb, sizeof(double)) == 0 &&
           std::memcmp(&a.toneLevelDbfs, &b.toneLevelDbfs, sizeof(double)) == 0 &&
           std::memcmp(&a.meanMargin, &b.meanMargin, sizeof(double)) == 0 &&
           std::memcmp(&a.minMargin, &b.minMargin, sizeof(double)) == 0 &&
           std::memcmp(&a.confidence, &b.confidence, sizeof(double)) == 0;
}

TEST(BlockSizeTest, ChangesNothing) {
    for (const Stream& stream : Streams()) {
        const Reception whole = ReceiveFloat(stream.frames, stream.rate, stream.channels, WholeStream);
        ASSERT_EQ(whole.status, QuorvelReceiverOk) << stream.name;
        ASSERT_EQ(TextsOf(whole), stream.texts) << stream.name << ": " << Describe(whole);
        for (const std::size_t block : {1u, 7u, 160u, 400u, 2047u, 2048u, 4096u, 65536u}) {
            const Reception cut = ReceiveFloat(stream.frames, stream.rate, stream.channels, block);
            ASSERT_EQ(TextsOf(cut), TextsOf(whole)) << stream.name << ", blocks of " << block << ": " << Describe(cut);
            for (std::size_t i = 0; i < cut.messages.size(); ++i) {
                EXPECT_TRUE(SameFields(cut.messages[i].fields, whole.messages[i].fields))
                    << stream.name << ", blocks of " << block << "\n" << Describe(cut) << "\nwhole:\n" << Describe(whole);
            }
            EXPECT_EQ(std::memcmp(&cut.summary, &whole.summary, sizeof cut.summary), 0)
                << stream.name << ", blocks of " << block << "\n" << Describe(cut) << "\nwhole:\n" << Describe(whole);
        }
    }
}

}  // namespace
