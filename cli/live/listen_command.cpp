// text2wav listen: the messages heard on the sound server's input or an
// ALSA device, printed as they are found.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QuorvelText2WAV/receiver.h>

#include "cli/audio/sound_device.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/live/live_commands.h"
#include "host/message_lines.h"
#include "host/receiver_feed.h"
#include "host/status_words.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

const char* const ListenHelp =
    "Usage: text2wav listen [--backend pulse|alsa] [--device DEVICE] [--json]\n"
    "                       [--count N] [--seconds S]\n"
    "Records from the default input, or from DEVICE (text2wav devices lists the\n"
    "names; a sound server's NAME.monitor hears what the sink NAME plays), and\n"
    "prints each message of this format the moment it has been heard, one a\n"
    "line, exactly as text2wav receive prints it: the text (invalid UTF-8 and\n"
    "control characters shown as U+FFFD), or with --json one JSON object a line\n"
    "(see text2wav receive --help). Every line is written out at once, also to\n"
    "a pipe or a file. The back end is the sound server when one answers\n"
    "(PulseAudio, or PipeWire's PulseAudio service, found as every PulseAudio\n"
    "client finds it: PULSE_SERVER, or the user's own server), else ALSA's\n"
    "default device; --backend names one: with pulse DEVICE is a source's name,\n"
    "with alsa an ALSA device (hw:1,0, plughw:1, default, or one of ~/.asoundrc).\n"
    "It records at the device's own rate and channels where the receiver takes\n"
    "them (8000 to 96000 Hz, 1 to 8 channels), else at 48000 Hz.\n"
    "Listening stops after N messages (--count), after S seconds (--seconds), or\n"
    "at SIGINT (Ctrl-C), SIGTERM or SIGHUP; a message whose end has already been\n"
    "heard is printed first. N is a whole number up to 1e12, S a number of\n"
    "seconds above 0 up to 1e12 (90, 2.5 and 1e4 are numbers; 0x10 is not).\n"
    "A named DEVICE is kept: the server may not move the recording elsewhere,\n"
    "and its loss ends listening. When the listener falls behind and sound is\n"
    "lost, one line on standard error says how much once it has caught up, and\n"
    "listening goes on with later messages' times still on the clock.\n"
    "A device that gives no sound for 3 s ends listening.\n"
    "Exit status: 0 stopped as asked, whatever was heard; 1 no server or device,\n"
    "a device missing or busy, or one that went away (after printing what was\n"
    "heard); 2 usage error.\n";

struct ListenOptions {
    SoundBackend backend = SoundBackend::Automatic;
    std::string device;
    bool json = false;
    uint64_t count = 0;  // 0: no limit
    double seconds = 0.0;     // 0: no limit
};

// The signal that asked listening to stop, or 0.
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void NoteStopSignal(int signal) { StopSignal = signal; }

// While listening, SIGINT, SIGTERM and SIGHUP (the terminal closed) only ask
// it to stop, so that what has been heard is printed.
struct StopSignals {
    struct sigaction savedInterrupt;
    struct sigaction savedTerminate;
    struct sigaction savedHangUp;

    StopSignals() {
        StopSignal = 0;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = NoteStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &savedInterrupt);
        sigaction(SIGTERM, &action, &savedTerminate);
        sigaction(SIGHUP, &action, &savedHangUp);
    }
    ~StopSignals() {
        sigaction(SIGINT, &savedInterrupt, nullptr);
        sigaction(SIGTERM, &savedTerminate, nullptr);
        sigaction(SIGHUP, &savedHangUp, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// Where heard messages go: standard output, a line each, flushed at once.
struct Printer {
    bool json;
    uint32_t sampleRate;
    uint64_t limit;  // 0: none
    uint64_t printed;
    bool writeFailed;
    // Sound lost while listening: at which frame heard, how many frames.
    // Messages after a gap are printed with their times on the clock.
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
};

// Nothing more goes out: the limit is reached, or standard output failed.
bool DonePrinting(const Printer& p) { return p.writeFailed || (p.limit != 0 && p.printed >= p.limit); }

void Print(Printer& p, QuorvelReceivedMessage m) {
    uint64_t lost = 0;
    for (const auto& gap : p.gaps) {
        if (gap.first <= m.startFrame) lost += gap.second;
    }
    m.startFrame += lost;
    m.endFrame += lost;
    const std::string line =
        (p.json ? MessageJsonLine(m, p.sampleRate) : PayloadText(m.bytes, m.length, false)) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
        p.writeFailed = true;
        return;
    }
    p.printed = p.printed + 1;
}

// Prints a message the receiver has; false when nothing more goes out.
MessageHandler PrintEach(Printer& p) {
    return [&p](const QuorvelReceivedMessage& message) {
        Print(p, message);
        return !DonePrinting(p);
    };
}

// Pushes a block and prints what it completes. False with the words when
// the receiver fails.
bool PushAndPrint(QuorvelReceiver* receiver, Printer& p, const float* samples, std::size_t frames, uint32_t channels,
                  std::string& why) {
    const FeedResult fed = FeedSamples(receiver, samples, frames, channels, PrintEach(p));
    if (!fed.stopped && fed.status != QuorvelReceiverOk) {
        why = ReceiverWords(fed.status);
        return false;
    }
    return true;
}

// The end of listening: the frames whose end was heard come out.
void FinishHearing(QuorvelReceiver* receiver, Printer& p) {
    if (!DonePrinting(p)) FinishFeed(receiver, PrintEach(p));
}

// Sound lost because the listener fell behind, found by the clock: once a
// read has taken everything the source had, the frames heard (and counted
// as lost) should span the time since the first of them, less a lag of
// buffering (and of the device's clock against this one) that changes
// slowly. A lag above its usual value by more than LossSeconds, that no
// longer falls (a backlog being handed over makes it fall fast), is sound
// the server dropped: it is counted where the lag rose, so that later
// messages' times stay on the clock, and said once the listener has caught
// up again.
struct LossWatch {
    // Scheduling and a monitor's bursts move the lag by tens of
    // milliseconds; an overrun loses seconds.
    static constexpr double LossSeconds = 0.5;
    // How long a raised lag must hold before it counts as lost, and by how
    // much it may still fall meanwhile: a backlog is handed over in well
    // under a second.
    static constexpr double SettleSeconds = 1.0;
    static constexpr double SettledWithin = 0.05;
    // How fast the usual lag follows what is measured: a device's clock
    // drifts by a millisecond a minute or so.
    static constexpr double LagFollowing = 0.05;

    double sampleRate = 0.0;
    bool started = false;
    std::chrono::steady_clock::time_point start;
    uint64_t heard = 0;  // frames heard since `start`
    uint64_t lost = 0;   // frames counted as lost
    bool measured = false;
    double usualLag = 0.0;  // seconds
    bool raised = false;    // the lag is up, not yet counted
    std::chrono::steady_clock::time_point raisedSince;
    double raisedLag = 0.0;
    uint64_t raisedAt = 0;
    double lostInEpisode = 0.0;
};

// After a read that gave `frames`, `caughtUp` when it took all the source
// had: how many frames were found lost (0 mostly), and in `at` the frame
// heard where they were.
uint64_t LostFrames(LossWatch& watch, std::size_t frames, bool caughtUp, uint64_t& at) {
    const auto now = std::chrono::steady_clock::now();
    if (!watch.started) {
        if (frames == 0) return 0;
        watch.started = true;
        watch.start = now;
    }
    watch.heard += frames;
    const double lag = std::chrono::duration<double>(now - watch.start).count() -
                       static_cast<double>(watch.heard + watch.lost) / watch.sampleRate;
    if (!watch.measured) {
        // The first sound: the lag from here on is measured against it.
        watch.measured = true;
        watch.usualLag = lag;
        return 0;
    }
    if (!caughtUp) return 0;
    if (lag - watch.usualLag <= LossWatch::LossSeconds) {
        watch.raised = false;
        watch.usualLag += (lag - watch.usualLag) * LossWatch::LagFollowing;
        return 0;
    }
    if (!watch.raised) {
        watch.raised = true;
        watch.raisedAt = watch.heard - frames;
        watch.raisedSince = now;
        watch.raisedLag = lag;
        return 0;
    }
    if (lag < watch.raisedLag - LossWatch::SettledWithin) {
        watch.raisedSince = now;
        watch.raisedLag = lag;
        return 0;
    }
    if (std::chrono::duration<double>(now - watch.raisedSince).count() < LossWatch::SettleSeconds) return 0;
    const double seconds = std::min(lag, watch.raisedLag) - watch.usualLag;
    const auto lost = static_cast<uint64_t>(std::llround(seconds * watch.sampleRate));
    watch.lost += lost;
    watch.lostInEpisode += seconds;
    watch.raised = false;
    at = watch.raisedAt;
    return lost;
}

// Says, once the listener has caught up, how much the episode lost.
void SayLoss(LossWatch& watch) {
    if (watch.lostInEpisode <= 0.0 || watch.raised) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", watch.lostInEpisode);
    Complain(std::string("the recording overran (text2wav fell behind): ") + seconds +
             " s of sound were lost; listening goes on");
    watch.lostInEpisode = 0.0;
}

// Reads, hears and prints until a stop; `why` holds the words of a failure.
void ListenLoop(SoundSource& source, QuorvelReceiver* receiver, Printer& p, double seconds, std::string& why) {
    const SourceFormat format = source.Format();
    // Blocks of 50 ms at most: the source hands over what it has sooner.
    std::vector<float> block(static_cast<std::size_t>(format.sampleRate / 20) * format.channels);
    const std::size_t blockFrames = block.size() / format.channels;
    const auto start = std::chrono::steady_clock::now();
    LossWatch watch;
    watch.sampleRate = static_cast<double>(format.sampleRate);
    while (StopSignal == 0 && !DonePrinting(p)) {
        if (seconds > 0.0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds) {
            return;
        }
        SourceBlock got;
        if (!source.Read(block.data(), blockFrames, got, why)) return;
        const bool caughtUp = got.frames < blockFrames;
        uint64_t at = 0;
        const uint64_t lost = LostFrames(watch, got.frames, caughtUp, at);
        if (lost != 0) p.gaps.emplace_back(at, lost);
        if (!PushAndPrint(receiver, p, block.data(), got.frames, format.channels, why)) return;
        if (caughtUp && lost == 0) SayLoss(watch);
    }
}

int Listen(const ListenOptions& options) {
    std::string why;
    const std::unique_ptr<SoundSource> source = OpenSoundSource(options.backend, options.device, why);
    if (source == nullptr) {
        Complain(why);
        return ExitFailed;
    }
    const SourceFormat format = source->Format();
    QuorvelReceiver* receiver = nullptr;
    const int32_t status = QuorvelReceiverCreate(format.sampleRate, format.channels, &receiver);
    if (status != QuorvelReceiverOk) {
        Complain(ReceiverWords(status));
        return ExitFailed;
    }
    const std::unique_ptr<QuorvelReceiver, void (*)(QuorvelReceiver*)> held(receiver, QuorvelReceiverDestroy);
    Printer printer{options.json, format.sampleRate, options.count, 0, false, {}};
    {
        const StopSignals signals;
        ListenLoop(*source, receiver, printer, options.seconds, why);
    }
    FinishHearing(receiver, printer);
    if (printer.writeFailed) {
        Complain("cannot write to standard output");
        return ExitFailed;
    }
    if (!why.empty()) {
        Complain(why);
        return ExitFailed;
    }
    return ExitDone;
}

// The largest --count and --seconds: beyond any listening (1e12 seconds are
// some 30,000 years), and exact in a double.
constexpr double MostMessages = 1e12;
constexpr double MostSeconds = 1e12;

bool ParseCount(const std::string& text, uint64_t& count) {
    double value = 0.0;
    if (!ReadDecimal(text, value) || value < 1.0 || value > MostMessages || std::floor(value) != value) return false;
    count = static_cast<uint64_t>(value);
    return true;
}

bool ParseSeconds(const std::string& text, double& seconds) {
    return ReadDecimal(text, seconds) && seconds > 0.0 && seconds <= MostSeconds;
}

const CommandSyntax ListenSyntax{"listen", ListenHelp,
                                 {{"--backend", "pulse or alsa"}, {"--device", "a device's name"}, {"--json", nullptr}, {"--count", "a number"},
                                  {"--seconds", "a number of seconds"}},
                                 0, 0, "listen takes no operand"};

}  // namespace

int ListenCommand(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (const int status = ReadCommandLine(ListenSyntax, arguments, line); status != ArgumentsAccepted) return status;
    ListenOptions options;
    options.device = line.Value("--device");
    if (line.Has("--backend") && !ReadSoundBackend(line.Value("--backend"), options.backend)) {
        return UsageError("listen", "--backend takes pulse or alsa");
    }
    options.json = line.Has("--json");
    if (line.Has("--count") && !ParseCount(line.Value("--count"), options.count)) {
        return UsageError("listen", "--count takes a whole number from 1 to 1e12");
    }
    if (line.Has("--seconds") && !ParseSeconds(line.Value("--seconds"), options.seconds)) {
        return UsageError("listen", "--seconds takes a number of seconds above 0 and up to 1e12");
    }
    try {
        return Listen(options);
    } catch (const std::exception& failure) {
        Complain(std::string("listen failed: ") + failure.what());
        return ExitFailed;
    }
}

}  // namespace text2wav
