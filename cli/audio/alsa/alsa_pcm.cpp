#include "cli/audio/alsa/alsa_pcm.h"

#include <cerrno>
#include <cstdarg>

#include "cli/terminal_text.h"

namespace text2wav {
namespace {

// libasound prints its configuration's complaints on standard error, several
// lines for one missing device; the host says the one line itself.
extern "C" void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietAlsa() {
    static const bool quieted = (snd_lib_error_set_handler(QuietAlsaError), true);
    (void)quieted;
}

std::string AlsaPcmName(const std::string& device) { return device.empty() ? "default" : device; }

std::string AlsaShownName(const std::string& device) {
    return device.empty() ? "the ALSA device default" : "the ALSA device " + EscapeControls(device);
}

std::string AlsaOpenWords(int error) {
    switch (-error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EINVAL:
            return "no such device (text2wav devices --backend alsa lists them)";
        case EBUSY:
        case EAGAIN:
            return "the device is busy: another program has it open";
        case EACCES:
        case EPERM:
            return "not allowed to open it (the user may need to be in the group audio)";
        default:
            return snd_strerror(error);
    }
}

std::string AlsaRunWords(int error) {
    switch (-error) {
        case ENODEV:
        case ENXIO:
        case EBADFD:
            return "the device went away";
        default:
            return std::string("the device failed: ") + snd_strerror(error);
    }
}

snd_pcm_t* OpenAlsaPcm(const std::string& device, snd_pcm_stream_t stream, std::string& why) {
    QuietAlsa();
    snd_pcm_t* pcm = nullptr;
    const int opened = snd_pcm_open(&pcm, AlsaPcmName(device).c_str(), stream, SND_PCM_NONBLOCK);
    if (opened < 0) {
        why = AlsaShownName(device) + ": " + AlsaOpenWords(opened);
        return nullptr;
    }
    return pcm;
}

long MillisecondsSince(std::chrono::steady_clock::time_point from) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count());
}

}  // namespace text2wav
