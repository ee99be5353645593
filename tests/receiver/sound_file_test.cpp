// Recordings stored the ways libsndfile stores sound: every sample encoding
// it reads, and lossy codecs (MP3, Opus, Vorbis, GSM 06.10) round trip, their
// delays kept. Each is written and read back in memory, then received.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/receiver/reception.h"
#include "tests/receiver/recordings.h"
#include "tests/receiver/sound_files.h"
#include "tests/test_files.h"

using namespace quorvel_receiver_test;

namespace {

const std::string Hello = "hello, world";
const std::string Text32 = "Thirty-two bytes, sent as sound!";

// What ReadSoundFileBytes hands back, with the samples of the channels interleaved. The rate and
// channel count come from the file's header and have no initial value, so they mean something only
// after a read that returned true.
struct Stored {
    Samples frames;  // as read back
    uint32_t rate;
    uint32_t channels;
};

struct FileCase {
    const char* name;
    int format;
    uint32_t rate;
    uint32_t channels;
    double compression;    // -1: the codec's default
    // In seconds, either way from 0.25 s: 0.06 at 44100 Hz allows 2646 frames.
    double startTolerance;  // a codec's delay moves the start
};

// The frame 0.25 s into the recording, in every channel.
Samples RecordingFor(uint32_t rate, uint32_t channels, double amplitude) {
    // The integer division may drop part of a sample: at 11025 Hz the lead is 2756 samples,
    // 0.24998 s, far inside the tightest tolerance of 0.002 s.
    const Samples mono = Joined({Silence(rate / 4), ModelSignal(FrameOf(Hello), rate, 1.0, amplitude), Silence(rate / 2)});
    return Interleaved(std::vector<Samples>(channels, mono));
}

// Returns void because a fatal ASSERT needs it. Such a failure leaves only this helper, so a
// caller that adds steps after it would still run them.
void ExpectHello(const Stored& stored, double tolerance) {
    const Reception heard = ReceiveFloat(stored.frames, stored.rate, stored.channels);
    // Fatal, so that messages[0] below is read only once the one expected text has been heard. An
    // extra message fails here too.
    ASSERT_EQ(TextsOf(heard), std::vector<std::string>{Hello}) << Describe(heard);
    const QuorvelReceivedMessage& m = heard.messages[0].fields;
    // Divided by the rate read back, since the receiver counts frames of the sound it was given.
    EXPECT_NEAR(static_cast<double>(m.startFrame) / stored.rate, 0.25, tolerance) << Describe(heard);
    EXPECT_NEAR(m.rateRatio, 1.0, 0.002) << Describe(heard);
    EXPECT_GE(m.confidence, 0.5) << Describe(heard);
}

class SoundFileTest : public ::testing::TestWithParam<FileCase> {};

// Goes through memory in both directions, checks what the header says, then receives the sound
// with the rate and channels that were read, not those of the case.
TEST_P(SoundFileTest, RoundTripStillCarriesTheMessage) {
    const FileCase& c = GetParam();
    // Codecs depend on how libsndfile was built, so a format it lacks skips the case. Once this
    // check has passed, an empty result below counts as a failure.
    if (!CanWrite(c.rate, c.channels, c.format)) GTEST_SKIP() << "this libsndfile does not write the format";
    const std::vector<uint8_t> bytes =
        SoundFileBytes(RecordingFor(c.rate, c.channels, 0.6), c.rate, c.channels, c.format, c.compression);
    ASSERT_FALSE(bytes.empty());
    Stored stored;
    ASSERT_TRUE(ReadSoundFileBytes(bytes, stored.frames, stored.rate, stored.channels));
    // Not fatal: a wrong header is reported and the message is still tried.
    EXPECT_EQ(stored.rate, c.rate);
    EXPECT_EQ(stored.channels, c.channels);
    ExpectHello(stored, c.startTolerance);
}

// A libsndfile format is a container and an encoding joined by OR. Opus and Vorbis share the Ogg
// container and differ only in the encoding.
constexpr int Mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
constexpr int Opus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
constexpr int Vorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;

// At 8000 Hz the usual 0.002 s is 16 frames, and the 0.1 s granted to MP3 is 800.
const FileCase Cases[] = {
    // Sample encodings.
    {"wav_unsigned_8_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, -1, 0.002},
    {"wav_16_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, -1, 0.002},
    {"wav_24_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 1, -1, 0.002},
    {"wav_32_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 48000, 2, -1, 0.002},
    {"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, -1, 0.002},
    {"wav_double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 16000, 1, -1, 0.002},
    {"wav_mu_law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, -1, 0.002},
    {"wav_a_law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 1, -1, 0.002},
    {"wav_ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 11025, 1, -1, 0.002},
    {"wav_ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 22050, 2, -1, 0.002},
    {"wave_format_extensible_16_bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 48000, 2, -1, 0.002},
    {"wave_format_extensible_float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 44100, 1, -1, 0.002},
    {"aiff_16_bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, -1, 0.002},
    {"aiff_24_bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 1, -1, 0.002},
    {"flac_16_bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, -1, 0.002},
    {"flac_24_bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 1, -1, 0.002},
    {"au_mu_law", SF_FORMAT_AU | SF_FORMAT_ULAW, 8000, 1, -1, 0.002},
    // Lossy codecs, their delays kept.
    {"mp3_44100_stereo", Mp3, 44100, 2, -1, 0.06},
    // (libsndfile refuses compression level 1.0 for MPEG at 48000 Hz.)
    {"mp3_48000_low_bit_rate", Mp3, 48000, 1, 0.9, 0.06},
    {"mp3_8000", Mp3, 8000, 1, -1, 0.1},
    {"opus_48000_stereo", Opus, 48000, 2, -1, 0.03},
    {"opus_48000_lowest_bit_rate", Opus, 48000, 1, 1.0, 0.03},
    {"opus_8000", Opus, 8000, 1, -1, 0.03},
    {"vorbis_44100", Vorbis, 44100, 2, -1, 0.03},
    {"gsm_06_10_in_wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1, -1, 0.003},
};

INSTANTIATE_TEST_SUITE_P(Cases, SoundFileTest, ::testing::ValuesIn(Cases), quorvel_test::CaseName());

// A loudspeaker, a small room, background noise and hum, a telephone line
// with compression, GSM on the line and MP3 at the far end, the clocks 0.7 %
// apart: everything at once.
TEST(SoundFileChainTest, LoudspeakerRoomTelephoneAndCodecs) {
    const int gsm = SF_FORMAT_WAV | SF_FORMAT_GSM610;
    // Both codecs are needed, as the GSM output is what goes into the MP3.
    if (!CanWrite(8000, 1, gsm) || !CanWrite(8000, 1, Mp3)) GTEST_SKIP() << "this libsndfile lacks GSM or MP3";
    const uint32_t rate = 8000;
    // 2000 samples at 8000 Hz are the 0.25 s that the last check expects.
    const Samples clean = Joined({Silence(2000), ModelSignal(FrameOf(Text32), rate, 1.007, 0.4), Silence(rate)});
    // The order follows the sound's path. Noise and hum join after the room, so they get no echo
    // but do pass through the line and both codecs. The fixed seeds 51 and 52 keep the room and
    // the noise the same from run to run.
    Samples chain = Reverberated(ThroughLoudspeaker(clean, rate), rate, 0.3, 51);
    chain = PlusHum(WithNoise(chain, 0.25, 12.0, rate, 52), rate, 50.0, 0.02);
    chain = Compressed(BandLimited(chain, rate, 300.0, 3400.0), rate);
    Stored stored;
    ASSERT_TRUE(ReadSoundFileBytes(SoundFileBytes(chain, rate, 1, gsm), stored.frames, stored.rate, stored.channels));
    // The same vector is source and target. The inner call has finished encoding before the reader
    // clears it, so nothing is lost.
    ASSERT_TRUE(ReadSoundFileBytes(SoundFileBytes(stored.frames, rate, 1, Mp3), stored.frames, stored.rate,
                                   stored.channels));
    const Reception heard = ReceiveFloat(stored.frames, stored.rate, stored.channels);
    ASSERT_EQ(TextsOf(heard), std::vector<std::string>{Text32}) << Describe(heard);
    // Accepts 1.005 to 1.009, so a receiver that reported equal clocks would fail.
    EXPECT_NEAR(heard.messages[0].fields.rateRatio, 1.007, 0.002) << Describe(heard);
    EXPECT_NEAR(static_cast<double>(heard.messages[0].fields.startFrame) / rate, 0.25, 0.1) << Describe(heard);
}

}  // namespace
