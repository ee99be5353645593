// The slot tracker on its own, started by hand at a frame's first slot with
// references measured on the clean signal: the bytes, the timing held, and
// every way a stretch ends.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "receiver/slot_tracker.h"
#include "tests/receiver/stage_signals.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;
using namespace quorvel::receiver;

namespace {

constexpr double Amplitude = 0.2;
constexpr std::size_t Lead = 500;

struct Tracked {
    std::vector<SlotEvent> events;   // every event but None, in order
    std::vector<uint32_t> atSlot;    // the slot (from the frame's first) that gave each
    std::vector<uint8_t> bytes;      // the frame's, when one ended
    FrameMeasures measures;
    double period;
};

// Tracks `samples` from the frame that starts at Lead, its first slot
// `late` samples later than it lies and its period `periodError` off.
Tracked Track(const Samples& samples, double clock, double late = 0.0, double periodError = 1.0) {
    const StageRing r = RingOf(Joined({samples, Silence(4000)}));
    const double period = NominalPeriod / clock;
    AcquiredFrame frame{};
    frame.rate = clock;
    frame.period = period * periodError;
    frame.start = static_cast<double>(Lead) + late;
    // The start byte's first slot is a 0, its seventh a 1.
    frame.space = CorrelateSlot(r.ring, static_cast<double>(Lead), period).space;
    frame.mark = CorrelateSlot(r.ring, static_cast<double>(Lead) + 6.0 * period, period).mark;
    frame.noise = 1e-6;
    auto tracker = std::make_unique<SlotTracker>();  // large
    StartTracking(*tracker, frame);
    Tracked t{};
    for (uint32_t slot = 0; NextSlotEnd(*tracker) <= r.ring.end && t.events.size() < 4; ++slot) {
        const SlotEvent event = TrackSlot(*tracker, r.ring);
        if (event == SlotEvent::None) continue;
        t.events.push_back(event);
        t.atSlot.push_back(slot);
        if (event == SlotEvent::FrameEnded) {
            t.bytes.assign(tracker->bytes, tracker->bytes + tracker->byteCount);
            t.measures = tracker->measures;
        }
        if (event != SlotEvent::FrameEnded) break;
    }
    t.period = tracker->period;
    return t;
}

Samples Sent(const std::vector<uint8_t>& bytes, double clock) {
    return Joined({Silence(Lead), ModelSignal(bytes, 8000, clock, Amplitude)});
}

std::vector<uint8_t> BytesOf(const std::string& text) { return FrameOf(text); }

// A clean frame: its bytes at its end byte, every bit sure.
TEST(SlotTrackerTest, DecidesAFrameToItsEndByte) {
    const Tracked t = Track(Joined({Sent(FrameOf("hi"), 1.0), Silence(2000)}), 1.0);
    ASSERT_FALSE(t.events.empty());
    EXPECT_EQ(t.events[0], SlotEvent::FrameEnded);
    EXPECT_EQ(t.atSlot[0], 31u);
    EXPECT_EQ(t.bytes, BytesOf("hi"));
    EXPECT_EQ(t.measures.bits, 32u);
    EXPECT_EQ(t.measures.slots, 32u);
    EXPECT_GT(t.measures.minMargin, 0.99);
    EXPECT_GT(t.measures.logIntact, std::log(0.999));
    EXPECT_NEAR(t.measures.start, static_cast<double>(Lead), 1e-9);
    EXPECT_NEAR(t.measures.end, static_cast<double>(Lead) + 32.0 * NominalPeriod, 0.5);
}

// Started 2 samples late with a period 0.1 % off a sender 2 % fast (what
// acquisition leaves is far less), the
// loop pulls the slots onto the frame and its period onto the sender's.
TEST(SlotTrackerTest, PullsTimingAndPeriodOntoTheSender) {
    const std::string text = "twenty bytes of text";
    const Tracked t = Track(Joined({Sent(FrameOf(text), 1.02), Silence(2000)}), 1.02, 2.0, 1.001);
    ASSERT_FALSE(t.events.empty());
    EXPECT_EQ(t.events[0], SlotEvent::FrameEnded);
    EXPECT_EQ(t.bytes, BytesOf(text));
    EXPECT_NEAR(t.period, NominalPeriod / 1.02, 0.05);
}

struct EndCase {
    const char* name;
    Samples (*make)();
    std::vector<SlotEvent> events;
    uint32_t lastSlot;  // the slot that gave the last event
};

const EndCase EndCases[] = {
    // The first byte is not 0x02: known at its eighth slot.
    {"first_byte_not_a_start_byte", [] { return Sent({0x55, 0x41, 0x03}, 1.0); }, {SlotEvent::NotStart}, 7},
    // The signal stops after two bytes: lost once 6 of the last 8 slots
    // held none.
    {"signal_lost", [] { return Sent({0x02, 0x41}, 1.0); }, {SlotEvent::SignalLost}, 21},
    // After the end byte, silence ends the stretch.
    {"silence_after_the_frame", [] { return Sent(FrameOf("a"), 1.0); },
     {SlotEvent::FrameEnded, SlotEvent::StretchEnded}, 29},
    // After the end byte, another frame's start byte.
    {"frame_after_the_frame",
     [] { return Joined({Sent(FrameOf("a"), 1.0), ModelSignal(FrameOf("b"), 8000, 1.0, Amplitude)}); },
     {SlotEvent::FrameEnded, SlotEvent::NextFrame}, 31},
};

class SlotTrackerEndsTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(SlotTrackerEndsTest, TellsHowTheStretchEnds) {
    const EndCase& c = GetParam();
    const Tracked t = Track(c.make(), 1.0);
    EXPECT_EQ(t.events, c.events);
    ASSERT_FALSE(t.atSlot.empty());
    EXPECT_EQ(t.atSlot.back(), c.lastSlot);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlotTrackerEndsTest, ::testing::ValuesIn(EndCases), quorvel_test::CaseName());

}  // namespace
