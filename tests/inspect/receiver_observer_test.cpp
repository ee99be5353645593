// The receiver's observer, which inspect watches it through: watching
// changes nothing that the receiver reports, and the observer sees every
// message the merge across channels reports, in its order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "receiver/receiver_observer.h"
#include "tests/receiver/recordings.h"

using namespace quorvel_receiver_test;
namespace rx = quorvel::receiver;

namespace {

// Filled through the untyped context pointer that the observer hands to each callback, here the
// address of the test's own Seen. Channels are kept as a list, not a count, so that the order of
// reports can be compared too.
struct Seen {
    std::size_t hops = 0, acquired = 0, slots = 0, stretches = 0, frames = 0;
    std::vector<uint32_t> reportedChannels;
};

void OnHop(void* c, uint32_t, uint64_t, const rx::OnsetDetector&) { ++static_cast<Seen*>(c)->hops; }
void OnAcquired(void* c, uint32_t, const rx::AcquiredFrame&) { ++static_cast<Seen*>(c)->acquired; }
void OnSlot(void* c, uint32_t, const rx::SlotRecord&) { ++static_cast<Seen*>(c)->slots; }
void OnStretch(void* c, uint32_t, double, rx::StretchOutcome) { ++static_cast<Seen*>(c)->stretches; }
void OnFrame(void* c, const rx::FoundFrame&) { ++static_cast<Seen*>(c)->frames; }
void OnReported(void* c, const QuorvelReceivedMessage& m, double, double) {
    static_cast<Seen*>(c)->reportedChannels.push_back(m.channel);
}

// The result of one run. Take appends to both lists together, so index i in each belongs to the
// same message.
struct Heard {
    std::vector<std::string> texts;
    std::vector<QuorvelReceivedMessage> fields;  // bytes not kept
    QuorvelReceiverSummary summary;
};

void Take(QuorvelReceiver* r, Heard& heard) {
    QuorvelReceivedMessage m;
    while (QuorvelReceiverTakeMessage(r, &m) == 1) {
        // The text is copied out before the pointer is cleared. The test compares whole structs
        // byte by byte, and an address left in them could differ between two runs that heard the
        // same.
        heard.texts.emplace_back(reinterpret_cast<const char*>(m.bytes), m.length);
        m.bytes = nullptr;
        heard.fields.push_back(m);
    }
}

// The receiver over `frames` in blocks of 1000, watched by `observer` or not.
Heard Receive(const Samples& frames, uint32_t rate, uint32_t channels, const rx::ReceiverObserver* observer) {
    Heard heard{};
    QuorvelReceiver* r = nullptr;
    EXPECT_EQ(QuorvelReceiverCreate(rate, channels, &r), QuorvelReceiverOk);
    // Attached before the first push, so the observer is there for the whole signal; the unwatched
    // run passes null here.
    rx::WatchReceiver(r, observer);
    const std::size_t count = frames.size() / channels;
    for (std::size_t at = 0; at < count;) {
        // Counts are in frames, one sample per channel: 2500 frames go in as 1000, 1000 and 500 if
        // each push takes all it is given.
        const std::size_t n = std::min<std::size_t>(1000, count - at);
        std::size_t used = 0;
        const int32_t status = QuorvelReceiverPushFloat(r, frames.data() + at * channels, n, &used);
        EXPECT_TRUE(status == QuorvelReceiverOk || status == QuorvelReceiverQueueFull);
        // Advances by what was taken, not by what was offered. After a full queue, Take makes room
        // and the remainder is offered again.
        at += used;
        Take(r, heard);
    }
    while (QuorvelReceiverFlush(r) == QuorvelReceiverQueueFull) Take(r, heard);
    // The flush that ends the loop can itself have queued messages, so the queue is drained once
    // more before the summary is read.
    Take(r, heard);
    QuorvelReceiverGetSummary(r, &heard.summary);
    QuorvelReceiverDestroy(r);
    return heard;
}

struct ObservedCase {
    const char* name;
    uint32_t rate;
    uint32_t channels;
    // A function rather than ready samples, so that a signal is built only when its test runs.
    Samples (*make)();
    std::size_t messages;
};

Samples Noisy(const Samples& s, uint64_t seed) { return WithNoise(s, 0.5, 10.0, 8000, seed); }

// One signal under two different noises, so the channels differ in their samples, yet a single
// message is expected.
Samples StereoBoth() {
    const Samples signal = Joined({Silence(3000), ModelSignal(FrameOf("both"), 8000), Silence(4000)});
    return Interleaved({Noisy(signal, 11), Noisy(signal, 12)});
}

// Noise is added before the channel is doubled, so both channels are identical to the sample.
Samples MonoAsStereo() {
    const Samples signal = Noisy(Joined({Silence(3000), ModelSignal(FrameOf("mirrored"), 8000), Silence(4000)}), 13);
    return Interleaved({signal, signal});
}

// The second and third frames follow each other with no silence between them, while the first two
// are 3000 samples apart.
Samples ThreeAt44100() {
    return Joined({Silence(9000), ModelSignal(FrameOf("one"), 44100, 1.015), Silence(3000),
                   ModelSignal(FrameOf("two"), 44100, 1.015), ModelSignal(FrameOf("three"), 44100, 1.015),
                   Silence(9000)});
}

// Noise takes the place of silence before and after the frame, each part from its own seed.
Samples NoiseAndAWeakOne() {
    return Joined({WhiteNoise(8000, 0.1, 14), Noisy(ModelSignal(FrameOf("weak"), 8000), 15), WhiteNoise(8000, 0.1, 16)});
}

const ObservedCase Cases[] = {
    {"StereoBoth", 8000, 2, StereoBoth, 1},
    {"MonoAsStereo", 8000, 2, MonoAsStereo, 1},
    {"ThreeAt44100", 44100, 1, ThreeAt44100, 3},
    {"NoiseAndAWeakOne", 8000, 1, NoiseAndAWeakOne, 1},
};

class ReceiverObserverTest : public ::testing::TestWithParam<ObservedCase> {};

TEST_P(ReceiverObserverTest, WatchingChangesNothingAndSeesEveryReport) {
    const ObservedCase& c = GetParam();
    const Samples frames = c.make();
    const Heard alone = Receive(frames, c.rate, c.channels, nullptr);
    Seen seen;
    // The inner braces hold the context and the five callbacks that count; OnReported belongs to
    // the outer struct.
    const rx::ReceiverObserver observer{{&seen, OnHop, OnAcquired, OnSlot, OnStretch, OnFrame}, OnReported};
    const Heard watched = Receive(frames, c.rate, c.channels, &observer);

    ASSERT_EQ(alone.texts.size(), c.messages) << c.name;
    EXPECT_EQ(watched.texts, alone.texts) << c.name;
    // Stops the test here on a mismatch, since the loop below indexes both lists by the length of
    // one.
    ASSERT_EQ(watched.fields.size(), alone.fields.size());
    for (std::size_t i = 0; i < alone.fields.size(); ++i) {
        EXPECT_EQ(std::memcmp(&watched.fields[i], &alone.fields[i], sizeof(QuorvelReceivedMessage)), 0)
            << c.name << ": message " << i << " differs in a field";
    }
    EXPECT_EQ(std::memcmp(&watched.summary, &alone.summary, sizeof(QuorvelReceiverSummary)), 0) << c.name;

    std::vector<uint32_t> channels;
    for (const QuorvelReceivedMessage& m : alone.fields) channels.push_back(m.channel);
    // The expected order comes from the unwatched run, so it does not depend on the observer.
    EXPECT_EQ(seen.reportedChannels, channels) << c.name << ": every report, in the queue's order";
    EXPECT_GT(seen.hops, 0u);
    // These are lower bounds: for ThreeAt44100, at least 3 frames and 6 stretches, and more of
    // either passes.
    EXPECT_GE(seen.frames, c.messages);
    EXPECT_GT(seen.slots, 0u);
    EXPECT_GE(seen.stretches, 2 * c.messages) << "each stretch heard and ended";
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Recordings, ReceiverObserverTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<ObservedCase>& p) { return std::string(p.param.name); });

}  // namespace
