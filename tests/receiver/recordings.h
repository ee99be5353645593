// Recordings made for the receiver's tests: the format's signal at any rate,
// offset and clock difference, and the ways a real recording degrades it.
// Everything is deterministic: noise comes from fixed seeds.
#ifndef QUORVEL_TESTS_RECEIVER_RECORDINGS_H
#define QUORVEL_TESTS_RECEIVER_RECORDINGS_H

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel_receiver_test {

// Mono samples, or interleaved frames, full scale at 1.0.
using Samples = std::vector<float>;

// The bytes on the air for `text`: 0x02, the text, 0x03.
std::vector<uint8_t> FrameOf(const std::string& text);

// The encoder's own output for the frame, exactly (8000 Hz, amplitude
// 20000 of 32768).
Samples ExactSignal(const std::vector<uint8_t>& frame);

// A continuous-time model of the format sampled at `sampleRate`: the sender's
// clock runs `clockRatio` times the nominal one, so slot k lasts
// 0.02 / clockRatio s and carries 600 or 1200 Hz times clockRatio, each slot
// starting at phase zero; `amplitude` is the peak, in full scale.
Samples ModelSignal(const std::vector<uint8_t>& frame, uint32_t sampleRate, double clockRatio = 1.0,
                    double amplitude = 20000.0 / 32768.0);
// The same frame at `baud` bits a second with the tones at 600 and 1200 Hz,
// each slot starting at phase zero: a sender of another bit rate.
Samples FrameAtBaud(const std::vector<uint8_t>& frame, uint32_t sampleRate, double baud,
                    double amplitude = 20000.0 / 32768.0);

// A sender and a path whose speed and tones move: the sender's clock runs
// `clock` times the nominal one, times a wow (a sinusoid of `wowDepth` peak,
// 0.005 = 0.5 %, at `wowHz`), a flutter (likewise) and a random walk of
// `walkPerSecond` deviation a second (from `walkSeed`, kept inside +-2 %),
// all applied to the sender's time, so that the tones and the bit clock move
// together; then both tones are moved by `offsetHz` (a single-sideband
// radio tuned off, which the bit clock does not follow).
struct PathShape {
    double clock = 1.0;
    double offsetHz = 0.0;
    double wowDepth = 0.0;
    double wowHz = 0.0;
    double flutterDepth = 0.0;
    double flutterHz = 0.0;
    double wowPhase = 0.0;      // radians, of each sinusoid at the signal's first sample
    double flutterPhase = 0.0;
    double walkPerSecond = 0.0;
    uint64_t walkSeed = 0;
};
Samples ShapedSignal(const std::vector<uint8_t>& frame, uint32_t sampleRate, const PathShape& shape,
                     double amplitude = 20000.0 / 32768.0);

// `signal` with `inserted` put in at sample `at`: a gap in the sound that
// delays what follows (an underrun), or with the samples from `at` on
// replaced by it (sound lost): `replace`.
Samples WithGap(const Samples& signal, std::size_t at, const Samples& inserted, bool replace = false);
// An automatic gain control's swing: the gain drops by `dropDb` at sample
// `at` within `attackSeconds` and recovers exponentially with
// `releaseSeconds`.
Samples GainSwing(const Samples& signal, uint32_t sampleRate, std::size_t at, double dropDb, double attackSeconds,
                  double releaseSeconds);
// A fade of `depthDb` from top to bottom, raised cosine at `hz`, `cycle`
// of a period (0: the top, 0.5: the trough) in at the signal's first sample.
Samples Faded(const Samples& signal, uint32_t sampleRate, double depthDb, double hz, double cycle = 0.0);
// `a` plus `b` times `gain`, over a's length (b repeated if short).
Samples Mixed(const Samples& a, const Samples& b, double gain);
// Root mean square.
double Rms(const Samples& signal);

// The encoder's amplitude, in full scale.
constexpr double EncoderAmplitude = 20000.0 / 32768.0;

Samples Silence(std::size_t count);
// `parts` one after another.
Samples Joined(const std::vector<Samples>& parts);
// Channels of equal length interleaved into frames.
Samples Interleaved(const std::vector<Samples>& channels);

// Gaussian white noise of standard deviation `sigma`, from `seed`.
Samples WhiteNoise(std::size_t count, double sigma, uint64_t seed);
// The noise level that puts a tone of peak `amplitude` at `snrDb` on the
// 0-4 kHz band, for white noise sampled at `sampleRate`.
double NoiseSigmaFor(double amplitude, double snrDb, uint32_t sampleRate);
// `signal` with white noise added at `snrDb` (see above).
Samples WithNoise(const Samples& signal, double amplitude, double snrDb, uint32_t sampleRate, uint64_t seed);

Samples Scaled(const Samples& signal, double gain);
Samples PlusDc(const Samples& signal, double offset);
// Mains hum: `frequency` and its second and third harmonics, the first at
// peak `level`.
Samples PlusHum(const Samples& signal, uint32_t sampleRate, double frequency, double level);
Samples Clipped(const Samples& signal, double limit);
// The signal as 16-bit samples and back, rounding and saturating.
Samples QuantisedTo16Bits(const Samples& signal);

// A telephone band: fourth-order high pass at `low` and low pass at `high`.
Samples BandLimited(const Samples& signal, uint32_t sampleRate, double low, double high);
// A feed-forward compressor: 4:1 above -20 dBFS, 5 ms attack, 100 ms release,
// then make-up gain.
Samples Compressed(const Samples& signal, uint32_t sampleRate);
// A small room: direct sound, a few early reflections and an exponentially
// decaying diffuse tail (RT60 `rt60Seconds`), from `seed`.
Samples Reverberated(const Samples& signal, uint32_t sampleRate, double rt60Seconds, uint64_t seed);
// A loudspeaker: a 150 Hz high pass and a mild soft saturation.
Samples ThroughLoudspeaker(const Samples& signal, uint32_t sampleRate);

// Speech-like: voiced sound with a wandering pitch (90-220 Hz) shaped by
// moving formants, in syllables and pauses.
Samples SpeechLike(uint32_t sampleRate, double seconds, uint64_t seed);
// Music-like: chords of harmonic notes with decaying envelopes, a beat and a
// melody that passes through 600 and 1200 Hz.
Samples MusicLike(uint32_t sampleRate, double seconds, uint64_t seed);
// A steady tone.
Samples Tone(uint32_t sampleRate, double seconds, double frequency, double amplitude);
// 600 and 1200 Hz alternating in a random pattern at `baud` symbols a second,
// phase continuous.
Samples AlternatingTones(uint32_t sampleRate, double seconds, double baud, uint64_t seed);

// Signal power over noise power of `noisy` against `clean` (same length).
double MeasuredSnrDb(const Samples& clean, const Samples& noisy);

}  // namespace quorvel_receiver_test

#endif
