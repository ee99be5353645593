// The receiver on arbitrary samples: the first bytes choose the sample rate,
// the channel count, the sample type and how the stream is cut into blocks;
// the rest are the samples. Every call must keep its contract, and the
// messages must not depend on the blocks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "receiver/receiver.h"

namespace {

// What two runs are compared by. The payload is an owned copy, so it outlives the receiver it came
// from.
struct Found {
    std::vector<uint8_t> bytes;
    uint32_t channel;
    uint64_t startFrame;
    uint64_t endFrame;
};

// Aborts instead of using assert, so a broken condition stops the fuzzer in builds with NDEBUG
// too.
void Check(bool condition) {
    if (!condition) std::abort();
}

// Empties the receiver's queue into `found`, in the order the messages are handed out. The loop
// ends on any status but 1 and the check after it accepts only 0, so an error cannot pass for an
// empty queue.
void TakeAll(QuorvelReceiver* receiver, uint32_t channels, std::vector<Found>& found) {
    QuorvelReceivedMessage m;
    int32_t taken;
    while ((taken = QuorvelReceiverTakeMessage(receiver, &m)) == 1) {
        Check(m.bytes != nullptr && m.length >= 1 && m.length <= QuorvelReceiverLongestPayload);
        Check(m.channel < channels && m.startFrame < m.endFrame);
        Check(m.confidence >= 0.0 && m.confidence <= 1.0);
        Check(m.minMargin <= m.meanMargin);
        found.push_back({std::vector<uint8_t>(m.bytes, m.bytes + m.length), m.channel, m.startFrame, m.endFrame});
    }
    Check(taken == 0);
}

// The stream in blocks of sizes from `seed` (0: one block).
std::vector<Found> Run(uint32_t rate, uint32_t channels, bool asFloat, const uint8_t* data, size_t frames,
                       uint32_t seed) {
    QuorvelReceiver* receiver = nullptr;
    Check(QuorvelReceiverCreate(rate, channels, &receiver) == QuorvelReceiverOk);
    const size_t sampleBytes = asFloat ? sizeof(float) : sizeof(int16_t);
    std::vector<uint8_t> block;
    std::vector<Found> found;
    uint32_t state = seed;
    for (size_t done = 0; done < frames;) {
        size_t n = frames - done;
        if (seed != 0) {
            // Unsigned wrap-around makes the sizes repeat exactly for a given seed. The upper 16
            // bits choose 1 to 5000 frames, and the last block is cut to what is left.
            state = state * 1664525u + 1013904223u;
            const size_t size = 1 + (state >> 16) % 5000;
            if (size < n) n = size;
        }
        // A copy, aligned for its samples.
        block.assign(data + done * channels * sampleBytes, data + (done + n) * channels * sampleBytes);
        // A push may use only part of the block when the queue is full. TakeAll then makes room,
        // and the next round offers the rest from frame `pushed` on.
        for (size_t pushed = 0; pushed < n;) {
            size_t used = 0;
            int32_t status;
            if (asFloat) {
                // Sized to exactly the frames still to push, so a read beyond them leaves the
                // allocation, where a memory checker can notice it.
                std::vector<float> samples((n - pushed) * channels);
                std::memcpy(samples.data(), block.data() + pushed * channels * sampleBytes, samples.size() * sampleBytes);
                status = QuorvelReceiverPushFloat(receiver, samples.data(), n - pushed, &used);
            } else {
                std::vector<int16_t> samples((n - pushed) * channels);
                std::memcpy(samples.data(), block.data() + pushed * channels * sampleBytes, samples.size() * sampleBytes);
                status = QuorvelReceiverPushInt16(receiver, samples.data(), n - pushed, &used);
            }
            Check(status == QuorvelReceiverOk || status == QuorvelReceiverQueueFull);
            // Frames may be left over only when the queue is full; with Ok the whole remainder
            // must have been used.
            Check(used <= n - pushed && (status == QuorvelReceiverQueueFull || used == n - pushed));
            pushed += used;
            TakeAll(receiver, channels, found);
        }
        done += n;
    }
    // Flushing can fill the queue as well, so it is repeated after each emptying until it gives
    // another status. Messages queued by the last flush are taken after the check.
    int32_t status;
    while ((status = QuorvelReceiverFlush(receiver)) == QuorvelReceiverQueueFull) TakeAll(receiver, channels, found);
    Check(status == QuorvelReceiverOk);
    TakeAll(receiver, channels, found);
    QuorvelReceiverSummary summary;
    Check(QuorvelReceiverGetSummary(receiver, &summary) == QuorvelReceiverOk);
    // Compared only after the last TakeAll, because until then `found` may lack messages still
    // queued.
    Check(summary.framesPushed == frames && summary.messagesFound == found.size());
    // After a flush, even an empty push with null pointers must be refused as Flushed.
    Check(QuorvelReceiverPushFloat(receiver, nullptr, 0, nullptr) == QuorvelReceiverFlushed);
    QuorvelReceiverDestroy(receiver);
    return found;
}

}  // namespace

// Bytes 0 to 3 give the rate, byte 4 the channel count and whether the rate is forced into range,
// byte 5 the sample type, bytes 6 and 7 the seed. Accepted settings run the same samples twice,
// whole and in blocks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint32_t rate;
    std::memcpy(&rate, data, sizeof rate);
    // Mostly valid rates; now and then any value, which create must refuse.
    if ((data[4] & 0x80) == 0) rate = QuorvelReceiverMinSampleRate + rate % (QuorvelReceiverMaxSampleRate - 7999u);
    // A low nibble of 0 gives 9 channels, which create must refuse. The others fold into 1 to 8: 7
    // and 15 give 8, while 8 gives 1.
    const uint32_t channels = (data[4] & 0x0F) == 0 ? 9 : 1 + (data[4] & 0x0F) % 8;
    const bool asFloat = (data[5] & 1) != 0;
    // The added 1 keeps the seed from being 0, which would mean a single block.
    uint32_t seed = 1u + data[6] + 256u * data[7];
    data += 8;
    size -= 8;
    if (rate < QuorvelReceiverMinSampleRate || rate > QuorvelReceiverMaxSampleRate || channels > 8) {
        // Any non-null value would do, as it is not dereferenced here: the check below can then
        // tell that a refused create sets the pointer to null.
        QuorvelReceiver* receiver = reinterpret_cast<QuorvelReceiver*>(&seed);
        const int32_t status = QuorvelReceiverCreate(rate, channels, &receiver);
        Check(status == QuorvelReceiverBadSampleRate || status == QuorvelReceiverBadChannelCount);
        Check(receiver == nullptr);
        return 0;
    }
    // Bytes that do not fill a last frame are dropped. With no frames at all, both runs still
    // create, flush and check a receiver.
    const size_t frames = size / (channels * (asFloat ? sizeof(float) : sizeof(int16_t)));
    const std::vector<Found> whole = Run(rate, channels, asFloat, data, frames, 0);
    const std::vector<Found> cut = Run(rate, channels, asFloat, data, frames, seed);
    Check(whole.size() == cut.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        Check(whole[i].bytes == cut[i].bytes && whole[i].channel == cut[i].channel &&
              whole[i].startFrame == cut[i].startFrame && whole[i].endFrame == cut[i].endFrame);
    }
    return 0;
}
