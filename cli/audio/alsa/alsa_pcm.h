// What the ALSA sink, source and device list share: opening a PCM without
// ever waiting on it (a busy device is refused at once, not waited for),
// libasound kept from printing on standard error, and the words for its
// failures.
#ifndef QUORVEL_CLI_AUDIO_ALSA_ALSA_PCM_H
#define QUORVEL_CLI_AUDIO_ALSA_ALSA_PCM_H

#include <chrono>
#include <string>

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

// Milliseconds from `from` to now.
long MillisecondsSince(std::chrono::steady_clock::time_point from);

}  // namespace text2wav

#endif
