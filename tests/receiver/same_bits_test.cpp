// The receiver gives the same bits on every compiler and processor: a
// recording made from integers only (the encoder's 16-bit samples, noise
// from an integer generator, a sender's clock error made by resampling in
// fixed point) goes through the receiver, and a hash of every field it
// reports, the doubles' raw bits among them, must equal the one pinned
// here. The recording's own hash is pinned too, so that a change in what the
// test feeds shows as such and not as the receiver's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"
#include "tests/signals.h"

using namespace quorvel_receiver_test;

namespace {

typedef std::vector<int16_t> Pcm;

struct Hash {
    uint64_t value = 14695981039346656037u;  // FNV-1a, byte by byte from the lowest
    void Word(uint64_t word, int bytes = 8) {
        for (int b = 0; b < bytes; ++b) value = (value ^ ((word >> (8 * b)) & 0xffu)) * 1099511628211u;
    }
    void Real(double x) {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        Word(bits);
    }
    void Text(const std::string& text) {
        Word(text.size());
        for (char c : text) Word(static_cast<uint8_t>(c), 1);
    }
};

// A quiet gap, the encoder's frame of each text in turn, a quiet tail; over
// all of it noise: the sum of four uniform integers in [-spread, spread]
// from a 64-bit linear congruential generator.
Pcm Recording(const std::vector<std::string>& texts, int32_t spread, uint64_t seed) {
    Pcm out(2400, 0);
    for (const std::string& text : texts) {
        const Pcm frame = quorvel_test::SignalOf(FrameOf(text));
        out.insert(out.end(), frame.begin(), frame.end());
        out.insert(out.end(), 3000, 0);
    }
    uint64_t state = seed;
    const auto span = static_cast<uint64_t>(2 * spread + 1);
    for (int16_t& sample : out) {
        int32_t noise = 0;
        for (int k = 0; k < 4; ++k) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            noise += static_cast<int32_t>((state >> 33) % span) - spread;
        }
        const int32_t v = sample + noise;
        sample = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    return out;
}

// `in` (at 8000 Hz from a sender whose clock runs `clockPerMille` / 1000
// times the nominal one) as recorded at `rate`: linear interpolation at
// positions in 32.32 fixed point.
Pcm Resampled(const Pcm& in, uint32_t rate, uint64_t clockPerMille) {
    const uint64_t step = (uint64_t{8000} << 32) * clockPerMille / (uint64_t{rate} * 1000);
    Pcm out;
    for (uint64_t position = 0; (position >> 32) + 1 < in.size(); position += step) {
        const auto i = static_cast<std::size_t>(position >> 32);
        const uint64_t fraction = position & 0xffffffffu;
        // Offset to unsigned so that the shift rounds the same way for any sign.
        const uint64_t a = static_cast<uint64_t>(in[i] + 32768), b = static_cast<uint64_t>(in[i + 1] + 32768);
        const uint64_t mixed = (a * ((uint64_t{1} << 32) - fraction) + b * fraction + (uint64_t{1} << 31)) >> 32;
        out.push_back(static_cast<int16_t>(static_cast<int32_t>(mixed) - 32768));
    }
    return out;
}

uint64_t HashOfSamples(const Pcm& pcm) {
    Hash h;
    for (int16_t s : pcm) h.Word(static_cast<uint16_t>(s), 2);
    return h.value;
}

uint64_t HashOfReception(const Reception& r) {
    Hash h;
    h.Word(static_cast<uint32_t>(r.status));
    h.Word(r.messages.size());
    for (const Heard& m : r.messages) {
        h.Text(m.text);
        h.Word(m.fields.length);
        h.Word(m.fields.channel);
        h.Word(m.fields.startFrame);
        h.Word(m.fields.endFrame);
        h.Real(m.fields.rateRatio);
        h.Real(m.fields.snrDb);
        h.Real(m.fields.toneLevelDbfs);
        h.Real(m.fields.meanMargin);
        h.Real(m.fields.minMargin);
        h.Real(m.fields.confidence);
    }
    const QuorvelReceiverSummary& s = r.summary;
    for (uint64_t v : {s.framesPushed, uint64_t{s.signalsHeard}, uint64_t{s.messagesFound},
                       uint64_t{s.signalsWithoutStart}, uint64_t{s.signalsWithoutEnd}, uint64_t{s.signalsTooShort},
                       uint64_t{s.signalsRejected}})
        h.Word(v);
    return h.value;
}

Samples FullScale(const Pcm& pcm) {
    Samples out(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i) out[i] = static_cast<float>(pcm[i]) / 32768.0f;  // exact
    return out;
}

TEST(SameBitsOnEveryTarget, EveryReportedFieldOfAnIntegerRecording) {
    const std::vector<std::string> texts = {"The same bits on every target.", "0123456789 ~!@#$%^&*()"};
    struct Case {
        const char* name;
        uint32_t rate;
        uint64_t clockPerMille;  // 0: the encoder's own 8000 Hz samples
        int32_t spread;
        uint64_t samplesHash, receptionHash;
    };
    const Case cases[] = {
        {"8000 Hz, the encoder's clock", 8000, 0, 2500, 0xc1dbe45b9d0b1b13u, 0x15d56af0c3ff09eeu},
        {"48000 Hz, a sender 0.3 % fast", 48000, 1003, 2500, 0xc32f94383291533au, 0x58268d315a5c2152u},
        {"44100 Hz, a sender 0.7 % slow, more noise", 44100, 993, 4000, 0x40d2515f6acb3687u, 0xf8c743ff2aa9f875u},
    };
    for (const Case& c : cases) {
        const Pcm at8000 = Recording(texts, c.spread, 99);
        const Pcm pcm = c.clockPerMille == 0 ? at8000 : Resampled(at8000, c.rate, c.clockPerMille);
        EXPECT_EQ(HashOfSamples(pcm), c.samplesHash) << c.name << ": the recording's hash 0x" << std::hex
                                                     << HashOfSamples(pcm);
        const Reception r = ReceiveInt16(FullScale(pcm), c.rate);
        EXPECT_EQ(TextsOf(r), texts) << c.name << ": " << Describe(r);
        EXPECT_EQ(HashOfReception(r), c.receptionHash)
            << c.name << ": the reception's hash 0x" << std::hex << HashOfReception(r) << "; " << Describe(r);
    }
}

}  // namespace
