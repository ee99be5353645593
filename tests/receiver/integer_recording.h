// Recordings made from integers only, the same samples on every target, and
// a hash of everything the receiver reports of them (the doubles' raw bits
// among it): the receiver's tests on every stage and the Windows host of its
// DLL pin the same hashes, so that a receiver that gives other bits on some
// compiler or processor shows there. Header only, on the standard library
// and the receiver's public header.
#ifndef QUORVEL_TESTS_RECEIVER_INTEGER_RECORDING_H
#define QUORVEL_TESTS_RECEIVER_INTEGER_RECORDING_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QuorvelText2WAV/receiver.h"

namespace quorvel_integer_recording {

typedef std::vector<int16_t> Pcm;

// 20000 sin(2 pi k / 40), rounded, for k = 0 ... 10: a quarter of the
// 40-sample cycle in which 600 Hz makes 3 turns at 8000 Hz (and 1200 Hz 6).
constexpr int16_t QuarterWave[11] = {0, 3129, 6180, 9080, 11756, 14142, 16180, 17820, 19021, 19754, 20000};

inline int16_t Wave(uint32_t k) {  // 20000 sin(2 pi k / 40)
    k %= 40;
    if (k <= 10) return QuarterWave[k];
    if (k <= 20) return QuarterWave[20 - k];
    if (k <= 30) return static_cast<int16_t>(-QuarterWave[k - 20]);
    return static_cast<int16_t>(-QuarterWave[40 - k]);
}

// The frame 0x02 `text` 0x03 at 8000 Hz: each bit a slot of 160 samples
// from phase zero, 1200 Hz for a 1 and 600 Hz for a 0, highest bit first.
inline void AddFrame(Pcm& out, const std::string& text) {
    std::vector<uint8_t> bytes(1, 0x02);
    for (char c : text) bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0x03);
    for (uint8_t byte : bytes) {
        for (int b = 7; b >= 0; --b) {
            const uint32_t turnsPer40 = ((static_cast<uint32_t>(byte) >> b) & 1u) ? 6u : 3u;
            for (uint32_t n = 0; n < 160; ++n) out.push_back(Wave(turnsPer40 * n));
        }
    }
}

// A quiet gap, each text's frame in turn with a quiet gap after it; over
// all of it noise: the sum of four uniform integers in [-spread, spread]
// from a 64-bit linear congruential generator.
inline Pcm Recording(const std::vector<std::string>& texts, int32_t spread, uint64_t seed) {
    Pcm out(2400, 0);
    for (const std::string& text : texts) {
        AddFrame(out, text);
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
inline Pcm Resampled(const Pcm& in, uint32_t rate, uint64_t clockPerMille) {
    const uint64_t step = (uint64_t{8000} << 32) * clockPerMille / (uint64_t{rate} * 1000);
    Pcm out;
    for (uint64_t position = 0; (position >> 32) + 1 < in.size(); position += step) {
        const auto i = static_cast<std::size_t>(position >> 32);
        const uint64_t fraction = position & 0xffffffffu;
        // Offset to unsigned so that the shift rounds the same way for any sign.
        const auto a = static_cast<uint64_t>(in[i] + 32768), b = static_cast<uint64_t>(in[i + 1] + 32768);
        const uint64_t mixed = (a * ((uint64_t{1} << 32) - fraction) + b * fraction + (uint64_t{1} << 31)) >> 32;
        out.push_back(static_cast<int16_t>(static_cast<int32_t>(mixed) - 32768));
    }
    return out;
}

// FNV-1a, byte by byte from the lowest: the same on either byte order.
struct Hash {
    uint64_t value = 14695981039346656037u;
    void Word(uint64_t word, int bytes = 8) {
        for (int b = 0; b < bytes; ++b) value = (value ^ ((word >> (8 * b)) & 0xffu)) * 1099511628211u;
    }
    void Real(double x) {
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        Word(bits);
    }
};

inline uint64_t HashOfSamples(const Pcm& pcm) {
    Hash h;
    for (int16_t s : pcm) h.Word(static_cast<uint16_t>(s), 2);
    return h.value;
}

// Every message's bytes and fields, in the order taken, then the summary.
inline uint64_t HashOfReception(const std::vector<std::string>& texts,
                                const std::vector<QuorvelReceivedMessage>& messages,
                                const QuorvelReceiverSummary& s) {
    Hash h;
    h.Word(messages.size());
    for (std::size_t k = 0; k < messages.size(); ++k) {
        const QuorvelReceivedMessage& m = messages[k];
        h.Word(texts[k].size());
        for (char c : texts[k]) h.Word(static_cast<uint8_t>(c), 1);
        h.Word(m.length);
        h.Word(m.channel);
        h.Word(m.startFrame);
        h.Word(m.endFrame);
        h.Real(m.rateRatio);
        h.Real(m.snrDb);
        h.Real(m.toneLevelDbfs);
        h.Real(m.meanMargin);
        h.Real(m.minMargin);
        h.Real(m.confidence);
    }
    for (uint64_t v : {s.framesPushed, uint64_t{s.signalsHeard}, uint64_t{s.messagesFound},
                       uint64_t{s.signalsWithoutStart}, uint64_t{s.signalsWithoutEnd}, uint64_t{s.signalsTooShort},
                       uint64_t{s.signalsRejected}})
        h.Word(v);
    return h.value;
}

// The texts every recording carries, and the recordings with their pinned
// hashes: of the samples, and of the reception.
inline std::vector<std::string> Texts() { return {"The same bits on every target.", "0123456789 ~!@#$%^&*()"}; }

struct PinnedCase {
    const char* name;
    uint32_t rate;
    uint64_t clockPerMille;  // 0: the 8000 Hz samples as made
    int32_t spread;
    uint64_t samplesHash, receptionHash;
};

constexpr PinnedCase PinnedCases[] = {
    {"8000 Hz, the nominal clock", 8000, 0, 2500, 0x2ee36ba246b70ccbu, 0x8255dd91bbd6d631u},
    {"48000 Hz, a sender 0.3 % fast", 48000, 1003, 2500, 0xb2ec41e186af1936u, 0x95847768e7afa2d9u},
    {"44100 Hz, a sender 0.7 % slow, more noise", 44100, 993, 4000, 0x2105abf0cab77e02u, 0x19a97fe253602155u},
};

inline Pcm PinnedRecording(const PinnedCase& c) {
    const Pcm at8000 = Recording(Texts(), c.spread, 99);
    return c.clockPerMille == 0 ? at8000 : Resampled(at8000, c.rate, c.clockPerMille);
}

}  // namespace quorvel_integer_recording

#endif
