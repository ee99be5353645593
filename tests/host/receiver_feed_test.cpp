// The hosts' one loop over a receiver: every message out, in order, however
// often the queue fills; a handler that has had enough stops it; and the
// receiver's refusals come back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/receiver_feed.h"
#include "tests/receiver/recordings.h"

using namespace quorvel_receiver_test;
using quorvel::host::FeedResult;
using quorvel::host::FeedSamples;
using quorvel::host::FinishFeed;

namespace {

// More messages than the queue holds, back to back, the last one ending
// with the stream so that only the flush finds it.
struct ManyMessages {
    std::vector<std::string> texts;
    Samples stream;
};

ManyMessages MakeMany() {
    ManyMessages many;
    std::vector<Samples> parts = {Silence(1000)};
    for (std::size_t i = 0; i < QuorvelReceiverQueueCapacity + 8; ++i) {
        many.texts.push_back("m" + std::to_string(i));
        parts.push_back(ExactSignal(FrameOf(many.texts.back())));
        parts.push_back(Silence(3000));
    }
    parts.pop_back();
    many.stream = Joined(parts);
    return many;
}

struct Fed {
    std::vector<std::string> texts;
    FeedResult pushed;
    FeedResult finished;
};

// The whole stream in one push, as 16-bit or float samples, then the end;
// the handler stops after `limit` messages (0: never).
Fed FeedAll(const Samples& stream, bool asInt16, std::size_t limit) {
    QuorvelReceiver* receiver = nullptr;
    EXPECT_EQ(QuorvelReceiverCreate(8000, 1, &receiver), QuorvelReceiverOk);
    Fed fed{{}, {}, {}};
    const quorvel::host::MessageHandler keep = [&](const QuorvelReceivedMessage& m) {
        fed.texts.emplace_back(reinterpret_cast<const char*>(m.bytes), m.length);
        return limit == 0 || fed.texts.size() < limit;
    };
    if (asInt16) {
        std::vector<int16_t> samples;
        for (const float x : QuantisedTo16Bits(stream)) samples.push_back(static_cast<int16_t>(x * 32768.0f));
        fed.pushed = FeedSamples(receiver, samples.data(), samples.size(), 1, keep);
    } else {
        fed.pushed = FeedSamples(receiver, stream.data(), stream.size(), 1, keep);
    }
    if (!fed.pushed.stopped) fed.finished = FinishFeed(receiver, keep);
    QuorvelReceiverDestroy(receiver);
    return fed;
}

TEST(ReceiverFeedTest, EveryMessageComesOutInOrderThoughTheQueueFills) {
    const ManyMessages many = MakeMany();
    for (const bool asInt16 : {false, true}) {
        const Fed fed = FeedAll(many.stream, asInt16, 0);
        EXPECT_EQ(fed.pushed.status, QuorvelReceiverOk);
        EXPECT_FALSE(fed.pushed.stopped);
        EXPECT_EQ(fed.finished.status, QuorvelReceiverOk);
        EXPECT_FALSE(fed.finished.stopped);
        EXPECT_EQ(fed.texts, many.texts) << (asInt16 ? "16-bit" : "float");
    }
}

TEST(ReceiverFeedTest, AHandlerThatHasHadEnoughStopsThePush) {
    const ManyMessages many = MakeMany();
    const Fed fed = FeedAll(many.stream, false, 3);
    EXPECT_TRUE(fed.pushed.stopped);
    EXPECT_EQ(fed.texts, std::vector<std::string>(many.texts.begin(), many.texts.begin() + 3));
}

TEST(ReceiverFeedTest, SamplesAfterTheEndAreRefusedEvenWhenThereAreNone) {
    QuorvelReceiver* receiver = nullptr;
    ASSERT_EQ(QuorvelReceiverCreate(8000, 2, &receiver), QuorvelReceiverOk);
    const auto none = [](const QuorvelReceivedMessage&) { return true; };
    EXPECT_EQ(FeedSamples(receiver, static_cast<const float*>(nullptr), 0, 2, none).status, QuorvelReceiverOk);
    EXPECT_EQ(FinishFeed(receiver, none).status, QuorvelReceiverOk);
    EXPECT_EQ(FeedSamples(receiver, static_cast<const float*>(nullptr), 0, 2, none).status, QuorvelReceiverFlushed);
    const int16_t samples[4] = {};
    EXPECT_EQ(FeedSamples(receiver, samples, 2, 2, none).status, QuorvelReceiverFlushed);
    QuorvelReceiverDestroy(receiver);
}

}  // namespace
