/*
 * Opens PCMs, turns libasound's negative error codes into words for the user, and bounds calls
 * that could hang. OpenAlsaPcm quiets libasound first, then builds any failure line from the shown
 * name and the open words. An AlsaDeadline lives for as long as the call it guards: its thread
 * waits until the destructor reports the return or the time runs out.
 */
#include "cli/audio/alsa/alsa_pcm.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

// libasound prints its configuration's complaints on standard error, several
// lines for one missing device; the host says the one line itself.
extern "C" void QuietAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietAlsa() {
    // The static's initialiser runs once, however often and from however many threads this is
    // called; the comma gives it a value to hold.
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

AlsaDeadline::AlsaDeadline(long milliseconds, std::string words) : line_("text2wav: " + words + "\n") {
    watch_ = std::thread([this, milliseconds] {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a destructor that ran before this wait began: its notification is
        // lost, but returned_ is already set. It also ignores spurious wake-ups.
        if (done_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return returned_; })) return;
        // The call is stuck inside libasound: nothing else can end it.
        const ssize_t written = write(STDERR_FILENO, line_.data(), line_.size());
        (void)written;
        // _exit runs no destructors or exit handlers, which could themselves block on the stuck
        // call.
        _exit(1);
    });
}

AlsaDeadline::~AlsaDeadline() {
    {
        // The lock is released before the join: the watching thread needs the mutex to leave its
        // wait, and the join would otherwise never end.
        const std::lock_guard<std::mutex> lock(mutex_);
        returned_ = true;
    }
    done_.notify_one();
    watch_.join();
}

long MillisecondsSince(std::chrono::steady_clock::time_point from) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count());
}

}  // namespace text2wav
