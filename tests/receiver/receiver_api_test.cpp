// The receiver's C calls: their arguments, status codes, the queue of
// messages, the summary of what was heard, and receivers on many threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "receiver/receiver.h"
#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"

using namespace quorvel_receiver_test;

namespace {

// One create call and the status it must return. The table pairs each limit with a neighbour just
// outside it: 8000 with 7999 Hz, 96000 with 96001 Hz, 1 with 0 channels, 8 with 9.
struct CreateCase {
    uint32_t rate;
    uint32_t channels;
    int32_t status;
};

TEST(ReceiverApiTest, CreateTakesTheRatesAndChannelsItHandles) {
    // The row with UINT32_MAX twice breaks both limits and expects the rate's status, so it fixes
    // which error is reported when both arguments are bad.
    const CreateCase cases[] = {
        {8000, 1, QuorvelReceiverOk},     {96000, 8, QuorvelReceiverOk},
        {44100, 2, QuorvelReceiverOk},    {7999, 1, QuorvelReceiverBadSampleRate},
        {96001, 1, QuorvelReceiverBadSampleRate}, {0, 1, QuorvelReceiverBadSampleRate},
        {8000, 0, QuorvelReceiverBadChannelCount}, {8000, 9, QuorvelReceiverBadChannelCount},
        {UINT32_MAX, UINT32_MAX, QuorvelReceiverBadSampleRate},
    };
    for (const CreateCase& c : cases) {
        // The pointer starts as its own address, a value that is not null. Had it started as null,
        // a create that failed without writing to it would pass the check below unnoticed.
        QuorvelReceiver* receiver = reinterpret_cast<QuorvelReceiver*>(&receiver);
        EXPECT_EQ(QuorvelReceiverCreate(c.rate, c.channels, &receiver), c.status) << c.rate << " Hz, " << c.channels;
        EXPECT_EQ(receiver == nullptr, c.status != QuorvelReceiverOk) << "a failed create leaves null";
        // After a refused create this passes null, which destroy has to accept, so the loop needs
        // no branch for the failing rows.
        QuorvelReceiverDestroy(receiver);
    }
    EXPECT_EQ(QuorvelReceiverCreate(8000, 1, nullptr), QuorvelReceiverNullArgument);
}

TEST(ReceiverApiTest, NullArgumentsAreRefusedByEveryCall) {
    QuorvelReceiver* receiver = nullptr;
    ASSERT_EQ(QuorvelReceiverCreate(8000, 1, &receiver), QuorvelReceiverOk);
    QuorvelReceivedMessage message;
    QuorvelReceiverSummary summary;
    // 99 is a value no call here could report, so the zero expected after the first push shows
    // that the count is written even when the receiver itself is null.
    size_t used = 99;
    const int16_t samples[2] = {0, 0};
    const float floats[2] = {0, 0};
    EXPECT_EQ(QuorvelReceiverPushInt16(nullptr, samples, 2, &used), QuorvelReceiverNullArgument);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(QuorvelReceiverPushFloat(nullptr, floats, 2, nullptr), QuorvelReceiverNullArgument);
    EXPECT_EQ(QuorvelReceiverPushInt16(receiver, nullptr, 2, &used), QuorvelReceiverNullArgument);
    EXPECT_EQ(QuorvelReceiverPushFloat(receiver, nullptr, 2, &used), QuorvelReceiverNullArgument);
    // No samples need no block.
    EXPECT_EQ(QuorvelReceiverPushInt16(receiver, nullptr, 0, &used), QuorvelReceiverOk);
    // The count is optional: a null pointer for it is no error as long as the receiver and the
    // samples are given.
    EXPECT_EQ(QuorvelReceiverPushFloat(receiver, floats, 2, nullptr), QuorvelReceiverOk);
    EXPECT_EQ(QuorvelReceiverTakeMessage(nullptr, &message), QuorvelReceiverNullArgument);
    EXPECT_EQ(QuorvelReceiverTakeMessage(receiver, nullptr), QuorvelReceiverNullArgument);
    EXPECT_EQ(QuorvelReceiverGetSummary(nullptr, &summary), QuorvelReceiverNullArgument);
    EXPECT_EQ(QuorvelReceiverGetSummary(receiver, nullptr), QuorvelReceiverNullArgument);
    EXPECT_EQ(QuorvelReceiverFlush(nullptr), QuorvelReceiverNullArgument);
    QuorvelReceiverDestroy(nullptr);
    QuorvelReceiverDestroy(receiver);
}

// Flush ends a stream for good. The test pushes, flushes twice and pushes again, then checks that
// the refused block left no trace in the count, the queue or the summary.
TEST(ReceiverApiTest, AFlushedStreamTakesNoMoreSamples) {
    QuorvelReceiver* receiver = nullptr;
    ASSERT_EQ(QuorvelReceiverCreate(8000, 1, &receiver), QuorvelReceiverOk);
    const std::vector<int16_t> samples(1000, 0);
    size_t used = 99;
    EXPECT_EQ(QuorvelReceiverPushInt16(receiver, samples.data(), samples.size(), &used), QuorvelReceiverOk);
    EXPECT_EQ(used, samples.size());
    EXPECT_EQ(QuorvelReceiverFlush(receiver), QuorvelReceiverOk);
    EXPECT_EQ(QuorvelReceiverFlush(receiver), QuorvelReceiverOk) << "a second flush does nothing";
    EXPECT_EQ(QuorvelReceiverPushInt16(receiver, samples.data(), samples.size(), &used), QuorvelReceiverFlushed);
    // The first push left 1000 here, so the zero has to come from the refused call.
    EXPECT_EQ(used, 0u);
    QuorvelReceivedMessage message;
    // Zero means an empty queue and is no error: a flushed receiver can still be asked for
    // messages.
    EXPECT_EQ(QuorvelReceiverTakeMessage(receiver, &message), 0);
    QuorvelReceiverSummary summary;
    ASSERT_EQ(QuorvelReceiverGetSummary(receiver, &summary), QuorvelReceiverOk);
    // Two blocks of 1000 were offered, and only the one before the flush counts.
    EXPECT_EQ(summary.framesPushed, 1000u);
    QuorvelReceiverDestroy(receiver);
}

TEST(ReceiverApiTest, EveryStatusHasItsOwnWords) {
    const int32_t codes[] = {QuorvelReceiverOk,           QuorvelReceiverNullArgument, QuorvelReceiverBadSampleRate,
                             QuorvelReceiverBadChannelCount, QuorvelReceiverNoMemory,  QuorvelReceiverFlushed,
                             QuorvelReceiverQueueFull};
    // A set drops duplicates, so its size equals the number of codes only if no two of them share
    // a text. A new status code has to be added to the array above to be covered.
    std::set<std::string> words;
    for (const int32_t code : codes) {
        const char* text = QuorvelReceiverStatusText(code);
        // This has to stop the test rather than just record a failure, because building a
        // std::string from a null pointer is undefined.
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::string(text), "unknown status") << code;
        words.insert(text);
    }
    EXPECT_EQ(words.size(), sizeof codes / sizeof codes[0]);
    // Values that are no status, on both sides of zero and at the ends of the type, must still
    // give a readable text and not null.
    for (const int32_t other : {1, -7, INT32_MIN, INT32_MAX}) {
        ASSERT_NE(QuorvelReceiverStatusText(other), nullptr);
        EXPECT_EQ(std::string(QuorvelReceiverStatusText(other)), "unknown status");
    }
}

// More messages in one block than the queue holds: the push stops, says how
// far it got, and goes on after the messages are taken.
TEST(ReceiverApiTest, AFullQueueStopsThePushUntilTheMessagesAreTaken) {
    // Eight more than the queue can hold, so a single push of the whole stream cannot finish.
    const std::size_t count = QuorvelReceiverQueueCapacity + 8;
    std::vector<Samples> parts = {Silence(1000)};
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) {
        // Each text is different (m0, m1 and so on), so a message that is lost, repeated or out of
        // order shows up in the final comparison.
        texts.push_back("m" + std::to_string(i));
        parts.push_back(ExactSignal(FrameOf(texts.back())));
        parts.push_back(Silence(3000));
    }
    const Samples stream = Joined(parts);

    QuorvelReceiver* receiver = nullptr;
    ASSERT_EQ(QuorvelReceiverCreate(8000, 1, &receiver), QuorvelReceiverOk);
    size_t used = 0;
    // A full queue is a pause and not a loss: the count says how many samples were taken in, and
    // the caller must offer the others again.
    ASSERT_EQ(QuorvelReceiverPushFloat(receiver, stream.data(), stream.size(), &used), QuorvelReceiverQueueFull);
    EXPECT_GT(used, 0u);
    EXPECT_LT(used, stream.size());
    std::vector<std::string> heard;
    QuorvelReceivedMessage message;
    // Take returns 1 for each message handed over and 0 once the queue is empty, which ends the
    // loop and makes room for the second push.
    while (QuorvelReceiverTakeMessage(receiver, &message) == 1) {
        // The bytes are read by their length, so nothing here relies on a terminating zero.
        heard.emplace_back(reinterpret_cast<const char*>(message.bytes), message.length);
    }
    EXPECT_LE(heard.size(), QuorvelReceiverQueueCapacity);
    size_t rest = 0;
    // Resuming exactly at the count matters: starting earlier would feed samples twice, starting
    // later would cut a piece out of a frame. In one channel a frame is one sample, so the count
    // can be added to the pointer as it is.
    ASSERT_EQ(QuorvelReceiverPushFloat(receiver, stream.data() + used, stream.size() - used, &rest), QuorvelReceiverOk);
    EXPECT_EQ(used + rest, stream.size());
    ASSERT_EQ(QuorvelReceiverFlush(receiver), QuorvelReceiverOk);
    while (QuorvelReceiverTakeMessage(receiver, &message) == 1) {
        heard.emplace_back(reinterpret_cast<const char*>(message.bytes), message.length);
    }
    EXPECT_EQ(heard, texts);
    QuorvelReceiverSummary summary;
    ASSERT_EQ(QuorvelReceiverGetSummary(receiver, &summary), QuorvelReceiverOk);
    // The summary counts messages over the whole stream, including those already taken from the
    // queue.
    EXPECT_EQ(summary.messagesFound, count);
    QuorvelReceiverDestroy(receiver);
}

// A frame that has visibly ended (two slots without either tone) comes out
// without waiting for the rest of a full acquisition window, which is
// longer than a short frame: once 100 ms past its last slot, in 20 ms
// blocks, clean or in noise, with the fields of the whole stream read at
// once.
struct EndedCase {
    const char* name;
    const char* text;
    uint32_t rate;
    double snrDb;  // 99: no noise
};

// Each case is received twice from the same samples: first in one piece as the reference, then in
// small blocks up to a deadline. The second pass never flushes before it takes the message, so the
// receiver must decide by itself that the frame is over.
TEST(ReceiverApiTest, AFrameThatHasEndedComesOutWithinATenthOfASecond) {
    const EndedCase cases[] = {{"one_byte_8000", "a", 8000, 99.0},
                               {"two_bytes_48000", "ab", 48000, 99.0},
                               {"four_bytes_44100_in_noise", "abcd", 44100, 6.0},
                               {"one_byte_48000_in_noise", "z", 48000, 3.0}};
    for (const EndedCase& c : cases) {
        const std::size_t lead = c.rate / 3;
        const Samples frame = ModelSignal(FrameOf(c.text), c.rate, 1.0, 0.5);
        Samples stream = Joined({Silence(lead), frame, Silence(2 * c.rate)});
        // The noise is mixed in once, before either pass, so that both hear identical samples and
        // their fields can be compared for equality.
        if (c.snrDb < 99.0) stream = WithNoise(stream, 0.5, c.snrDb, c.rate, 41);
        const Reception whole = ReceiveFloat(stream, c.rate, 1, WholeStream);
        ASSERT_EQ(TextsOf(whole), std::vector<std::string>{c.text}) << c.name << ": " << Describe(whole);

        QuorvelReceiver* receiver = nullptr;
        ASSERT_EQ(QuorvelReceiverCreate(c.rate, 1, &receiver), QuorvelReceiverOk);
        // At 8000 Hz a block is 160 samples. For "a", the lead is 2666 samples, the frame's 3
        // bytes of 8 slots of 20 ms are 3840, and the tenth of a second adds 800: until is 7306,
        // which allows 45 blocks, or 7200 samples.
        const std::size_t block = c.rate / 50, until = lead + frame.size() + c.rate / 10;
        QuorvelReceivedMessage message{};
        int taken = 0;
        // Only blocks that end by the deadline are pushed, so a message that needs later sound
        // leaves taken at 0. The two seconds of silence after the frame keep the reads inside the
        // stream.
        for (std::size_t done = 0; done + block <= until && taken == 0; done += block) {
            ASSERT_EQ(QuorvelReceiverPushFloat(receiver, stream.data() + done, block, nullptr), QuorvelReceiverOk);
            taken = QuorvelReceiverTakeMessage(receiver, &message);
        }
        ASSERT_EQ(taken, 1) << c.name << ": nothing within 100 ms of the last slot";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.bytes), message.length), c.text) << c.name;
        // Equality is meant, with no tolerance: coming out early must not cost any precision in
        // place or confidence.
        EXPECT_EQ(message.startFrame, whole.messages[0].fields.startFrame) << c.name;
        EXPECT_EQ(message.endFrame, whole.messages[0].fields.endFrame) << c.name;
        EXPECT_EQ(message.confidence, whole.messages[0].fields.confidence) << c.name;
        QuorvelReceiverDestroy(receiver);
    }
}

TEST(ReceiverApiTest, SixteenBitAndFloatSamplesFindTheSameMessage) {
    const Samples stream = Joined({Silence(777), ExactSignal(FrameOf("same either way")), Silence(2000)});
    // The float side is rounded to 16-bit steps first, so both receivers hear the same values;
    // otherwise the rounding itself could account for a difference.
    const Reception a = ReceiveInt16(stream, 8000), b = ReceiveFloat(QuantisedTo16Bits(stream), 8000);
    ASSERT_EQ(TextsOf(a), std::vector<std::string>{"same either way"}) << Describe(a);
    ASSERT_EQ(TextsOf(b), TextsOf(a));
    EXPECT_EQ(a.messages[0].fields.startFrame, b.messages[0].fields.startFrame);
    EXPECT_EQ(a.messages[0].fields.endFrame, b.messages[0].fields.endFrame);
    EXPECT_NEAR(a.messages[0].fields.snrDb, b.messages[0].fields.snrDb, 1e-3);
}

// A channel that carried channel 0's samples is heard through channel 0 until
// they part; from there on it hears as it would have alone, whatever part
// of a frame or of the noise before it had passed.
TEST(ReceiverApiTest, AChannelThatPartsFromChannelZeroHearsAsIfAlone) {
    for (const uint32_t rate : {8000u, 44100u}) {
        // The text's 16 bytes and the 2 that frame them last 18 * 8 * 0.02 = 2.88 s, so the frame
        // runs from 0.5 s to 3.38 s.
        const Samples clean = Joined({Silence(rate / 2), ModelSignal(FrameOf("parted mid frame"), rate), Silence(rate)});
        const Samples right = WithNoise(clean, EncoderAmplitude, 12.0, rate, 33);
        // The three points are 0.25 s, in the noise before the frame; 0.6 s, inside its first
        // byte; and 2.5 s, two seconds into it.
        for (const std::size_t part : {rate / 4, rate / 2 + rate / 10, rate / 2 + 2 * rate}) {
            // The left channel is a copy of the noisy one, noise included. Separate noise would
            // make the channels differ from the first sample, and there would be no parting to
            // test.
            Samples left = right;
            for (std::size_t i = part; i < left.size(); ++i) left[i] = 0.0f;
            const Reception alone = ReceiveFloat(right, rate);
            const Reception both = ReceiveFloat(Interleaved({left, right}), rate, 2);
            ASSERT_EQ(TextsOf(alone), std::vector<std::string>{"parted mid frame"}) << Describe(alone);
            ASSERT_EQ(TextsOf(both), TextsOf(alone)) << rate << " Hz, parted at " << part << ": " << Describe(both);
            const QuorvelReceivedMessage& a = alone.messages[0].fields;
            const QuorvelReceivedMessage& b = both.messages[0].fields;
            // Channel 0 falls silent before the frame is complete, so the message can only be
            // credited to channel 1.
            EXPECT_EQ(b.channel, 1u);
            EXPECT_EQ(b.startFrame, a.startFrame) << rate << " Hz, parted at " << part;
            EXPECT_EQ(b.endFrame, a.endFrame) << rate << " Hz, parted at " << part;
            EXPECT_EQ(b.snrDb, a.snrDb) << rate << " Hz, parted at " << part;
            EXPECT_EQ(b.confidence, a.confidence) << rate << " Hz, parted at " << part;
        }
    }
}

// Samples that are not numbers or beyond any scale do not stop the stream:
// the frame after them is still found.
TEST(ReceiverApiTest, NonFiniteSamplesAreSurvived) {
    const float inf = std::numeric_limits<float>::infinity();
    // Besides NaN and the infinities, there are values near the largest float, whose squares
    // overflow to infinity, and one of the smallest above zero.
    Samples junk = {std::nanf(""), inf, -inf, 3e38f, -3e38f, std::nanf(""), 1e-45f};
    // NaN fills the rest of the first half second. Any sum that takes in a NaN stays NaN, so a
    // receiver that let one into a running total would hear nothing afterwards.
    junk.resize(4000, std::nanf(""));
    const Samples stream = Joined({junk, Silence(4000), ExactSignal(FrameOf("after the junk")), Silence(2000)});
    const Reception heard = ReceiveFloat(stream, 8000);
    EXPECT_EQ(TextsOf(heard), std::vector<std::string>{"after the junk"}) << Describe(heard);
}

// What the summary says about sound with no message in it.
TEST(ReceiverApiTest, TheSummaryTellsSignalsWithoutAFrame) {
    struct Case {
        const char* name;
        Samples stream;
        // Whether the summary should report a signal, and with it at least one reason why no
        // message came of it.
        bool heard;
    };
    // Opens with the start byte 0x02 but closes with 0x41 0x42 where the end byte 0x03 would
    // stand; the next array has the end byte but opens with 0x41.
    const std::vector<uint8_t> noEnd = {0x02, 'n', 'o', ' ', 'e', 'n', 'd', ' ', 'b', 'y', 't', 'e', 0x41, 0x42};
    const std::vector<uint8_t> noStart = {0x41, 'n', 'o', ' ', 's', 't', 'a', 'r', 't', ' ', 'b', 'y', 't', 'e', 0x03};
    const Case cases[] = {
        {"silence", Silence(40000), false},
        {"no_end_byte", Joined({Silence(4000), ExactSignal(noEnd), Silence(8000)}), true},
        {"no_start_byte", Joined({Silence(4000), ExactSignal(noStart), Silence(8000)}), true},
    };
    for (const Case& c : cases) {
        const Reception r = ReceiveFloat(c.stream, 8000);
        EXPECT_TRUE(r.messages.empty()) << c.name << ": " << Describe(r);
        EXPECT_EQ(r.summary.framesPushed, c.stream.size()) << c.name;
        EXPECT_EQ(r.summary.signalsHeard > 0, c.heard) << c.name << ": " << Describe(r);
        // The four reasons are added up because the test asks only that a signal is explained, not
        // which counter it lands in. For silence the sum must stay zero.
        const uint32_t reasons = r.summary.signalsWithoutStart + r.summary.signalsWithoutEnd +
                                 r.summary.signalsTooShort + r.summary.signalsRejected;
        EXPECT_EQ(reasons > 0, c.heard) << c.name << ": " << Describe(r);
    }
}

// Receivers share nothing: as many as there are threads, at once, each
// finding its own message.
TEST(ReceiverApiTest, ReceiversOnManyThreadsAreIndependent) {
    constexpr int Threads = 4;
    // Sized before the threads start: each thread writes only its own element and the vector never
    // reallocates, so no lock is needed.
    std::vector<Reception> results(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // The index is captured by value, since the loop goes on changing it while the threads
        // run.
        threads.emplace_back([t, &results] {
            const std::string text = "thread " + std::to_string(t);
            const Samples stream = Joined({Silence(static_cast<std::size_t>(100 * t)),
                                           ModelSignal(FrameOf(text), 22050, 1.0 + 0.005 * t), Silence(4000)});
            results[static_cast<std::size_t>(t)] = ReceiveFloat(stream, 22050, 1, 1000);
        });
    }
    // The results may be read only after all threads are joined.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(TextsOf(results[static_cast<std::size_t>(t)]), std::vector<std::string>{"thread " + std::to_string(t)});
    }
}

}  // namespace

namespace {

// A channel's sound: `frame` after `lead` seconds of silence, then silence
// to `seconds` in all.
Samples PlacedFrame(const std::vector<uint8_t>& frame, double lead, double seconds) {
    Samples placed = Joined({Silence(static_cast<std::size_t>(lead * 8000)), ModelSignal(frame, 8000)});
    // Pads with silence, or cuts: `seconds` must cover the lead and the frame, or the frame loses
    // its end. Channels given the same `seconds` come out equally long, ready to be interleaved.
    placed.resize(static_cast<std::size_t>(seconds * 8000), 0.0f);
    return placed;
}

// Works on its own copy, so the caller's frame stays as it was. Bit 0 is the lowest; `byte` counts
// from the start byte and must lie inside the frame. For "abc", byte 2 and bit 3 turn 'b' (0x62)
// into 'j' (0x6A).
std::vector<uint8_t> WithBitFlipped(std::vector<uint8_t> frame, std::size_t byte, int bit) {
    frame[byte] = static_cast<uint8_t>(frame[byte] ^ (1 << bit));
    return frame;
}

}  // namespace

// Messages of several channels come in stream order, by where they start,
// whichever ends first and in whatever blocks the stream comes: a short one
// in channel 1 inside a longer one in channel 0 comes second.
TEST(ReceiverApiTest, MessagesOfTwoChannelsComeInStreamOrder) {
    const std::string longer = "a longer message in channel zero";
    // The long frame is 34 bytes, 5.44 s, and lasts from 0.3 s to 5.74 s. The short one is 4 bytes
    // and ends at 2.14 s, so the receiver must hold it back until the long one is out.
    const Samples left = PlacedFrame(FrameOf(longer), 0.3, 7.0);
    const Samples right = PlacedFrame(FrameOf("in"), 1.5, 7.0);
    for (const std::size_t block : {std::size_t{160}, std::size_t{4096}, WholeStream}) {
        const Reception reception = ReceiveFloat(Interleaved({left, right}), 8000, 2, block);
        EXPECT_EQ(TextsOf(reception), (std::vector<std::string>{longer, "in"})) << block << ": " << Describe(reception);
        // And with the channels the other way round.
        const Reception swapped = ReceiveFloat(Interleaved({right, left}), 8000, 2, block);
        // The order stays the same after the swap, so it follows the start and not the channel
        // number.
        EXPECT_EQ(TextsOf(swapped), (std::vector<std::string>{longer, "in"})) << block << ": " << Describe(swapped);
    }
}

// Copies of one message in two channels are one message, even when a bit of
// one copy was flipped; the same bytes elsewhere, or other bytes at the same
// time, are another message.
TEST(ReceiverApiTest, CopiesInTwoChannelsAreOneMessage) {
    const std::vector<uint8_t> frame = FrameOf("abc");
    // The expected count depends on both content and time. One differing bit still makes a copy,
    // while "abc" and "xyz" differ in 10 bits. The frame lasts 0.8 s from 0.5 s on, so a lead of
    // 1.6 s starts after the first has ended at 1.3 s.
    const struct {
        const char* name;
        std::vector<uint8_t> other;
        double otherLead;
        std::size_t messages;
    } cases[] = {
        {"same_bytes", frame, 0.5, 1},
        {"one_bit_apart", WithBitFlipped(frame, 2, 3), 0.5, 1},
        {"one_bit_apart_in_the_last_byte", WithBitFlipped(frame, 3, 0), 0.5, 1},
        {"other_bytes_at_the_same_time", FrameOf("xyz"), 0.5, 2},
        {"same_bytes_a_frame_later", frame, 1.6, 2},
    };
    for (const auto& c : cases) {
        const Samples left = PlacedFrame(frame, 0.5, 3.0);
        const Samples right = PlacedFrame(c.other, c.otherLead, 3.0);
        const Reception reception = ReceiveFloat(Interleaved({left, right}), 8000, 2);
        EXPECT_EQ(reception.messages.size(), c.messages) << c.name << ": " << Describe(reception);
    }
}

// Two copies equally sure, one inverted in the other channel: between
// equals the lower channel's is reported, whichever of the two holds the
// inverted one.
TEST(ReceiverApiTest, BetweenEqualCopiesTheLowerChannelIsReported) {
    const Samples sound = PlacedFrame(FrameOf("twice"), 0.5, 2.5);
    Samples inverted = sound;
    // Turning the sign keeps the tones and their level, so neither copy is stronger, yet the
    // channels are not sample for sample the same.
    for (float& sample : inverted) sample = -sample;
    // Both arrangements are needed: with only one, a preference for one polarity would look like a
    // preference for the lower channel.
    for (const auto& channels : {std::vector<Samples>{sound, inverted}, std::vector<Samples>{inverted, sound}}) {
        const Reception reception = ReceiveFloat(Interleaved(channels), 8000, 2);
        ASSERT_EQ(TextsOf(reception), std::vector<std::string>{"twice"}) << Describe(reception);
        EXPECT_EQ(reception.messages[0].fields.channel, 0u) << Describe(reception);
    }
}
