// text2wav inspect: what a recording holds, as a report and as a picture.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/exact_decoding.h"
#include "cli/survey/recording_survey.h"
#include "cli/survey/survey_report.h"
#include "cli/survey/stream_tee.h"
#include "cli/survey/svg_picture.h"
#include "cli/output_file.h"
#include "host/sound_input.h"
#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

const char* const InspectHelp =
    "Usage: text2wav inspect [--json] [--svg OUT.svg] FILE|-\n"
    "Reports what a recording holds: its format (rate, channels, encoding,\n"
    "duration) and level (peak and RMS, dBFS), what `text2wav decode` makes of\n"
    "it, and every stretch of signal that the receiver of `text2wav receive`\n"
    "hears in it: where it starts and ends, the two tones' levels, the noise\n"
    "floor and the SNR, the bit rate over 50 baud, the frames found with their\n"
    "text and confidence and whether receive reports them, and for a stretch\n"
    "without a frame, why. FILE is any audio file that libsndfile reads;\n"
    "- reads standard input, once, as it comes. The exact decoder is run on\n"
    "at most 8 MiB (a file or a stream longer than that is only received).\n"
    "  --json         the report as one JSON document\n"
    "  --svg OUT.svg  also draw the signal as a picture: the tones' levels over\n"
    "                 the whole recording, and the first frame's bit slots, bits\n"
    "                 and bytes (an existing OUT.svg is replaced whole or not at\n"
    "                 all; never the recording itself). --svg - writes the\n"
    "                 picture to standard output, and the report then goes to\n"
    "                 standard error.\n"
    "Exit status: 0 the file was read, 1 it could not be read to its end (the\n"
    "report of what was read comes first) or the picture not written, 2 usage\n"
    "error.\n";

const CommandSyntax InspectSyntax{"inspect", InspectHelp, {{"--json", nullptr}, {"--svg", "a file name"}}, 1, 1,
                                  "inspect takes one FILE (or - for standard input)"};

// The picture, whole, in `path`.
std::string WritePicture(const std::string& path, const std::string& svg) {
    return ReplaceFile(path, [&svg](int descriptor, const std::string& target) {
        int file = descriptor;
        if (descriptor < 0) file = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file < 0) return std::string("cannot create the file: ") + std::strerror(errno);
        std::string why;
        for (std::size_t done = 0; done < svg.size() && why.empty();) {
            const ssize_t put = write(file, svg.data() + done, svg.size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) why = std::string("writing the file failed: ") + std::strerror(errno);
            else done += static_cast<std::size_t>(put);
        }
        if (descriptor < 0 && close(file) != 0 && why.empty()) {
            why = std::string("writing the file failed: ") + std::strerror(errno);
        }
        return why;
    });
}

bool WriteOut(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

// Whether `output` names the very file that `input` is (through any link),
// or, for "-", the file on standard input.
bool SameFile(const std::string& output, const std::string& input) {
    struct stat out, in;
    if (stat(output.c_str(), &out) != 0) return false;
    const int got = input == "-" ? fstat(STDIN_FILENO, &in) : stat(input.c_str(), &in);
    return got == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

// Whether `given` is read as a stream, once: standard input, a FIFO, a
// device.
bool IsStream(const std::string& given) {
    if (given == "-") return true;
    struct stat status;
    return stat(given.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// The exact decoder reads a whole file into memory: it is run on this much
// at most, so that inspect stays within its bounds at any length (about 8.7
// minutes of 8000 Hz 16-bit mono; a frame of the longest message lasts 41 s).
constexpr uint64_t ExactBytesAtMost = uint64_t{8} << 20;
const char* const ExactLimitWords = "8 MiB (text2wav decode reads any length)";

// The exact decoder on a stream's bytes, in memory.
ExactDecoding DecodeBytes(const std::vector<char>& bytes) {
    return DecodeExactlyInMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

ExactDecoding NotRun(const std::string& why) { return ExactDecoding{false, "", "not run: " + why, 0, 0}; }

// Whether the file at `path` is a WAV file (which the exact decoder would
// read whole) longer than ExactBytesAtMost. Other files it refuses at once.
bool LongWav(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    struct stat status;
    char magic[4] = {};
    const bool wav = pread(file, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
                     std::memcmp(magic, "RIFF", 4) == 0;
    const bool longer = fstat(file, &status) == 0 && static_cast<uint64_t>(status.st_size) > ExactBytesAtMost;
    close(file);
    return wav && longer;
}

// The exact decoder on a file, as decode reads it, unless it would have to
// hold more than ExactBytesAtMost.
ExactDecoding DecodeFile(const std::string& path) {
    if (LongWav(path)) return NotRun(std::string("the file is longer than ") + ExactLimitWords);
    return DecodeExactly(path, true);
}

// The receiver's inspection of the open `input`, which it closes: ExitDone,
// or ExitFailed when memory ran out (said on standard error).
int InspectOpenSound(SoundInput& input, Inspection& inspection) {
    const std::string name = EscapeControls(inspection.name);
    if (!input.note.empty()) Complain(name + ": " + input.note);
    std::string why;
    const bool inspected = InspectSound(input, inspection, why);
    CloseSoundInput(input);
    if (inspected) return ExitDone;
    Complain(name + ": " + why);
    return ExitFailed;
}

int NoSound(const Inspection& inspection, const std::string& why) {
    Complain(EscapeControls(inspection.name) + ": cannot read it as sound: " + why);
    return ExitFailed;
}

// A stream, read once as it comes; its first bytes kept for the exact
// decoder.
int InspectStream(const std::string& given, Inspection& inspection) {
    const bool standardInput = given == "-";
    const int source = standardInput ? STDIN_FILENO : open(given.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return NoSound(inspection, std::string("cannot open the file (") + std::strerror(errno) + ")");
    StreamTee tee;
    std::string why;
    int status;
    SoundInput input;
    if (!StartStreamTee(source, ExactBytesAtMost, tee, why)) {
        status = NoSound(inspection, why);
    } else if (Failure failure; !OpenSoundStream(tee.readEnd, input, failure)) {
        status = NoSound(inspection, failure.words);
    } else {
        status = InspectOpenSound(input, inspection);
    }
    std::vector<char> head;
    const bool whole = StopStreamTee(tee, head);
    if (!standardInput) close(source);
    if (status == ExitDone) {
        inspection.exact = whole ? DecodeBytes(head) : NotRun(std::string("a stream is kept for it up to ") + ExactLimitWords);
    }
    return status;
}

// Reads `given` once, as a file or as a stream, into `inspection`, with the
// exact decoder's answer: ExitDone, or ExitFailed when it is no sound (said
// on standard error).
int Inspect(const std::string& given, Inspection& inspection) {
    inspection.name = SoundName(given);
    if (IsStream(given)) return InspectStream(given, inspection);
    SoundInput input;
    Failure why;
    if (!OpenSoundInput(given, input, why)) return NoSound(inspection, why.words);
    const int status = InspectOpenSound(input, inspection);
    if (status == ExitDone) inspection.exact = DecodeFile(given);
    return status;
}

// The picture (to its file, or to standard output for "-") and the report
// (to standard output, or to standard error when the picture has it).
int WriteResults(const Inspection& inspection, bool json, const std::string& svg) {
    const std::string report = json ? ReportJson(inspection) : ReportText(inspection);
    int exit = ExitDone;
    if (svg == "-") {
        if (!WriteOut(DrawInspection(inspection))) {
            Complain("cannot write to standard output");
            exit = ExitFailed;
        }
        std::fputs(report.c_str(), stderr);
        return exit;
    }
    if (!svg.empty()) {
        const std::string failed = WritePicture(svg, DrawInspection(inspection));
        if (!failed.empty()) {
            Complain(EscapeControls(svg) + ": " + failed);
            exit = ExitFailed;
        }
    }
    if (!WriteOut(report)) {
        Complain("cannot write to standard output");
        exit = ExitFailed;
    }
    return exit;
}

}  // namespace

int InspectCommand(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (const int status = ReadCommandLine(InspectSyntax, arguments, line); status != ArgumentsAccepted) return status;
    const std::string& given = line.operands[0];
    const std::string svg = line.Value("--svg");
    if (given == "-" && StandardInputClosed()) {
        Complain(ClosedInputWords);
        return ExitFailed;
    }
    if (!svg.empty() && svg != "-" && SameFile(svg, given)) {
        return UsageError("inspect", EscapeControls(svg) + " is the recording itself: the picture would replace it");
    }
    Inspection inspection{};
    if (Inspect(given, inspection) != ExitDone) return ExitFailed;
    int exit = WriteResults(inspection, line.Has("--json"), svg);
    if (!inspection.unread.empty()) {
        Complain(EscapeControls(inspection.name) + ": " + inspection.unread);
        exit = ExitFailed;
    }
    return exit;
}

}  // namespace text2wav
