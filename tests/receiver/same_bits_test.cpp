// The receiver gives the same bits on every compiler and processor: a
// recording made from integers only (a tone table, noise from an integer
// generator, a sender's clock error made by resampling in fixed point)
// goes through the receiver, and a hash of every field it reports, the
// doubles' raw bits among them, must equal the one pinned in
// integer_recording.h (which the Windows host of the DLL checks too). The
// recording's own hash is pinned beside it, so that a change in what the
// test feeds shows as such and not as the receiver's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/receiver/integer_recording.h"
#include "tests/receiver/reception.h"

using namespace quorvel_integer_recording;

namespace {

TEST(SameBitsOnEveryTarget, EveryReportedFieldOfAnIntegerRecording) {
    for (const PinnedCase& c : PinnedCases) {
        const Pcm pcm = PinnedRecording(c);
        EXPECT_EQ(HashOfSamples(pcm), c.samplesHash)
            << c.name << ": the recording's hash 0x" << std::hex << HashOfSamples(pcm);
        quorvel_receiver_test::Samples samples(pcm.size());
        for (std::size_t i = 0; i < pcm.size(); ++i) samples[i] = static_cast<float>(pcm[i]) / 32768.0f;  // exact
        const quorvel_receiver_test::Reception r = quorvel_receiver_test::ReceiveInt16(samples, c.rate);
        EXPECT_EQ(r.status, QuorvelReceiverOk) << c.name;
        const std::vector<std::string> texts = quorvel_receiver_test::TextsOf(r);
        EXPECT_EQ(texts, Texts()) << c.name << ": " << quorvel_receiver_test::Describe(r);
        std::vector<QuorvelReceivedMessage> fields;
        for (const quorvel_receiver_test::Heard& heard : r.messages) fields.push_back(heard.fields);
        const uint64_t hash = HashOfReception(texts, fields, r.summary);
        EXPECT_EQ(hash, c.receptionHash) << c.name << ": the reception's hash 0x" << std::hex << hash << "; "
                                         << quorvel_receiver_test::Describe(r);
    }
}

}  // namespace
