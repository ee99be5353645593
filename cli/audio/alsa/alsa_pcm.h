// What the ALSA sink, source and device list share: opening a PCM without
// ever waiting on it (a busy device is refused at once, not waited for),
// libasound kept from printing on standard error, and the words for its
// failures.
#ifndef QUORVEL_CLI_AUDIO_ALSA_ALSA_PCM_H
#define QUORVEL_CLI_AUDIO_ALSA_ALSA_PCM_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <alsa/asoundlib.h>

namespace text2wav {

// Keeps libasound from printing its configuration's complaints on standard
// error (several lines for one missing device): the host says one line.
void QuietAlsa();

// The PCM `device` names ("" for "default").
std::string AlsaPcmName(const std::string& device);

// How the device is named in messages: its name escaped as file names are.
std::string AlsaShownName(const std::string& device);

// Opens `device` for `stream` in non-blocking mode (every wait is then a
// bounded snd_pcm_wait). Null with "NAME: the reason" in `why`.
snd_pcm_t* OpenAlsaPcm(const std::string& device, snd_pcm_stream_t stream, std::string& why);

// The words for an error of opening a PCM: no such device, busy, not
// allowed, or libasound's own words.
std::string AlsaOpenWords(int error);

// The words for a PCM that failed while it ran: it went away, or libasound's words.
std::string AlsaRunWords(int error);

// A deadline on a call into libasound that may wait without one: a
// plugin's own (the pulse plugin waits as long as its server takes to start
// a stream, and a PipeWire without its session manager never does). When
// the call has not returned by the deadline, the process says `words` as
// its one line and ends with exit status 1: nothing was played or heard
// yet that could be lost.
class AlsaDeadline {
public:
    AlsaDeadline(long milliseconds, std::string words);
    ~AlsaDeadline();
    AlsaDeadline(const AlsaDeadline&) = delete;
    AlsaDeadline& operator=(const AlsaDeadline&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool returned_ = false;
    std::string line_;
    std::thread watch_;
};

// How long opening a device may take: a local device opens at once, a
// plugin's server answers within moments.
constexpr long AlsaOpenMilliseconds = 5000;

// Milliseconds from `from` to now.
long MillisecondsSince(std::chrono::steady_clock::time_point from);

}  // namespace text2wav

#endif
