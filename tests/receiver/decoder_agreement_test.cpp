// The receiver finds everything the exact decoder reads: for files that the
// decoder reads without one weak decision (the encoder's signal at another
// gain, with a DC offset, a few samples of lead or the first samples cut
// off; or weak, with a DC step of up to 15 times its tones' amplitude where
// it starts), the receiver gives the same text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "interface/decode_wav_text.h"
#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;

namespace {

// Texts of ASCII and of characters below U+0800, so that each character is
// one unit of the decoder's text on every platform.
const char* const Texts[] = {"hello", "A", "Thirty-two bytes, sent as sound!", "caf\xc3\xa9 au lait",
                             "\xce\xb1\xce\xb2\xce\xb3 and \xd0\xb4\xd0\xb0", "tabs\tand\nlines", "@@@@", "~ ! ~"};

// The characters of UTF-8 text below U+0800.
std::vector<uint32_t> CodePoints(const std::string& text) {
    std::vector<uint32_t> points;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            points.push_back(lead);
        } else {
            points.push_back((lead & 0x1Fu) << 6 | (static_cast<uint8_t>(text[++i]) & 0x3Fu));
        }
    }
    return points;
}

struct Variant {
    std::string text;
    double gain;
    double dc;          // full scale
    std::size_t lead;   // samples of silence before the frame
    std::size_t cut;    // samples cut off the front
    bool step;          // the DC sets in with the frame: the lead is silence
};

Variant Draw(uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Variant v;
    v.text = Texts[random() % (sizeof Texts / sizeof Texts[0])];
    v.gain = std::pow(10.0, -1.7 * unit(random));  // 0.02 ... 1
    v.dc = 0.35 * (2.0 * unit(random) - 1.0);
    // Every other file: a weak frame with a DC step up to 15 times the
    // tones' amplitude at its start (a recorder's input switching on).
    v.step = seed % 2 == 0;
    if (v.step) {
        v.gain = std::pow(10.0, -1.7 + 0.8 * unit(random));  // 0.02 ... 0.126
        const double most = std::min(15.0 * EncoderAmplitude * v.gain, 0.95 - EncoderAmplitude * v.gain);
        v.dc = most * (2.0 * unit(random) - 1.0);
    }
    const bool cut = random() % 3 == 0;
    v.lead = cut ? 0 : static_cast<std::size_t>(random() % 31);
    v.cut = cut ? 1 + static_cast<std::size_t>(random() % 40) : 0;
    return v;
}

// The 16-bit samples of the variant, saturated.
std::vector<int16_t> SamplesOf(const Variant& v) {
    const Samples signal = ExactSignal(FrameOf(v.text));
    std::vector<int16_t> samples;
    for (std::size_t i = 0; i < v.lead + signal.size() - v.cut; ++i) {
        const double x = i < v.lead ? 0.0 : static_cast<double>(signal[i - v.lead + v.cut]);
        const double dc = v.step && i < v.lead ? 0.0 : v.dc;
        const double level = std::round((x * v.gain + dc) * 32768.0);
        samples.push_back(static_cast<int16_t>(level > 32767.0 ? 32767.0 : (level < -32768.0 ? -32768.0 : level)));
    }
    return samples;
}

// The decoder's text when it read the file without a weak decision.
bool DecodedCleanly(const std::vector<int16_t>& samples, const std::string& path, std::vector<uint32_t>& text) {
    quorvel_test::WriteFileBytes(path, quorvel_test::RiffBuilder().Header().Format(1, 8000, 16).Samples(samples).Build());
    Text2WavChar* wide = nullptr;
    uint32_t units = 0;
    quorvel::DecodeReport report{};
    const int32_t outcome = quorvel::DecodeWavText(path.c_str(), true, wide, units, report);
    if (outcome != quorvel::DecodeOk) return false;
    for (uint32_t i = 0; i + 1 < units; ++i) text.push_back(static_cast<uint32_t>(wide[i]));
    std::free(wide);
    return report.weakSlots == 0;
}

TEST(DecoderAgreementTest, ReceivesWhatTheDecoderReads) {
    int clean = 0;
    for (uint64_t seed = 1; seed <= 120; ++seed) {
        const Variant v = Draw(seed);
        const std::vector<int16_t> samples = SamplesOf(v);
        std::vector<uint32_t> decoded;
        if (!DecodedCleanly(samples, quorvel_test::ScratchPath("agreement.wav"), decoded)) continue;
        ++clean;
        Samples heard(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) heard[i] = static_cast<float>(samples[i]) / 32768.0f;
        const Reception reception = ReceiveInt16(heard, 8000);
        EXPECT_EQ(reception.messages.size(), 1u)
            << "seed " << seed << ": gain " << v.gain << ", DC " << v.dc << ", lead " << v.lead << ", cut " << v.cut
            << "\n" << Describe(reception);
        if (reception.messages.size() == 1) {
            EXPECT_EQ(CodePoints(reception.messages[0].text), decoded) << "seed " << seed;
        }
    }
    // The decoder reads most of them: the property is tried on many.
    EXPECT_GE(clean, 70);
    std::printf("%d of 120 files read by the decoder without a weak decision, each received alike\n", clean);
}

}  // namespace
