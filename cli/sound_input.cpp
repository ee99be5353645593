/*
 * Opens a file or standard input through libsndfile and reads it in blocks of interleaved floats,
 * turning each failure into words fit for the middle of an error line. OpenSoundInput fills the
 * SoundInput that ReadSoundFrames and CloseSoundInput then work on. A caller reads until the count
 * is 0 or the call returns false, and closes the input in either case.
 */
#include "cli/sound_input.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace text2wav {
namespace {

// libsndfile's words, as the tail of a sentence: "Format not recognised."
// becomes "format not recognised".
std::string LibraryWords(SNDFILE* file) {
    // With a null handle, libsndfile gives the reason for the last open that failed.
    std::string words = sf_strerror(file);
    while (!words.empty() && (words.back() == '.' || words.back() == '\n' || words.back() == ' ')) words.pop_back();
    // Lowercase only when a small letter follows, so that a leading abbreviation such as "WAV"
    // keeps its capitals. The casts matter because these functions are undefined for negative char
    // values.
    if (words.size() > 1 && std::isupper(static_cast<unsigned char>(words[0])) &&
        std::islower(static_cast<unsigned char>(words[1]))) {
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    }
    return words;
}

std::string FormatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
    return info.name;
}

std::string SystemWords(int error) {
    std::string words = std::strerror(error);
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

}  // namespace

std::string SoundName(const std::string& path) { return path == "-" ? "standard input" : path; }

bool OpenSoundInput(const std::string& path, SoundInput& input, std::string& why) {
    // Reset first, so that after a failed open the handle is null and CloseSoundInput has nothing
    // to do.
    input = SoundInput{nullptr, SoundFormat{0, 0, -1, "", ""}};
    SF_INFO info{};
    const bool stream = path == "-";
    if (stream) {
        // SF_FALSE: closing the sound leaves the process's standard input open.
        input.file = sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE);
    } else {
        // The system's reason first: libsndfile's own words for a missing
        // file are less plain.
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            why = "cannot open the file (" + SystemWords(errno) + ")";
            return false;
        }
        struct stat status;
        // Opening a folder for reading succeeds, so the test on `fd` does not catch it. If fstat
        // itself fails, libsndfile is left to judge the file.
        if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
            close(fd);
            why = "a folder, not a sound file";
            return false;
        }
        input.file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
        if (input.file == nullptr) close(fd);
    }
    if (input.file == nullptr) {
        // Reads, for example, "not a sound file that libsndfile reads (format not recognised)".
        why = std::string(stream ? "not a sound stream" : "not a sound file") + " that libsndfile reads (" +
              LibraryWords(nullptr) + ")";
        return false;
    }
    // Both must be positive before the casts to unsigned below; callers size their blocks from
    // them.
    if (info.samplerate <= 0 || info.channels <= 0) {
        why = "the file names no sample rate or channel count";
        CloseSoundInput(input);
        return false;
    }
    SoundFormat& format = input.format;
    format.sampleRate = static_cast<uint32_t>(info.samplerate);
    format.channels = static_cast<uint32_t>(info.channels);
    // A stream's header cannot know how long the stream will run.
    format.frames = stream || info.frames <= 0 || info.frames == SF_COUNT_MAX ? -1 : static_cast<int64_t>(info.frames);
    format.container = FormatName(info.format & SF_FORMAT_TYPEMASK);
    format.encoding = FormatName(info.format & SF_FORMAT_SUBMASK);
    return true;
}

bool ReadSoundFrames(SoundInput& input, float* samples, std::size_t frames, std::size_t& read, std::string& why) {
    const sf_count_t got = sf_readf_float(input.file, samples, static_cast<sf_count_t>(frames));
    read = got > 0 ? static_cast<std::size_t>(got) : 0;
    // A short count alone is the end of the sound; it is a failure only when libsndfile also holds
    // an error. `read` keeps the frames that came before the error.
    if (read < frames && sf_error(input.file) != SF_ERR_NO_ERROR) {
        why = "reading failed (" + LibraryWords(input.file) + ")";
        return false;
    }
    return true;
}

void CloseSoundInput(SoundInput& input) {
    if (input.file != nullptr) sf_close(input.file);
    input.file = nullptr;
}

}  // namespace text2wav
