// text2wav listen: the messages heard on the sound server's input or an
// ALSA device, printed as they are found.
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
    "heard is printed first. A recording that overruns (the listener fell\n"
    "behind) is noted on standard error with the time lost, and listening goes\n"
    "on; a device that gives no sound for 3 s ends listening.\n"
    "Exit status: 0 stopped as asked, whatever was heard; 1 no server or device,\n"
    "a device missing or busy, or one that went away (after printing what was\n"
    "heard); 2 usage error.\n";

struct ListenOptions {
    SoundBackend backend = SoundBackend::Automatic;
    std::string device;
    bool json = false;
    unsigned long count = 0;  // 0: no limit
    double seconds = 0.0;     // 0: no limit
};

// The signal that asked listening to stop, or 0.
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void NoteStopSignal(int signal) { StopSignal = signal; }

// While listening, SIGINT, SIGTERM and SIGHUP (the terminal closed) only
// ask it to stop.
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
    unsigned long limit;  // 0: none
    unsigned long printed;
    bool writeFailed;
};

// Nothing more goes out: the limit is reached, or standard output failed.
bool DonePrinting(const Printer& p) { return p.writeFailed || (p.limit != 0 && p.printed >= p.limit); }

void Print(Printer& p, const QuorvelReceivedMessage& m) {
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

// The note of an overrun: the time lost where the back end can tell it.
std::string OverrunWords(const SourceBlock& got) {
    if (got.lostSeconds <= 0.0) return "the recording overran (text2wav fell behind): some sound was lost; listening goes on";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", got.lostSeconds);
    return std::string("the recording overran (text2wav fell behind): ") + seconds + " s of sound was lost; listening goes on";
}

// Reads, hears and prints until a stop; `why` holds the words of a failure.
void ListenLoop(SoundSource& source, QuorvelReceiver* receiver, Printer& p, double seconds, std::string& why) {
    const SourceFormat format = source.Format();
    // Blocks of 50 ms at most: the source hands over what it has sooner.
    std::vector<float> block(static_cast<std::size_t>(format.sampleRate / 20) * format.channels);
    const std::size_t blockFrames = block.size() / format.channels;
    const auto start = std::chrono::steady_clock::now();
    while (StopSignal == 0 && !DonePrinting(p)) {
        if (seconds > 0.0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds) {
            return;
        }
        SourceBlock got;
        if (!source.Read(block.data(), blockFrames, got, why)) return;
        if (got.overruns != 0) Complain(OverrunWords(got));
        if (!PushAndPrint(receiver, p, block.data(), got.frames, format.channels, why)) return;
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
    Printer printer{options.json, format.sampleRate, options.count, 0, false};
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

bool ParseCount(const std::string& text, unsigned long& count) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
    count = std::strtoul(text.c_str(), nullptr, 10);
    return count > 0;
}

bool ParseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite(seconds) && seconds > 0.0 && seconds <= 1e9;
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
        return UsageError("listen", "--count takes a whole number from 1");
    }
    if (line.Has("--seconds") && !ParseSeconds(line.Value("--seconds"), options.seconds)) {
        return UsageError("listen", "--seconds takes a number above 0");
    }
    try {
        return Listen(options);
    } catch (const std::exception& failure) {
        Complain(std::string("listen failed: ") + failure.what());
        return ExitFailed;
    }
}

}  // namespace text2wav
