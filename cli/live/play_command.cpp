// text2wav play: a message played on the sound server's output or an ALSA
// device.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/audio/sound_device.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/live/live_commands.h"
#include "cli/message_argument.h"
#include "cli/live/message_sound.h"
#include "modem/signal_format.h"

namespace text2wav {
namespace {

// Turns one message into samples and plays them on a sink, blocking until the sink has drained.
// PlayCommand reads the options and the single operand, then hands over to Play, which fetches and
// checks the text, encodes it through MessageSound and only then opens the device. A message that
// cannot be sent therefore fails before any device is touched. Each failure ends in exit status 1
// or in the status that the checking helper returned.
const char* const PlayHelp =
    "Usage: text2wav play [--backend pulse|alsa] [--device DEVICE] MESSAGE|-\n"
    "Plays MESSAGE (UTF-8; - reads it from standard input, one trailing newline\n"
    "dropped) as the sound text2wav encode writes, on the default output or on\n"
    "DEVICE (text2wav devices lists the names). The back end is the sound server\n"
    "when one answers (PulseAudio, or PipeWire's PulseAudio service, found as\n"
    "every PulseAudio client finds it: PULSE_SERVER, or the user's own server),\n"
    "else ALSA's default device; --backend names one: with pulse DEVICE is a\n"
    "sink's name, with alsa an ALSA device (hw:1,0, plughw:1, default, or one\n"
    "of ~/.asoundrc). The message is checked before any sound is made, as\n"
    "encode checks it: at most 1999 bytes of UTF-8.\n"
    "Half a second of silence leads the message, as an output resumed from idle\n"
    "loses its first samples; play returns once the last slot has been played\n"
    "out, so two plays in a row, or a listener stopped right after, miss nothing.\n"
    "A named DEVICE is kept: the server may not move the sound elsewhere, and\n"
    "its loss ends playing; a device that takes no sound for 3 s ends it too.\n"
    "Use -- before a message that starts with a dash.\n"
    "Exit status: 0 played, 1 failed (no server or device, a device missing,\n"
    "busy or gone, a message the format does not carry), 2 usage error.\n";

// A sound server resumes an idle output a few hundred milliseconds late and
// loses what it was given meanwhile: the start byte must not go with it.
constexpr uint32_t LeadingSilenceSamples = quorvel::SampleRate / 2;

// The steps run from cheapest to most intrusive: take the text, check its length, encode it, open
// the sink, play, drain.
int Play(const std::string& message, SoundBackend backend, const std::string& device) {
    std::string text;
    if (const int status = TakeMessage(message, "", text); status != ExitDone) return status;
    if (const int status = CheckMessageLength(text, ""); status != ExitDone) return status;
    std::vector<int16_t> sound;
    // An empty string means success here; anything else is the reason, and the samples are then
    // not used.
    std::string why = MessageSound(text, sound);
    if (!why.empty()) {
        Complain("cannot encode the message: " + why);
        return ExitFailed;
    }
    // The sink is opened at the encoder's own rate, since the samples are handed over without
    // resampling. The same string now collects the reason from opening, playing or draining.
    const std::unique_ptr<SoundSink> sink = OpenSoundSink(backend, device, quorvel::SampleRate, why);
    const std::vector<int16_t> silence(LeadingSilenceSamples, 0);
    // The chain stops at the first step that fails, so the reason printed belongs to that step and
    // no message follows a failed lead-in. Silence and message go to the same open sink, in this
    // order, so the 4000 zero samples (half a second at 8000 Hz) take the loss of a waking output.
    // Drain comes last because the sink is destroyed on return, and sound still queued has to be
    // played out before that.
    if (sink == nullptr || !sink->Play(silence.data(), silence.size(), why) ||
        !sink->Play(sound.data(), sound.size(), why) || !sink->Drain(why)) {
        Complain(why);
        return ExitFailed;
    }
    return ExitDone;
}

// The bounds 1, 1 demand exactly one operand, which is what makes operands[0] in PlayCommand
// valid.
const CommandSyntax PlaySyntax{"play", PlayHelp, {{"--backend", "pulse or alsa"}, {"--device", "a device's name"}}, 1, 1,
                              "play takes one MESSAGE, or - for standard input"};

}  // namespace

int PlayCommand(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (const int status = ReadCommandLine(PlaySyntax, arguments, line); status != ArgumentsAccepted) return status;
    const std::string device = line.Value("--device");
    // A reference into the parsed line, which lives until Play has returned.
    const std::string& message = line.operands[0];
    SoundBackend backend = SoundBackend::Automatic;
    if (line.Has("--backend") && !ReadSoundBackend(line.Value("--backend"), backend)) {
        return UsageError("play", "--backend takes pulse or alsa");
    }
    try {
        return Play(message, backend, device);
    } catch (const std::exception& failure) {
        // Exceptions derived from std::exception, such as a failed allocation, become one line on
        // standard error and exit status 1.
        Complain(std::string("play failed: ") + failure.what());
        return ExitFailed;
    }
}

}  // namespace text2wav
