// A Windows host of the receiver's DLL: loads QuorvelText2WAVReceiver.dll by
// name, finds each of its calls by name, and checks them on recordings it
// makes itself: a clean frame at an odd offset, 44100 Hz with the sender's
// clock 1 % fast, stereo with noise in one channel, blocks of 1 and of 4096
// frames, the same bits as every target on recordings made from integers,
// and the status codes. Ends with the line "N passed, M failed";
// exits non-zero when any check failed.
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "QuorvelText2WAV/receiver.h"
#include "tests/receiver/integer_recording.h"

namespace {

using CreateCall = int32_t (*)(uint32_t, uint32_t, QuorvelReceiver**);
using PushInt16Call = int32_t (*)(QuorvelReceiver*, const int16_t*, size_t, size_t*);
using PushFloatCall = int32_t (*)(QuorvelReceiver*, const float*, size_t, size_t*);
using FlushCall = int32_t (*)(QuorvelReceiver*);
using TakeCall = int32_t (*)(QuorvelReceiver*, QuorvelReceivedMessage*);
using SummaryCall = int32_t (*)(const QuorvelReceiver*, QuorvelReceiverSummary*);
using DestroyCall = void (*)(QuorvelReceiver*);
using StatusTextCall = const char* (*)(int32_t);

// Filled at run time by Find, so a missing export shows as a failed check; main goes no further
// unless all eight are set.
struct Calls {
    CreateCall create;
    PushInt16Call pushInt16;
    PushFloatCall pushFloat;
    FlushCall flush;
    TakeCall take;
    SummaryCall summary;
    DestroyCall destroy;
    StatusTextCall statusText;
};

int passed = 0;
int failed = 0;

void Check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

template <typename Call>
bool Find(HMODULE library, const char* name, Call& call) {
    call = reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    Check(call != nullptr, std::string(name) + " is found by name");
    return call != nullptr;
}

// A message as taken, its bytes copied out of the receiver.
struct Heard {
    std::string text;
    // Its `bytes` pointer is not to be followed after Receive has destroyed the receiver; `text`
    // holds the copy.
    QuorvelReceivedMessage fields;
};

struct Reception {
    bool ran;  // every call returned what it should
    std::vector<Heard> messages;
    QuorvelReceiverSummary summary;
};

// `take` returns 1 for each message handed over, 0 once the queue is empty and another value on
// failure. The bytes are copied by length before the next take, so a zero byte inside would
// survive.
void TakeAll(const Calls& calls, QuorvelReceiver* receiver, Reception& reception) {
    QuorvelReceivedMessage message;
    int32_t status;
    while ((status = calls.take(receiver, &message)) == 1) {
        reception.messages.push_back(
            Heard{std::string(reinterpret_cast<const char*>(message.bytes), message.length), message});
    }
    if (status != 0) reception.ran = false;
}

// Receives the interleaved `samples` pushed `block` frames at a time, as
// 16-bit integers when `asInt16`, else as floats; then flushes.
Reception Receive(const Calls& calls, const std::vector<float>& samples, uint32_t rate, uint32_t channels,
                  std::size_t block, bool asInt16) {
    // `ran` starts true and any unexpected status clears it; the summary starts zeroed so that an
    // early return holds no stray values.
    Reception reception{true, {}, QuorvelReceiverSummary{}};
    QuorvelReceiver* receiver = nullptr;
    if (calls.create(rate, channels, &receiver) != QuorvelReceiverOk || receiver == nullptr) {
        reception.ran = false;
        return reception;
    }
    std::vector<int16_t> whole(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Full scale is 32768, one more than int16_t can hold, so 1.0 is clamped to 32767 while
        // 0.5 gives 16384. The cast drops fractions, but floats made from 16-bit integers over
        // 32768 come back exactly.
        const float x = samples[i] * 32768.0f;
        whole[i] = static_cast<int16_t>(x > 32767.0f ? 32767.0f : (x < -32768.0f ? -32768.0f : x));
    }
    // A frame is one sample for each channel, so 6 samples in stereo are 3 frames, and every
    // offset into the data is multiplied by `channels`.
    const std::size_t frames = samples.size() / channels;
    for (std::size_t done = 0; done < frames && reception.ran;) {
        const std::size_t n = frames - done < block ? frames - done : block;
        size_t used = 0;
        const int32_t status = asInt16 ? calls.pushInt16(receiver, whole.data() + done * channels, n, &used)
                                       : calls.pushFloat(receiver, samples.data() + done * channels, n, &used);
        // A full queue is no failure: the push may have stopped early, and `used` says how many
        // frames it took. Emptying the queue before the next push makes room for the rest.
        if (status != QuorvelReceiverOk && status != QuorvelReceiverQueueFull) reception.ran = false;
        TakeAll(calls, receiver, reception);
        // Advances by what was taken, not by what was offered, or frames left over at a full queue
        // would be lost.
        done += used;
    }
    // Flushing can fill the queue too, so it is repeated until it stops reporting that; the
    // TakeAll after the loop collects what the last flush left.
    int32_t status;
    while ((status = calls.flush(receiver)) == QuorvelReceiverQueueFull) TakeAll(calls, receiver, reception);
    if (status != QuorvelReceiverOk) reception.ran = false;
    TakeAll(calls, receiver, reception);
    // Read after the flush, so it covers messages that only the end of the stream completed, and
    // before destroy, which ends the receiver's life.
    if (calls.summary(receiver, &reception.summary) != QuorvelReceiverOk) reception.ran = false;
    calls.destroy(receiver);
    return reception;
}

// The frame 0x02 `text` 0x03 as sound: each bit a slot of 20 ms over
// `clock` (a sender's clock `clock` times fast), its tone 1200 Hz for a 1
// and 600 Hz for a 0 times `clock`, from phase zero in every slot; the
// bytes' bits highest first.
std::vector<float> FrameSound(const std::string& text, uint32_t rate, double clock, double amplitude) {
    std::vector<int> bits;
    const auto add = [&bits](unsigned byte) {
        for (int b = 7; b >= 0; --b) bits.push_back(static_cast<int>((byte >> b) & 1u));
    };
    add(0x02);
    for (const char c : text) add(static_cast<unsigned char>(c));
    add(0x03);
    const double baud = 50.0 * clock;
    // For 18 characters plus the two framing bytes there are 160 bits: 25600 samples at 8000 Hz
    // with clock 1, and 139723 after rounding up at 44100 Hz with clock 1.01.
    const auto count = static_cast<std::size_t>(std::ceil(static_cast<double>(bits.size()) / baud * rate));
    std::vector<float> out(count, 0.0f);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / rate;
        // At 8000 Hz with clock 1 a slot is 160 samples: sample 200 is at 0.025 s, in slot 1 and
        // 0.005 s into it.
        const auto slot = static_cast<std::size_t>(std::floor(t * baud));
        // Rounding can put the last sample past the final bit; it then keeps the zero it was
        // given, and the index stays in range.
        if (slot >= bits.size()) break;
        const double into = t - static_cast<double>(slot) / baud;
        // A slot holds 24 periods of the high tone or 12 of the low one whatever the clock, since
        // slot length and frequency scale oppositely, so restarting the phase leaves no jump
        // between slots.
        const double frequency = (bits[slot] != 0 ? 1200.0 : 600.0) * clock;
        out[n] = static_cast<float>(amplitude * std::sin(2.0 * 3.14159265358979323846 * frequency * into));
    }
    return out;
}

// `lead` frames of silence, the frame, half a second of silence.
std::vector<float> Recording(const std::string& text, uint32_t rate, double clock, std::size_t lead) {
    std::vector<float> out(lead, 0.0f);
    // Half of full scale, so the integer conversion in Receive does not clip it.
    const std::vector<float> frame = FrameSound(text, rate, clock, 0.5);
    out.insert(out.end(), frame.begin(), frame.end());
    out.insert(out.end(), rate / 2, 0.0f);
    return out;
}

// Gaussian noise of standard deviation `sigma` from a fixed seed: the
// generator is the standard's exactly specified one, the transform Box and
// Muller's, so every target makes the same noise.
std::vector<float> Noise(std::size_t count, double sigma, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; i += 2) {
        // Adding 1 keeps u in (0, 1], because the logarithm of 0 is infinite; v may be 0, since it
        // is only an angle. The two are drawn in separate statements, which fixes the order of the
        // draws.
        const double u = (static_cast<double>(random()) + 1.0) / 4294967296.0;
        const double v = static_cast<double>(random()) / 4294967296.0;
        const double r = sigma * std::sqrt(-2.0 * std::log(u));
        out[i] = static_cast<float>(r * std::cos(2.0 * 3.14159265358979323846 * v));
        // Each pair of draws gives two values; for an odd count the second of the last pair is
        // dropped.
        if (i + 1 < count) out[i + 1] = static_cast<float>(r * std::sin(2.0 * 3.14159265358979323846 * v));
    }
    return out;
}

// The bound itself counts as near, and a NaN compares false and so fails.
bool Near(double value, double expected, double tolerance) { return std::fabs(value - expected) <= tolerance; }

// One message, `text`, where it was sent.
void CheckOneMessage(const Reception& r, const std::string& what, const std::string& text, uint32_t channel,
                     double startFrame, double rate, double rateRatio) {
    Check(r.ran, what + ": every call succeeds");
    Check(r.messages.size() == 1, what + ": one message (" + std::to_string(r.messages.size()) + ")");
    // The checks below need exactly one message to look at, so with none or several they are left
    // out.
    if (r.messages.size() != 1) return;
    const QuorvelReceivedMessage& m = r.messages[0].fields;
    Check(r.messages[0].text == text, what + ": the text is \"" + r.messages[0].text + "\"");
    Check(m.channel == channel, what + ": heard in channel " + std::to_string(m.channel));
    // Within a millisecond of where the start byte begins.
    Check(Near(static_cast<double>(m.startFrame), startFrame, rate / 1000.0),
          what + ": starts at frame " + std::to_string(m.startFrame));
    // Narrow enough to tell a clock 1 % fast from an exact one, which are 0.01 apart.
    Check(Near(m.rateRatio, rateRatio, 0.002), what + ": rate ratio " + std::to_string(m.rateRatio));
    Check(m.confidence >= 0.9 && m.confidence <= 1.0, what + ": confidence " + std::to_string(m.confidence));
    Check(r.summary.messagesFound == 1, what + ": the summary counts one message");
}

void CheckStatusCodes(const Calls& calls) {
    // Points at itself, which is no receiver but is not null, so a refused create passes only by
    // writing null.
    QuorvelReceiver* receiver = reinterpret_cast<QuorvelReceiver*>(&receiver);
    // 8000 Hz with one channel is accepted further down, so 7999 is the first whole rate below the
    // limit.
    const struct {
        uint32_t rate;
        uint32_t channels;
        int32_t status;
    } creates[] = {
        {7999, 1, QuorvelReceiverBadSampleRate}, {96001, 1, QuorvelReceiverBadSampleRate},
        {0, 1, QuorvelReceiverBadSampleRate},    {8000, 0, QuorvelReceiverBadChannelCount},
        {8000, 9, QuorvelReceiverBadChannelCount},
    };
    for (const auto& c : creates) {
        // Set again on every pass, as the create before has nulled it.
        receiver = reinterpret_cast<QuorvelReceiver*>(&receiver);
        Check(calls.create(c.rate, c.channels, &receiver) == c.status && receiver == nullptr,
              "create at " + std::to_string(c.rate) + " Hz in " + std::to_string(c.channels) +
                  " channels gives status " + std::to_string(c.status) + " and no receiver");
    }
    Check(calls.create(8000, 1, nullptr) == QuorvelReceiverNullArgument, "create without a place for it");
    if (calls.create(8000, 1, &receiver) != QuorvelReceiverOk || receiver == nullptr) {
        Check(false, "a receiver at 8000 Hz mono");
        return;
    }
    const int16_t samples[2] = {0, 0};
    const float floats[2] = {0.0f, 0.0f};
    // A value no push of two frames could report, so reading 0 after the refused push shows that
    // it was written.
    size_t used = 99;
    QuorvelReceivedMessage message;
    QuorvelReceiverSummary summary;
    Check(calls.pushInt16(nullptr, samples, 2, &used) == QuorvelReceiverNullArgument && used == 0,
          "push to no receiver");
    Check(calls.pushFloat(nullptr, floats, 2, nullptr) == QuorvelReceiverNullArgument, "push floats to no receiver");
    Check(calls.pushInt16(receiver, nullptr, 2, &used) == QuorvelReceiverNullArgument, "push of no samples");
    Check(calls.pushFloat(receiver, nullptr, 2, &used) == QuorvelReceiverNullArgument, "push of no floats");
    // A null pointer is allowed when there are no frames to read through it.
    Check(calls.pushInt16(receiver, nullptr, 0, &used) == QuorvelReceiverOk, "push of no frames at all");
    // These two pushes supply the 4 frames that the summary is checked for below; the refused ones
    // and the one after the flush must add nothing.
    Check(calls.pushFloat(receiver, floats, 2, nullptr) == QuorvelReceiverOk && calls.pushInt16(receiver, samples, 2, &used) == QuorvelReceiverOk && used == 2,
          "pushes of two frames");
    Check(calls.take(nullptr, &message) == QuorvelReceiverNullArgument, "take from no receiver");
    Check(calls.take(receiver, nullptr) == QuorvelReceiverNullArgument, "take into nothing");
    Check(calls.take(receiver, &message) == 0, "nothing to take from silence");
    Check(calls.summary(nullptr, &summary) == QuorvelReceiverNullArgument, "summary of no receiver");
    Check(calls.summary(receiver, nullptr) == QuorvelReceiverNullArgument, "summary into nothing");
    Check(calls.flush(nullptr) == QuorvelReceiverNullArgument, "flush of no receiver");
    Check(calls.flush(receiver) == QuorvelReceiverOk && calls.flush(receiver) == QuorvelReceiverOk,
          "a second flush does nothing");
    Check(calls.pushInt16(receiver, samples, 2, &used) == QuorvelReceiverFlushed && used == 0,
          "a push after the flush");
    Check(calls.summary(receiver, &summary) == QuorvelReceiverOk && summary.framesPushed == 4 &&
              summary.signalsHeard == 0 && summary.messagesFound == 0,
          "the summary counts the frames pushed and nothing heard");
    calls.destroy(receiver);
    calls.destroy(nullptr);
    // Words of their own for each code, and the same words for any other.
    std::vector<std::string> words;
    for (const int32_t status : {0, -1, -2, -3, -4, -5, -6}) {
        const char* w = calls.statusText(status);
        // A null answer becomes an empty string, as std::string must not be built from null, and
        // the check then fails.
        const std::string said = w != nullptr ? w : "";
        bool fresh = !said.empty() && said != calls.statusText(12345);
        // Compares with each text collected so far, so a repeat anywhere among the seven is
        // caught.
        for (const std::string& other : words) fresh = fresh && other != said;
        Check(fresh, "words of its own for status " + std::to_string(status) + ": " + said);
        words.push_back(said);
    }
    // 1 is what `take` returns for a message, yet it has no text of its own; -7 is the first value
    // below the known codes.
    for (const int32_t status : {1, -7, 12345, INT32_MIN}) {
        const char* w = calls.statusText(status);
        Check(w != nullptr && std::string(w) == calls.statusText(99), "the same words for unknown status " +
                                                                          std::to_string(status));
    }
}

// The recordings made from integers that every stage's receiver tests
// pin: the same samples here, and the same bits of every field reported.
void CheckSameBitsAsEveryTarget(const Calls& calls) {
    using namespace quorvel_integer_recording;
    for (const PinnedCase& c : PinnedCases) {
        const Pcm pcm = PinnedRecording(c);
        char hash[32];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(HashOfSamples(pcm)));
        // Checked before the reception, so a recording that came out different is not mistaken for
        // a change in the receiver.
        Check(HashOfSamples(pcm) == c.samplesHash, std::string(c.name) + ": the recording's hash " + hash);
        std::vector<float> samples(pcm.size());
        for (std::size_t i = 0; i < pcm.size(); ++i) samples[i] = static_cast<float>(pcm[i]) / 32768.0f;  // exact
        // Receive multiplies by 32768 again, so the receiver gets the integers of `pcm` unchanged.
        const Reception r = Receive(calls, samples, c.rate, 1, 4096, true);
        std::vector<std::string> texts;
        std::vector<QuorvelReceivedMessage> fields;
        for (const Heard& heard : r.messages) {
            texts.push_back(heard.text);
            fields.push_back(heard.fields);
        }
        Check(r.ran && texts == Texts(), std::string(c.name) + ": both texts");
        // The hash is compared for equality and has no tolerance, so a difference in the last bit
        // of a number it covers fails.
        const uint64_t got = HashOfReception(texts, fields, r.summary);
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(got));
        Check(got == c.receptionHash, std::string(c.name) + ": the same bits as every target (hash " + hash + ")");
    }
}

}  // namespace

int main() {
    HMODULE library = LoadLibraryW(L"QuorvelText2WAVReceiver.dll");
    if (library == nullptr) {
        std::printf("FAILED: QuorvelText2WAVReceiver.dll does not load (error %lu)\n0 passed, 1 failed\n",
                    GetLastError());
        return 1;
    }
    Calls calls{};
    // Find stands before `&& found` in the lines that follow, or the first missing name would stop
    // the search and hide the others.
    bool found = Find(library, "QuorvelReceiverCreate", calls.create);
    found = Find(library, "QuorvelReceiverPushInt16", calls.pushInt16) && found;
    found = Find(library, "QuorvelReceiverPushFloat", calls.pushFloat) && found;
    found = Find(library, "QuorvelReceiverFlush", calls.flush) && found;
    found = Find(library, "QuorvelReceiverTakeMessage", calls.take) && found;
    found = Find(library, "QuorvelReceiverGetSummary", calls.summary) && found;
    found = Find(library, "QuorvelReceiverDestroy", calls.destroy) && found;
    found = Find(library, "QuorvelReceiverStatusText", calls.statusText) && found;
    if (!found) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }

    // A clean frame at 8000 Hz, 1237 samples in: no whole number of slots.
    const std::string text = "Hello from Windows";
    // A slot is 160 samples here, so 1237 is 7 slots and 117 samples.
    const std::vector<float> clean = Recording(text, 8000, 1.0, 1237);
    CheckOneMessage(Receive(calls, clean, 8000, 1, 4096, true), "8000 Hz at an odd offset", text, 0, 1237, 8000,
                    1.0);

    // 44100 Hz, the sender's clock 1 % fast: tones and bit rate together.
    const std::vector<float> fast = Recording(text, 44100, 1.01, 10007);
    CheckOneMessage(Receive(calls, fast, 44100, 1, 4096, false), "44100 Hz, clock 1 % fast", text, 0, 10007, 44100,
                    1.01);

    // Stereo: noise in the left channel, the signal in the right.
    const std::vector<float> noise = Noise(clean.size(), 0.1, 20260101);
    // Frames are interleaved left then right, so the message must be reported in channel 1.
    std::vector<float> stereo(2 * clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) {
        stereo[2 * i] = noise[i];
        stereo[2 * i + 1] = clean[i];
    }
    CheckOneMessage(Receive(calls, stereo, 8000, 2, 4096, true), "stereo, noise in one channel", text, 1, 1237, 8000,
                    1.0);

    // How the stream is cut into blocks changes nothing.
    const Reception single = Receive(calls, clean, 8000, 1, 1, true);
    const Reception large = Receive(calls, clean, 8000, 1, 4096, true);
    CheckOneMessage(single, "blocks of 1 frame", text, 0, 1237, 8000, 1.0);
    if (single.messages.size() == 1 && large.messages.size() == 1) {
        const QuorvelReceivedMessage& a = single.messages[0].fields;
        const QuorvelReceivedMessage& b = large.messages[0].fields;
        // Compared with == even for the ratio and the confidence, as the block size must not alter
        // a single bit of them.
        Check(single.messages[0].text == large.messages[0].text && a.startFrame == b.startFrame &&
                  a.endFrame == b.endFrame && a.rateRatio == b.rateRatio && a.confidence == b.confidence,
              "blocks of 1 and of 4096 frames give the same message");
    } else {
        Check(false, "a message in blocks of 1 and of 4096 frames");
    }

    // Silence and noise hold no message.
    const Reception quiet = Receive(calls, std::vector<float>(8000 * 3, 0.0f), 8000, 1, 4096, true);
    Check(quiet.ran && quiet.messages.empty() && quiet.summary.signalsHeard == 0, "silence: nothing heard");
    const Reception hiss = Receive(calls, Noise(8000 * 3, 0.1, 7), 8000, 1, 4096, false);
    // Unlike silence, noise may be counted as a signal heard; only a message would fail.
    Check(hiss.ran && hiss.messages.empty(), "noise: no message");

    CheckSameBitsAsEveryTarget(calls);
    CheckStatusCodes(calls);

    // Stands after the last call into the DLL, whose code is no longer mapped once it is unloaded.
    Check(FreeLibrary(library) != 0, "the DLL unloads");
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
