// One connection to a PulseAudio server (or PipeWire's PulseAudio service)
// through the asynchronous API on a main loop thread of its own, so that
// every wait has a deadline: connecting, looking a device up, and a record
// stream's reads. The server is found as every PulseAudio client finds it
// (PULSE_SERVER, the client configuration, the user's runtime folder);
// none is ever started.
#ifndef QUORVEL_CLI_AUDIO_PULSE_PULSE_CONNECTION_H
#define QUORVEL_CLI_AUDIO_PULSE_PULSE_CONNECTION_H

#include <functional>
#include <string>

#include <pulse/pulseaudio.h>

namespace text2wav {

// The longest the server may take to accept the connection, to answer a
// question or to start a stream: a local server answers in milliseconds,
// and a few seconds leave room for one across a network.
constexpr unsigned PulseAnswerMilliseconds = 3000;

struct PulseConnection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_time_event* tick = nullptr;  // wakes every waiter each SourceWaitMilliseconds
};

// How the server is named in messages: PULSE_SERVER's value, or "the sound
// server" when the client finds it by itself.
std::string PulseServerName();

// Connects `connection` (which must stay where it is until it is
// disconnected). False with the words naming the server and the reason:
// PULSE_SERVER's value, or without it the sockets the client library tried.
bool ConnectPulse(PulseConnection& connection, std::string& why);

// Releases whatever ConnectPulse made, connected or not.
void DisconnectPulse(PulseConnection& connection);

// With the loop locked: waits until `done()` holds (true) or the answer
// deadline passes (false).
bool WaitForAnswer(PulseConnection& connection, const std::function<bool()>& done);

// The words for the context's last error.
std::string PulseErrorWords(const PulseConnection& connection);

// Looks up the source or sink `name` (a server's name, or "@DEFAULT_SOURCE@"
// and "@DEFAULT_SINK@"). True with the device's sample format in `sampleFormat`;
// false with the words naming `device` (as the user gave it) and the reason.
bool FindPulseSource(PulseConnection& connection, const std::string& name, const std::string& device,
                     pa_sample_spec& sampleFormat, std::string& why);
bool FindPulseSink(PulseConnection& connection, const std::string& name, const std::string& device,
                   std::string& why);

}  // namespace text2wav

#endif
