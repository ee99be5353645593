#include "cli/receive_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "host/message_lines.h"
#include "host/sound_input.h"
#include "host/sound_reception.h"
#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

const char* const ReceiveHelp =
    "Usage: text2wav receive [--json] FILE|-\n"
    "Finds the messages of this format in a real recording: at any sample rate\n"
    "from 8000 to 96000 Hz, in 1 to 8 channels, at any offset, with the sender's\n"
    "clock up to 2 % off, in noise, after codecs, loudspeakers and phone lines.\n"
    "FILE is any sound file that libsndfile reads (WAV of any encoding, FLAC,\n"
    "Ogg Vorbis or Opus, MP3, AIFF, ...); - reads a WAV stream from standard\n"
    "input and prints each message as soon as it has been received.\n"
    "Prints every message found, in order, one a line (invalid UTF-8, control\n"
    "characters, bidirectional controls and line separators shown as U+FFFD).\n"
    "--json prints one JSON object a line instead (those characters escaped):\n"
    "text, start_seconds, end_seconds, confidence (0 to 1), snr_db, rate_ratio\n"
    "(the sender's bit rate over 50 baud), channel (from 0), tone_level_dbfs,\n"
    "mean_margin and min_margin (the bit decisions' margins, 0 to 1).\n"
    "The format has no checksum: a message of low confidence may be garbled.\n"
    "text2wav decode stays the exact decoder of what text2wav encode writes.\n"
    "Exit status: 0 at least one message found, 1 none (standard error says what\n"
    "was heard) or the sound could not be read, 2 usage error.\n";

// Sound longer than this shows its progress on a terminal.
constexpr double LongSeconds = 30.0;

// A progress line on standard error, shown only on a terminal.
struct Progress {
    bool enabled;
    bool showing;
    int64_t frames;  // -1 for a stream
    uint32_t sampleRate;
    long last;  // the percentage or seconds last shown
    std::string name;
};

void ClearProgress(Progress& p) {
    if (!p.showing) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    p.showing = false;
}

void ShowProgress(Progress& p, uint64_t framesRead) {
    if (!p.enabled) return;
    const double seconds = static_cast<double>(framesRead) / p.sampleRate;
    long now;
    if (p.frames > 0) {
        now = static_cast<long>(framesRead * 100 / static_cast<uint64_t>(p.frames));
    } else {
        if (seconds < LongSeconds) return;
        now = static_cast<long>(seconds / 5.0) * 5;
    }
    if (now == p.last) return;
    p.last = now;
    if (p.frames > 0) {
        std::fprintf(stderr, "\rtext2wav: receiving %s: %ld %%\033[K", p.name.c_str(), now);
    } else {
        std::fprintf(stderr, "\rtext2wav: receiving %s: %ld s\033[K", p.name.c_str(), now);
    }
    std::fflush(stderr);
    p.showing = true;
}

int Receive(const std::string& path, bool json) {
    if (path == "-" && StandardInputClosed()) {
        Complain(ClosedInputWords);
        return ExitFailed;
    }
    // A file name with control characters must not act on the terminal.
    const std::string name = EscapeControls(SoundName(path));
    SoundInput input;
    Failure why;
    if (!OpenSoundInput(path, input, why)) {
        Complain(name + ": " + why.words);
        return ExitFailed;
    }
    if (!input.note.empty()) Complain(name + ": " + input.note);
    const SoundFormat& format = input.format;
    Progress progress{isatty(STDERR_FILENO) == 1, false, format.frames, format.sampleRate, -1, name};
    if (format.frames > 0 && static_cast<double>(format.frames) / format.sampleRate < LongSeconds) {
        progress.enabled = false;
    }
    uint64_t printed = 0;
    bool writeFailed = false;
    const ReceptionOutcome outcome = ReceiveSound(
        input,
        [&](const QuorvelReceivedMessage& m) {
            ClearProgress(progress);
            const std::string line =
                (json ? MessageJsonLine(m, format.sampleRate) : PayloadText(m.bytes, m.length, false)) + "\n";
            if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
                writeFailed = true;
                return false;
            }
            printed = printed + 1;
            return true;
        },
        [&](uint64_t framesRead) { ShowProgress(progress, framesRead); });
    ClearProgress(progress);
    CloseSoundInput(input);
    if (writeFailed) {
        Complain("cannot write to standard output");
        return ExitFailed;
    }
    if (!outcome.done) {
        Complain(name + ": " + outcome.why.words);
        return ExitFailed;
    }
    if (printed == 0) {
        Complain(name + ": " + WhatWasHeard(outcome.summary, format.sampleRate));
        return ExitFailed;
    }
    return ExitDone;
}

const CommandSyntax ReceiveSyntax{"receive", ReceiveHelp, {{"--json", nullptr}}, 1, 1,
                                  "receive takes one FILE, or - for standard input"};

}  // namespace

int ReceiveCommand(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (const int status = ReadCommandLine(ReceiveSyntax, arguments, line); status != ArgumentsAccepted) return status;
    try {
        return Receive(line.operands[0], line.Has("--json"));
    } catch (const std::exception& failure) {
        Complain(std::string("receive failed: ") + failure.what());
        return ExitFailed;
    }
}

}  // namespace text2wav
