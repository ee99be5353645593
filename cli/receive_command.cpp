/*
 * Receives messages from one or more sound files and prints them as text or JSON lines.
 * ReceiveCommand checks the arguments before any sound is opened, then hands the operands to
 * Receive. A single file is read in the calling thread, its lines written at once; several are
 * shared among threads through an atomic counter, their lines passing through one OrderedLines
 * that keeps them in operand order. ReceiveFile does the reading in both cases and reaches the
 * output through the two functions of FileLines, so it need not know which case it is in.
 */
#include "cli/receive_command.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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
    "Usage: text2wav receive [--json] [--jobs N] FILE...\n"
    "Finds the messages of this format in real recordings: at any sample rate\n"
    "from 8000 to 96000 Hz, in 1 to 8 channels, at any offset, with the sender's\n"
    "clock up to 2 % off, in noise, after codecs, loudspeakers and phone lines.\n"
    "FILE is any sound file that libsndfile reads (WAV of any encoding, FLAC,\n"
    "Ogg Vorbis or Opus, MP3, AIFF, ...); - (once at most) reads a WAV stream\n"
    "from standard input and prints each message as soon as it has been received.\n"
    "Prints every message found, in order, one a line (invalid UTF-8, control\n"
    "characters, bidirectional controls and line separators shown as U+FFFD).\n"
    "--json prints one JSON object a line instead (those characters escaped):\n"
    "text, start_seconds, end_seconds, confidence (0 to 1), snr_db, rate_ratio\n"
    "(the sender's bit rate over 50 baud), channel (from 0), tone_level_dbfs,\n"
    "mean_margin and min_margin (the bit decisions' margins, 0 to 1).\n"
    "With more than one FILE, the files' messages come in the order the files\n"
    "were given, each line led by its file's name and \": \" (with --json, a\n"
    "\"file\" field first); a file that cannot be read is one line on standard\n"
    "error and the others are still read. --jobs N reads N files at a time\n"
    "(default: one for each processor); the output is the same for any N.\n"
    "The format has no checksum: a message of low confidence may be garbled.\n"
    "text2wav decode stays the exact decoder of what text2wav encode writes.\n"
    "Exit status: 0 every file read and at least one message found, 1 a file\n"
    "could not be read or no message was found (standard error says what was\n"
    "heard in each file without one), 2 usage error.\n";

// Sound longer than this shows its progress on a terminal.
constexpr double LongSeconds = 30.0;

// A progress line on standard error, shown only on a terminal.
struct Progress {
    bool enabled;
    bool showing;
    int64_t frames;  // -1 for a stream
    uint32_t sampleRate;
    // Starts at -1, which no percentage or time equals, so that the first value is shown, even 0
    // %.
    long last;  // the percentage or seconds last shown
    std::string name;
};

// Returns to the start of the line and erases it. This must come before other output, which would
// otherwise land behind the progress words when both streams share a terminal.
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
    // A known length gives a percentage: 1323000 of 2646000 frames is 50. A length of 0 or -1 goes
    // to the other branch, which avoids dividing by zero.
    if (p.frames > 0) {
        now = static_cast<long>(framesRead * 100 / static_cast<uint64_t>(p.frames));
    } else {
        if (seconds < LongSeconds) return;
        // Rounded down to steps of five seconds, so 47.3 s shows as 45 and the line is redrawn
        // only when the step changes.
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

// Where one file's lines go: standard output for messages, standard error
// for the words about the file. False from Out when standard output failed.
struct FileLines {
    std::function<bool(const std::string& line)> out;
    std::function<void(const std::string& words)> complain;
};

// What became of one file.
struct FileResult {
    bool read;         // read to its end
    uint64_t messages;
    bool writeFailed;  // standard output failed
};

// Receives one file (or standard input), its lines through `lines`; with
// `named`, each message line is led by the file's name.
FileResult ReceiveFile(const std::string& path, bool json, bool named, bool showProgress, const FileLines& lines) {
    // Starts as not read, so the early returns below report a failure without setting anything.
    FileResult result{false, 0, false};
    // A file name with control characters must not act on the terminal.
    const std::string name = EscapeControls(SoundName(path));
    if (path == "-" && StandardInputClosed()) {
        lines.complain(ClosedInputWords);
        return result;
    }
    SoundInput input;
    Failure why;
    if (!OpenSoundInput(path, input, why)) {
        lines.complain(name + ": " + why.words);
        return result;
    }
    if (!input.note.empty()) lines.complain(name + ": " + input.note);
    const SoundFormat& format = input.format;
    Progress progress{showProgress && isatty(STDERR_FILENO) == 1, false, format.frames, format.sampleRate, -1, name};
    // Short sounds of known length need no progress line. For a stream the length is not known
    // here, so ShowProgress itself waits until LongSeconds have been read.
    if (format.frames > 0 && static_cast<double>(format.frames) / format.sampleRate < LongSeconds) {
        progress.enabled = false;
    }
    const std::string prefix = named ? name + ": " : "";
    // The JSON line is given the name as it is, while text lines carry the escaped one; an empty
    // name stands for a single file.
    const std::string file = named ? SoundName(path) : "";
    const ReceptionOutcome outcome = ReceiveSound(
        input,
        [&](const QuorvelReceivedMessage& m) {
            ClearProgress(progress);
            const std::string line = json ? MessageJsonLine(m, format.sampleRate, file)
                                          : prefix + PayloadText(m.bytes, m.length, false);
            if (!lines.out(line + "\n")) {
                result.writeFailed = true;
                return false;
            }
            // Counted only after `lines.out` has accepted the line. With several files that may
            // mean queued rather than written.
            result.messages = result.messages + 1;
            return true;
        },
        [&](uint64_t framesRead) { ShowProgress(progress, framesRead); });
    ClearProgress(progress);
    CloseSoundInput(input);
    // A failed write is left for Receive to report, so that it is told once and not again for this
    // file. It also comes before the outcome, which says nothing useful about the sound once
    // output has failed.
    if (result.writeFailed) return result;
    if (!outcome.done) {
        lines.complain(name + ": " + outcome.why.words);
        return result;
    }
    // Messages printed before a reading error stay counted, but `read` is then still false and the
    // exit status becomes ExitFailed.
    result.read = true;
    if (result.messages == 0) lines.complain(name + ": " + WhatWasHeard(outcome.summary, format.sampleRate));
    return result;
}

bool WriteOut(const std::string& line) {
    // Flushing after each line lets a reader of a pipe see the message at once, and brings a write
    // error to light at this line rather than at exit.
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
}

// The files' lines in the order of the files, whichever is read first: the
// lines of the first file not yet finished go out as they come, the later
// files' wait until every file before them has finished.
class OrderedLines {
public:
    explicit OrderedLines(std::size_t files) : waiting_(files), finished_(files, false) {}

    // Both functions hold `this` and the file's index, so the OrderedLines must outlive them.
    FileLines For(std::size_t file) {
        return {[this, file](const std::string& line) { return Add(file, {false, line}); },
                [this, file](const std::string& words) { Add(file, {true, words}); }};
    }

    // Must be called once a file adds no more lines, even if it was skipped, or `head_` stops
    // there and later files stay queued. If files 2 and 1 finish before 0, Finish(0) moves to 1,
    // writes its lines, then moves to 2 and writes those. When the new head is still being read,
    // its queued lines go out here and its later ones directly from Add.
    void Finish(std::size_t file) {
        std::lock_guard<std::mutex> hold(mutex_);
        finished_[file] = true;
        while (head_ < finished_.size() && finished_[head_]) {
            ++head_;
            if (head_ < finished_.size()) WriteWaiting(head_);
        }
    }

    bool Failed() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return failed_;
    }

private:
    struct Line {
        bool error;
        std::string text;
    };

    // The result tells of any output failure so far, even for a line that was only queued, so that
    // files further back learn of it too.
    bool Add(std::size_t file, Line line) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (file != head_) {
            waiting_[file].push_back(std::move(line));
            return !failed_;
        }
        Write(line);
        return !failed_;
    }

    // Call with `mutex_` held: it reads and sets `failed_`, and the lock keeps lines of different
    // threads from mixing. Words for standard error still go out after standard output has failed.
    void Write(const Line& line) {
        if (line.error) {
            Complain(line.text);
        } else if (!failed_ && !WriteOut(line.text)) {
            failed_ = true;
        }
    }

    void WriteWaiting(std::size_t file) {
        for (const Line& line : waiting_[file]) Write(line);
        waiting_[file].clear();
    }

    // Guards all the members below; mutable so that the const Failed can lock it.
    mutable std::mutex mutex_;
    std::vector<std::vector<Line>> waiting_;
    std::vector<bool> finished_;
    // The first file not yet finished, or the number of files once all have. It only moves
    // forward.
    std::size_t head_ = 0;
    // Stays true once set: after one failed write no further message line is tried.
    bool failed_ = false;
};

// The processors this process may run on, 1 when not known.
unsigned Processors() {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

// `paths` must hold at least one entry, since a single file is taken from paths[0]; ReceiveSyntax
// sets that minimum.
int Receive(const std::vector<std::string>& paths, bool json, unsigned jobs) {
    const bool named = paths.size() > 1;
    if (!named) {
        const FileLines lines{WriteOut, Complain};
        const FileResult result = ReceiveFile(paths[0], json, false, true, lines);
        if (result.writeFailed) {
            Complain("cannot write to standard output");
            return ExitFailed;
        }
        return result.read && result.messages > 0 ? ExitDone : ExitFailed;
    }
    OrderedLines ordered(paths.size());
    // One slot for each file, sized before the threads start. A thread writes only the slots whose
    // index it drew, and they are read after the joins, so no lock is needed.
    std::vector<FileResult> results(paths.size(), FileResult{false, 0, false});
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // fetch_add gives each index to one thread only, and a thread that draws an index past the
        // end stops.
        for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
            // After an output failure the remaining files are not opened, yet Finish still runs
            // for them. Progress is off here, as several threads would overwrite one another's
            // line.
            if (!ordered.Failed()) results[i] = ReceiveFile(paths[i], json, true, false, ordered.For(i));
            ordered.Finish(i);
        }
    };
    // The calling thread works too, so the loop below starts one fewer: 3 files with 8 jobs give 3
    // threads, 2 of them new.
    const std::size_t threads = jobs < paths.size() ? jobs : paths.size();
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    if (ordered.Failed()) {
        Complain("cannot write to standard output");
        return ExitFailed;
    }
    bool allRead = true;
    uint64_t messages = 0;
    for (const FileResult& result : results) {
        // One unread file makes the whole run fail, even when other files gave messages.
        allRead = allRead && result.read;
        messages = messages + result.messages;
    }
    return allRead && messages > 0 ? ExitDone : ExitFailed;
}

// The value of --jobs: a whole number from 1 to MostJobs.
constexpr unsigned long MostJobs = 1024;

// The checks for digits and for at most four characters come before stoul, so it can neither throw
// nor overflow. "0016" gives 16, while "0", "1025" and "+4" are refused and leave `jobs` as it
// was.
bool ReadJobs(const std::string& text, unsigned& jobs) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long n = std::stoul(text);
    if (n < 1 || n > MostJobs) return false;
    jobs = static_cast<unsigned>(n);
    return true;
}

// The -1 becomes the largest size_t, in effect no upper limit on the number of files.
const CommandSyntax ReceiveSyntax{"receive", ReceiveHelp, {{"--json", nullptr}, {"--jobs", "a number of files"}},
                                  1, static_cast<std::size_t>(-1), "receive takes one FILE or more, or - for standard input"};

}  // namespace

int ReceiveCommand(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (const int status = ReadCommandLine(ReceiveSyntax, arguments, line); status != ArgumentsAccepted) return status;
    unsigned jobs = Processors();
    if (line.Has("--jobs") && !ReadJobs(line.Value("--jobs"), jobs)) {
        return UsageError("receive", "--jobs takes a number of files from 1 to " + std::to_string(MostJobs));
    }
    std::size_t standardInputs = 0;
    // Standard input is one stream that can be read through only once, so a second "-" is a usage
    // error, found before any file is opened.
    for (const std::string& operand : line.operands) standardInputs += operand == "-" ? 1u : 0u;
    if (standardInputs > 1) return UsageError("receive", "- (standard input) may stand among the files once");
    try {
        return Receive(line.operands, line.Has("--json"), jobs);
    } catch (const std::exception& failure) {
        Complain(std::string("receive failed: ") + failure.what());
        return ExitFailed;
    }
}

}  // namespace text2wav
