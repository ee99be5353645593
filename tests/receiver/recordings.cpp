/*
 * Makes the recordings the receiver is tested with, and the disturbances laid over them, as
 * vectors of float samples with full scale at 1. A frame becomes bits through the shared test
 * helpers, then tones of 600 or 1200 Hz, one slot a bit. Most other functions take a signal and
 * return a changed copy, so they can be chained, and the order matters once a step is nonlinear,
 * such as clipping. The sample rate is not stored with the samples, so a chain must pass the same
 * one throughout. Random material comes from a seeded generator local to each call, so calls do
 * not affect one another.
 */
#include "tests/receiver/recordings.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/signals.h"

namespace quorvel_receiver_test {
namespace {

constexpr double Pi = 3.141592653589793;

// Normal deviates by Box-Muller over the standard's exactly specified
// engine, so every library gives the same noise.
class Gaussian {
public:
    explicit Gaussian(uint64_t seed) : engine_(seed) {}
    // Two uniform draws give two independent deviates: the cosine one is returned now and the sine
    // one is kept for the next call.
    double Next() {
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        // Adding 1 keeps u1 above zero, where the logarithm would be infinite. The smallest value,
        // about 1.1e-16, limits the radius to about 8.6.
        const double u1 = (static_cast<double>(engine_() >> 11) + 1.0) / 9007199254740993.0;
        const double u2 = static_cast<double>(engine_() >> 11) / 9007199254740992.0;
        const double radius = std::sqrt(-2.0 * std::log(u1));
        spare_ = radius * std::sin(2.0 * Pi * u2);
        haveSpare_ = true;
        return radius * std::cos(2.0 * Pi * u2);
    }
    // Lies in [0, 1) and draws from the same engine as Next, so adding or reordering calls of
    // either changes everything generated after them.
    double Uniform() { return static_cast<double>(engine_() >> 11) / 9007199254740992.0; }

private:
    std::mt19937_64 engine_;
    bool haveSpare_ = false;
    double spare_ = 0.0;
};

// A biquad section (direct form I), from the usual cookbook designs.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // The older history values must be overwritten first, or x2 and y2 would receive the new
    // sample. The history belongs to one signal, so each new signal needs a fresh section.
    double Run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Dividing by a0 lets Run leave out that coefficient. The low pass has gain 1 at DC and the high
// pass gain 0. The frequency must stay below half the sample rate, since beyond it alpha turns
// negative and the filter unstable.
Biquad Pass(bool high, double frequency, double q, uint32_t sampleRate) {
    const double w = 2.0 * Pi * frequency / sampleRate;
    const double alpha = std::sin(w) / (2.0 * q), c = std::cos(w), a0 = 1.0 + alpha;
    const double edge = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
    Biquad f{};
    f.b0 = edge / a0;
    f.b1 = (high ? -2.0 * edge : 2.0 * edge) / a0;
    f.b2 = edge / a0;
    f.a1 = -2.0 * c / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

// A band pass with gain 1 at its centre, whatever the bandwidth. For 730 Hz and a bandwidth of 80
// Hz, q is about 9.1.
Biquad Resonator(double frequency, double bandwidth, uint32_t sampleRate) {
    const double w = 2.0 * Pi * frequency / sampleRate, q = frequency / bandwidth;
    const double alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    Biquad f{};
    f.b0 = alpha / a0;
    f.b1 = 0.0;
    f.b2 = -alpha / a0;
    f.a1 = -2.0 * std::cos(w) / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

// Slot k of `bits` lasts 1 / baud seconds and carries its tone at
// `toneRatio` times the nominal frequency from phase zero.
Samples Slotted(const std::vector<int32_t>& bits, uint32_t sampleRate, double baud, double toneRatio,
                double amplitude) {
    const double seconds = static_cast<double>(bits.size()) / baud;
    const auto count = static_cast<std::size_t>(std::ceil(seconds * sampleRate));
    Samples out(count, 0.0f);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / sampleRate;
        const auto slot = static_cast<std::size_t>(std::floor(t * baud));
        // Rounding can put the last sample just past the final slot; it then stays zero instead of
        // reading beyond the bits.
        if (slot >= bits.size()) break;
        // Time restarts in each slot, and the phase with it. At 50 baud a slot holds 12 or 24
        // whole cycles, so the joins are smooth; when a slot holds a fractional number of cycles,
        // the phase jumps there.
        const double into = t - static_cast<double>(slot) / baud;
        const double frequency = (bits[slot] != 0 ? 1200.0 : 600.0) * toneRatio;
        out[n] = static_cast<float>(amplitude * std::sin(2.0 * Pi * frequency * into));
    }
    return out;
}

}  // namespace

// The text goes between a start byte 0x02 and an end byte 0x03 without any escaping: "AB" becomes
// 02 41 42 03.
std::vector<uint8_t> FrameOf(const std::string& text) {
    std::vector<uint8_t> frame(text.size() + 2);
    frame.front() = 0x02;
    for (std::size_t i = 0; i < text.size(); ++i) frame[i + 1] = static_cast<uint8_t>(text[i]);
    frame.back() = 0x03;
    return frame;
}

// Dividing by 32768 is exact in float, so converting back to 16 bits restores the same integers.
Samples ExactSignal(const std::vector<uint8_t>& frame) {
    const std::vector<int16_t> samples = quorvel_test::SignalOf(frame);
    Samples out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = static_cast<float>(samples[i]) / 32768.0f;
    return out;
}

// The clock ratio scales tones and slots together, as a fast or slow sender clock would. A ratio
// of 1.01 gives 50.5 baud with 606 and 1212 Hz, still 12 and 24 cycles a slot.
Samples ModelSignal(const std::vector<uint8_t>& frame, uint32_t sampleRate, double clockRatio, double amplitude) {
    return Slotted(quorvel_test::BitsOf(frame), sampleRate, 50.0 * clockRatio, clockRatio, amplitude);
}

// Only the slot length changes here; the tones stay at 600 and 1200 Hz. At 45 baud a 600 Hz slot
// holds 13.33 cycles, so the phase jumps at the next slot.
Samples FrameAtBaud(const std::vector<uint8_t>& frame, uint32_t sampleRate, double baud, double amplitude) {
    return Slotted(quorvel_test::BitsOf(frame), sampleRate, baud, 1.0, amplitude);
}

// Walks through the sender's time at a varying speed, so pitch and slot length wander together.
// The length is not known beforehand: output ends when sender time passes the last slot, which
// requires a speed that is positive on the whole.
Samples ShapedSignal(const std::vector<uint8_t>& frame, uint32_t sampleRate, const PathShape& shape,
                     double amplitude) {
    const std::vector<int32_t> bits = quorvel_test::BitsOf(frame);
    Gaussian gaussian(shape.walkSeed);
    const double dt = 1.0 / sampleRate;
    double senderTime = 0.0, walk = 0.0;
    Samples out;
    for (std::size_t n = 0;; ++n) {
        const double t = static_cast<double>(n) * dt;
        const auto slot = static_cast<std::size_t>(std::floor(senderTime * 50.0));
        if (slot >= bits.size()) break;
        const double into = senderTime - static_cast<double>(slot) / 50.0;
        const double frequency = bits[slot] != 0 ? 1200.0 : 600.0;
        // The offset runs on the listener's time and is added to both tones: 10 Hz at normal speed
        // gives 610 and 1210 Hz, with slots still 20 ms long.
        out.push_back(static_cast<float>(amplitude * std::sin(2.0 * Pi * (frequency * into + shape.offsetHz * t))));
        const double speed =
            shape.clock * (1.0 + shape.wowDepth * std::sin(2.0 * Pi * shape.wowHz * t + shape.wowPhase) +
                           shape.flutterDepth * std::sin(2.0 * Pi * shape.flutterHz * t + shape.flutterPhase) + walk);
        senderTime = senderTime + speed * dt;
        if (shape.walkPerSecond > 0.0) {
            // Scaling by the square root of dt makes the spread after a given time independent of
            // the sample rate.
            walk = walk + shape.walkPerSecond * std::sqrt(dt) * gaussian.Next();
            // The walk is reflected at its limits instead of sticking to them: 0.021 becomes
            // 0.019.
            if (walk > 0.02) walk = 0.04 - walk;
            if (walk < -0.02) walk = -0.04 - walk;
        }
    }
    return out;
}

// With replace, the inserted samples cover the signal and later ones keep their place; otherwise
// they move back. Inserting 10 samples at 40 into 100 gives 100 or 110. The position must not
// exceed the signal's length.
Samples WithGap(const Samples& signal, std::size_t at, const Samples& inserted, bool replace) {
    Samples out(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), inserted.begin(), inserted.end());
    const std::size_t from = replace ? std::min(signal.size(), at + inserted.size()) : at;
    out.insert(out.end(), signal.begin() + static_cast<std::ptrdiff_t>(from), signal.end());
    return out;
}

Samples GainSwing(const Samples& signal, uint32_t sampleRate, std::size_t at, double dropDb, double attackSeconds,
                  double releaseSeconds) {
    Samples out = signal;
    const double attack = attackSeconds * sampleRate, release = releaseSeconds * sampleRate;
    for (std::size_t i = at; i < out.size(); ++i) {
        const double since = static_cast<double>(i - at);
        // The loss grows linearly in dB during the attack, then dies away exponentially: a 20 dB
        // drop is down to about 7.4 dB after one release time. An attack of zero skips the
        // division, but the release must be above zero.
        const double depth = since < attack ? dropDb * since / attack : dropDb * std::exp(-(since - attack) / release);
        out[i] = static_cast<float>(out[i] * std::pow(10.0, -depth / 20.0));
    }
    return out;
}

// The loss swings between 0 and depthDb. The starting point is given in turns: cycle 0 begins at
// full level, 0.5 at the deepest point.
Samples Faded(const Samples& signal, uint32_t sampleRate, double depthDb, double hz, double cycle) {
    Samples out = signal;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double phase = 2.0 * Pi * (hz * static_cast<double>(i) / sampleRate + cycle);
        const double db = depthDb * 0.5 * (1.0 - std::cos(phase));
        out[i] = static_cast<float>(out[i] * std::pow(10.0, -db / 20.0));
    }
    return out;
}

// The result is as long as a: a shorter b repeats and a longer one is cut. An empty b must skip
// the loop, since the modulo would divide by zero.
Samples Mixed(const Samples& a, const Samples& b, double gain) {
    Samples out = a;
    for (std::size_t i = 0; i < out.size() && !b.empty(); ++i) out[i] = static_cast<float>(out[i] + gain * b[i % b.size()]);
    return out;
}

double Rms(const Samples& signal) {
    double sum = 0.0;
    for (const float x : signal) sum = sum + static_cast<double>(x) * x;
    return signal.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(signal.size()));
}

Samples Silence(std::size_t count) { return Samples(count, 0.0f); }

Samples Joined(const std::vector<Samples>& parts) {
    Samples out;
    for (const Samples& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Needs at least one channel, and the first sets the length, so no other may be shorter.
Samples Interleaved(const std::vector<Samples>& channels) {
    const std::size_t frames = channels.front().size();
    Samples out(frames * channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c) {
        for (std::size_t i = 0; i < frames; ++i) out[i * channels.size() + c] = channels[c][i];
    }
    return out;
}

Samples WhiteNoise(std::size_t count, double sigma, uint64_t seed) {
    Gaussian gaussian(seed);
    Samples out(count);
    for (float& x : out) x = static_cast<float>(sigma * gaussian.Next());
    return out;
}

double NoiseSigmaFor(double amplitude, double snrDb, uint32_t sampleRate) {
    // A tone of peak A has power A^2 / 2; white noise of variance s^2 puts
    // s^2 x 4000 / (rate / 2) of it on the 0-4 kHz band.
    const double bandNoise = amplitude * amplitude / 2.0 / std::pow(10.0, snrDb / 10.0);
    // For amplitude 0.5, 10 dB and 48000 Hz, the band noise is 0.0125, times 6 is 0.075, and sigma
    // is about 0.274.
    return std::sqrt(bandNoise * (sampleRate / 2.0) / 4000.0);
}

// The amplitude is the tone's nominal peak, not measured from the signal, so a faded signal gets
// the same noise as a full one.
Samples WithNoise(const Samples& signal, double amplitude, double snrDb, uint32_t sampleRate, uint64_t seed) {
    Samples out = WhiteNoise(signal.size(), NoiseSigmaFor(amplitude, snrDb, sampleRate), seed);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] += signal[i];
    return out;
}

Samples Scaled(const Samples& signal, double gain) {
    Samples out(signal);
    for (float& x : out) x = static_cast<float>(x * gain);
    return out;
}

Samples PlusDc(const Samples& signal, double offset) {
    Samples out(signal);
    for (float& x : out) x = static_cast<float>(x + offset);
    return out;
}

Samples PlusHum(const Samples& signal, uint32_t sampleRate, double frequency, double level) {
    Samples out(signal);
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = static_cast<double>(n) / sampleRate;
        double hum = 0.0;
        for (int harmonic = 1; harmonic <= 3; ++harmonic) {
            // Harmonics have 1, 1/2 and 1/3 of the level, each with its own fixed phase, so their
            // peaks do not simply line up.
            hum += level / harmonic * std::sin(2.0 * Pi * frequency * harmonic * t + 0.3 * harmonic);
        }
        out[n] = static_cast<float>(out[n] + hum);
    }
    return out;
}

Samples Clipped(const Samples& signal, double limit) {
    Samples out(signal);
    const auto l = static_cast<float>(limit);
    for (float& x : out) x = std::min(l, std::max(-l, x));
    return out;
}

Samples QuantisedTo16Bits(const Samples& signal) {
    Samples out(signal);
    for (float& x : out) {
        const double v = std::floor(static_cast<double>(x) * 32768.0 + 0.5);
        x = static_cast<float>(std::min(32767.0, std::max(-32768.0, v)) / 32768.0);
    }
    return out;
}

Samples BandLimited(const Samples& signal, uint32_t sampleRate, double low, double high) {
    // Fourth-order Butterworth sections: Q 0.5412 and 1.3066.
    Biquad sections[] = {Pass(true, low, 0.5412, sampleRate), Pass(true, low, 1.3066, sampleRate),
                         Pass(false, high, 0.5412, sampleRate), Pass(false, high, 1.3066, sampleRate)};
    Samples out(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n) {
        double x = signal[n];
        // Each section filters the previous one's output. All start from zero history, so the
        // result begins with a short settling stretch.
        for (Biquad& s : sections) x = s.Run(x);
        out[n] = static_cast<float>(x);
    }
    return out;
}

Samples Compressed(const Samples& signal, uint32_t sampleRate) {
    const double threshold = 0.1, ratio = 4.0, makeUp = 3.0;
    // Per-sample factors for time constants of 5 ms when the level rises and 100 ms when it falls.
    const double attack = std::exp(-1.0 / (0.005 * sampleRate)), release = std::exp(-1.0 / (0.1 * sampleRate));
    double envelope = 0.0;
    Samples out(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const double level = std::fabs(signal[n]);
        const double k = level > envelope ? attack : release;
        envelope = k * envelope + (1.0 - k) * level;
        double gain = 1.0;
        // Above the threshold, four dB more input give one dB more output. An envelope of 0.8 maps
        // to about 0.168, a gain of 0.21 before make-up.
        if (envelope > threshold) gain = threshold * std::pow(envelope / threshold, 1.0 / ratio) / envelope;
        out[n] = static_cast<float>(signal[n] * gain * makeUp);
    }
    return out;
}

// The response must reach past the last early reflection, so rt60Seconds has to be more than
// 0.0119.
Samples Reverberated(const Samples& signal, uint32_t sampleRate, double rt60Seconds, uint64_t seed) {
    Gaussian gaussian(seed);
    const auto length = static_cast<std::size_t>(rt60Seconds * sampleRate);
    std::vector<double> response(length, 0.0);
    response[0] = 1.0;
    const double early[][2] = {{0.0031, 0.5}, {0.0057, -0.35}, {0.0083, 0.3}, {0.0119, -0.25}};
    for (const auto& reflection : early) {
        response[static_cast<std::size_t>(reflection[0] * sampleRate)] += reflection[1];
    }
    // A diffuse tail with half the direct sound's energy: the listener is
    // about a metre from the loudspeaker.
    const auto tailStart = static_cast<std::size_t>(0.005 * sampleRate);
    // 6.9 is about ln 1000, so the tail falls by 60 dB over rt60Seconds.
    const double decay = 6.9 / (rt60Seconds * sampleRate);
    // The squared decay sums to about 1 / (2 x decay), so this gain gives the tail an expected
    // energy of 0.5 against the direct sound's 1.
    const double tailGain = std::sqrt(0.5 * 2.0 * decay);
    for (std::size_t i = tailStart; i < length; ++i) {
        response[i] += tailGain * gaussian.Next() * std::exp(-decay * static_cast<double>(i - tailStart));
    }
    Samples out(signal.size() + length - 1, 0.0f);
    std::vector<double> sum(out.size(), 0.0);
    for (std::size_t k = 0; k < length; ++k) {
        if (response[k] == 0.0) continue;
        // Direct convolution, so the cost grows with response length times signal length. The
        // output is longer than the input by length - 1.
        for (std::size_t n = 0; n < signal.size(); ++n) sum[n + k] += response[k] * signal[n];
    }
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(sum[i] / 1.6);
    return out;
}

Samples ThroughLoudspeaker(const Samples& signal, uint32_t sampleRate) {
    Biquad cone = Pass(true, 150.0, 0.7071, sampleRate);
    Samples out(signal.size());
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const double x = cone.Run(signal[n]);
        // Small samples pass almost unchanged, while 1.0 becomes about 0.60 and nothing exceeds
        // 0.67. Filtering first keeps the removed bass from driving the curve.
        out[n] = static_cast<float>(std::tanh(1.5 * x) / 1.5);
    }
    return out;
}

// Alternates syllables of 0.12 to 0.32 s with faint noisy pauses. A pulse source feeds three
// parallel resonators that glide from one randomly chosen vowel to another; n runs through both
// inner loops, and each stops at the end of the recording.
Samples SpeechLike(uint32_t sampleRate, double seconds, uint64_t seed) {
    Gaussian random(seed);
    const double vowels[][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480},
                                {570, 840, 2410},  {300, 870, 2240},  {640, 1190, 2390}};
    const auto count = static_cast<std::size_t>(seconds * sampleRate);
    Samples out(count, 0.0f);
    std::size_t n = 0;
    double phase = 0.0, pitch = 140.0;
    Biquad formants[3] = {};
    while (n < count) {
        const auto syllable = static_cast<std::size_t>((0.12 + 0.2 * random.Uniform()) * sampleRate);
        const auto pause = static_cast<std::size_t>((0.03 + 0.15 * random.Uniform()) * sampleRate);
        const double* from = vowels[static_cast<std::size_t>(random.Uniform() * 6.0) % 6];
        const double* to = vowels[static_cast<std::size_t>(random.Uniform() * 6.0) % 6];
        const bool fricative = random.Uniform() < 0.3;
        for (std::size_t i = 0; i < syllable && n < count; ++i, ++n) {
            const double along = static_cast<double>(i) / static_cast<double>(syllable);
            // Pitch drifts between 90 and 220 Hz and carries on from one syllable to the next.
            pitch = std::min(220.0, std::max(90.0, pitch + 0.02 * random.Next()));
            phase += pitch / sampleRate;
            phase -= std::floor(phase);
            // A glottal pulse: a sawtooth, rich in harmonics, plus breath.
            double source = (1.0 - 2.0 * phase) + 0.05 * random.Next();
            // In a fricative syllable, noise replaces the pulse for the first quarter.
            if (fricative && along < 0.25) source = 0.6 * random.Next();
            double voice = 0.0;
            for (int f = 0; f < 3; ++f) {
                // The resonator follows the moving formant; its state carries over.
                const double formant = from[f] + (to[f] - from[f]) * along;
                Biquad moved = Resonator(formant, 80.0 + 40.0 * f, sampleRate);
                moved.x1 = formants[f].x1;
                moved.x2 = formants[f].x2;
                moved.y1 = formants[f].y1;
                moved.y2 = formants[f].y2;
                voice += moved.Run(source) / (1.0 + f);
                formants[f] = moved;
            }
            // A half sine starts at zero and returns close to it, so syllables join the pauses
            // without a click.
            const double envelope = std::sin(Pi * along);
            out[n] = static_cast<float>(0.5 * envelope * voice);
        }
        for (std::size_t i = 0; i < pause && n < count; ++i, ++n) out[n] = static_cast<float>(0.002 * random.Next());
    }
    return out;
}

Samples MusicLike(uint32_t sampleRate, double seconds, uint64_t seed) {
    Gaussian random(seed);
    // A minor scale around 600 and 1200 Hz, both included.
    const double notes[] = {220.0, 261.6, 293.7, 329.6, 392.0, 440.0, 523.3, 587.3,
                            600.0, 659.3, 784.0, 880.0, 1046.5, 1174.7, 1200.0};
    const auto count = static_cast<std::size_t>(seconds * sampleRate);
    Samples out(count, 0.0f);
    std::size_t n = 0;
    while (n < count) {
        const double beat = 0.15 + 0.35 * random.Uniform();
        const auto length = static_cast<std::size_t>(beat * sampleRate);
        double chord[4];
        // The four notes are drawn independently, so a chord may hold the same note twice.
        for (double& note : chord) note = notes[static_cast<std::size_t>(random.Uniform() * 15.0) % 15];
        const bool drum = random.Uniform() < 0.4;
        for (std::size_t i = 0; i < length && n < count; ++i, ++n) {
            const double t = static_cast<double>(i) / sampleRate;
            double x = 0.0;
            for (int voice = 0; voice < 4; ++voice) {
                // A 10 ms rise avoids a click at the start of each beat; higher voices fade
                // faster. Time restarts with the beat, cutting off the previous chord.
                const double envelope = std::min(1.0, t / 0.01) * std::exp(-t * (2.0 + voice));
                for (int harmonic = 1; harmonic <= 4; ++harmonic) {
                    x += envelope / (harmonic * (voice == 0 ? 1.0 : 2.0)) *
                         std::sin(2.0 * Pi * chord[voice] * harmonic * t);
                }
            }
            if (drum) x += 0.8 * random.Next() * std::exp(-t * 40.0);
            out[n] = static_cast<float>(0.15 * x);
        }
    }
    return out;
}

Samples Tone(uint32_t sampleRate, double seconds, double frequency, double amplitude) {
    const auto count = static_cast<std::size_t>(seconds * sampleRate);
    Samples out(count);
    for (std::size_t n = 0; n < count; ++n) {
        out[n] = static_cast<float>(amplitude * std::sin(2.0 * Pi * frequency * static_cast<double>(n) / sampleRate));
    }
    return out;
}

Samples AlternatingTones(uint32_t sampleRate, double seconds, double baud, uint64_t seed) {
    Gaussian random(seed);
    const auto count = static_cast<std::size_t>(seconds * sampleRate);
    Samples out(count);
    double phase = 0.0, frequency = 600.0;
    std::size_t nextSymbol = 0, symbol = 0;
    for (std::size_t n = 0; n < count; ++n) {
        if (n >= nextSymbol) {
            frequency = random.Uniform() < 0.5 ? 600.0 : 1200.0;
            symbol = symbol + 1;
            // Boundaries are computed from the symbol count, so rounding does not build up: 8000
            // Hz at 300 baud gives 26, 53, 80.
            nextSymbol = static_cast<std::size_t>(std::floor(static_cast<double>(symbol) * sampleRate / baud));
        }
        // The phase accumulates across symbols, so tone changes cause no jump, unlike the slots of
        // Slotted.
        phase += 2.0 * Pi * frequency / sampleRate;
        out[n] = static_cast<float>(EncoderAmplitude * std::sin(phase));
    }
    return out;
}

// The noise is counted over the full bandwidth, not the 0-4 kHz band of NoiseSigmaFor: at 48000
// Hz, white noise reads about 7.8 dB worse here. Both signals must be aligned and equal in gain,
// as every difference counts as noise, and noisy must not be shorter.
double MeasuredSnrDb(const Samples& clean, const Samples& noisy) {
    double signal = 0.0, noise = 0.0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        signal += static_cast<double>(clean[i]) * clean[i];
        const double d = static_cast<double>(noisy[i]) - clean[i];
        noise += d * d;
    }
    return 10.0 * std::log10(signal / noise);
}

}  // namespace quorvel_receiver_test
