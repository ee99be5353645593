#include "cli/live/message_sound.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "cli/arguments.h"
#include "host/status_words.h"
#include "interface/exports.h"
#include "platform/heap.h"
#include "wav/wav_reader.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

// A private temporary file, removed from its folder at once: nothing is left
// behind whatever ends the program, and the file is reached through its
// descriptor, whose path is short enough for the library.
int OpenScratchFile(std::string& why) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/text2wav-play-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int file = mkstemp(name.data());
    if (file < 0) {
        why = std::string("cannot make a temporary file in ") + pattern.substr(0, pattern.rfind('/')) + ": " +
              std::strerror(errno);
        return -1;
    }
    unlink(name.data());
    return file;
}

}  // namespace

std::string MessageSound(const std::string& text, std::vector<int16_t>& samples) {
    std::string why;
    const int file = OpenScratchFile(why);
    if (file < 0) return why;
    const std::string path = "/proc/self/fd/" + std::to_string(file);
    const int32_t status = Text2Sound(ToWide(text).c_str(), ToWide(path).c_str());
    if (status != Text2SoundOk) {
        close(file);
        return EncodeStatusWords(status);
    }
    quorvel::SampleBuffer sound{nullptr, 0};
    uint32_t sampleRate = 0;
    const int32_t result = quorvel::ReadWavFile(path.c_str(), sound, sampleRate);
    close(file);
    if (result != quorvel::WavReadOk) return ReadResultWords(result);
    // The block is released however the copy ends.
    struct Held {
        int16_t* block;
        ~Held() { quorvel::ReleaseBlock(block); }
    } held{sound.values};
    samples.assign(held.block, held.block + sound.count);
    return std::string();
}

}  // namespace text2wav
