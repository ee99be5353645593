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
#include "cli/inspection.h"
#include "cli/inspection_report.h"
#include "cli/output_file.h"
#include "cli/sound_input.h"
#include "cli/svg_picture.h"
#include "cli/terminal_text.h"

namespace text2wav {
namespace {

const char* const InspectHelp =
    "Usage: text2wav inspect [--json] [--svg OUT.svg] FILE|-\n"
    "Reports what a recording holds: its format (rate, channels, encoding,\n"
    "duration) and level (peak and RMS, dBFS), what `text2wav decode` makes of\n"
    "it, and every stretch of signal that the receiver hears in it: where it\n"
    "starts and ends, the two tones' levels, the noise floor and the SNR, the bit\n"
    "rate over 50 baud, the frames found with their text and confidence, and for\n"
    "a stretch without a frame, why. FILE is any audio file that libsndfile\n"
    "reads; - reads standard input.\n"
    "  --json         the report as one JSON document\n"
    "  --svg OUT.svg  also draw the signal as a picture: the tones' levels over\n"
    "                 the whole recording, and the first frame's bit slots, bits\n"
    "                 and bytes (an existing OUT.svg is replaced whole or not at all)\n"
    "Exit status: 0 the file was read, 1 it could not be read (or the picture\n"
    "not written), 2 usage error.\n";

// A null second field marks a switch read with Has; a text there names the value the option needs,
// read with Value.
const CommandSyntax InspectSyntax{"inspect", InspectHelp, {{"--json", nullptr}, {"--svg", "a file name"}}, 1, 1,
                                  "inspect takes one FILE (or - for standard input)"};

// An unnamed copy of a stream (standard input, a FIFO) that can be read
// twice, by the receiver and by the exact decoder: a temporary file removed
// as soon as it is made, reached through its descriptor.
struct StreamCopy {
    // -1 means there is nothing to close, which is the state when no copy was needed or mkstemp
    // failed. Pass this struct by reference only: a second instance with the same descriptor would
    // close it twice.
    int descriptor = -1;
    ~StreamCopy() {
        if (descriptor >= 0) close(descriptor);
    }
    // Opening this path gives a new file description that starts at offset 0, so each reader sees
    // the copy from its beginning although the writes left this descriptor at the end. It works
    // only while the descriptor is open.
    std::string Path() const { return "/proc/self/fd/" + std::to_string(descriptor); }
};

// Fills `copy` with the rest of `from` and returns "" at its end, or else the reason. `from` stays
// open for the caller to close; after a failure the half-filled file goes when `copy` is
// destroyed.
std::string CopyStream(int from, StreamCopy& copy) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/text2wav-XXXXXX";
    // mkstemp overwrites the X's in place, so it needs a writable array with its own terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    copy.descriptor = mkstemp(name.data());
    if (copy.descriptor < 0) return std::string("cannot make a temporary copy: ") + std::strerror(errno);
    // With the name gone, the open descriptor alone keeps the data, and the system frees it
    // however the process ends.
    unlink(name.data());
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got == 0) return "";
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::string("cannot read: ") + std::strerror(errno);
        }
        // A write may take less than it was given: of 65536 bytes read, a first write of 40000
        // leaves 25536 for the next turn.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(copy.descriptor, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return std::string("cannot make a temporary copy: ") + std::strerror(errno);
            done += put;
        }
    }
}

// The picture, whole, in `path`.
std::string WritePicture(const std::string& path, const std::string& svg) {
    // The callback gets either an open descriptor or a negative one; in the second case it opens
    // `target` itself, truncating what is there.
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
        // Only a file opened here is closed here. A late write error can surface at close, so it
        // counts as a failure, but it never replaces an earlier reason.
        if (descriptor < 0 && close(file) != 0 && why.empty()) {
            why = std::string("writing the file failed: ") + std::strerror(errno);
        }
        return why;
    });
}

// The flush matters: stdout is buffered, so a full disk or a closed pipe may show only then.
bool WriteOut(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace

int InspectCommand(const std::vector<std::string>& arguments) {
    CommandLine line;
    // Any status but KeepGoing is already the command's exit status.
    if (const int status = ReadCommandLine(InspectSyntax, arguments, line); status != KeepGoing) return status;
    const std::string svg = line.Value("--svg");
    const bool json = line.Has("--json");
    std::string why;
    // Indexing the first operand relies on the syntax above letting exactly one through.
    const std::string& given = line.operands[0];
    const bool standardInput = given == "-";
    const std::string name = standardInput ? "standard input" : given;

    // A stream can be read once only: it is copied first.
    std::string path = given;
    // Declared at function scope because `path` may point into it until DecodeExactly has run,
    // well after the block that fills it.
    StreamCopy copy;
    struct stat status;
    // A directory, or a path that stat cannot examine, is not copied; it goes to OpenSoundInput as
    // given, and the error comes from there.
    if (standardInput || (stat(given.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))) {
        const int from = standardInput ? STDIN_FILENO : open(given.c_str(), O_RDONLY | O_CLOEXEC);
        if (from < 0) {
            Complain(EscapeControls(name) + ": cannot open the file: " + std::strerror(errno));
            return ExitFailed;
        }
        why = CopyStream(from, copy);
        // `why` already holds its text, so this close cannot disturb the errno it was made from.
        if (!standardInput) close(from);
        if (!why.empty()) {
            Complain(EscapeControls(name) + ": " + why);
            return ExitFailed;
        }
        path = copy.Path();
    }

    SoundInput input;
    Inspection inspection{};
    if (!OpenSoundInput(path, input, why)) {
        Complain(EscapeControls(name) + ": cannot read it as sound: " + why);
        return ExitFailed;
    }
    const bool inspected = InspectSound(input, inspection, why);
    // Closed before the result is looked at, so that success and failure both release the input.
    CloseSoundInput(input);
    if (!inspected) {
        Complain(EscapeControls(name) + ": " + why);
        return ExitFailed;
    }
    // The report shows the name the user gave, or "standard input", not the /proc path of a copy.
    inspection.name = name;
    // decode's words for what was given: it reads a stream once, and so
    // never points to the receiver for one.
    inspection.exact = DecodeExactly(path, path == given);

    // A picture that fails does not hold back the report: the status becomes 1 and the report is
    // still printed.
    int exit = ExitDone;
    if (!svg.empty()) {
        const std::string failed = WritePicture(svg, DrawInspection(inspection));
        if (!failed.empty()) {
            Complain(EscapeControls(svg) + ": " + failed);
            exit = ExitFailed;
        }
    }
    if (!WriteOut(json ? ReportJson(inspection) : ReportText(inspection))) {
        Complain("cannot write to standard output");
        exit = ExitFailed;
    }
    return exit;
}

}  // namespace text2wav
