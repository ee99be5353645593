// text2wav play: a message played on the sound server's output.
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

const char* const PlayHelp =
    "Usage: text2wav play [--device SINK] MESSAGE|-\n"
    "Plays MESSAGE (UTF-8; - reads it from standard input, one trailing newline\n"
    "dropped) as the sound text2wav encode writes, on the sound server's default\n"
    "output or on SINK (pactl list short sinks lists the names). The server is\n"
    "found as every PulseAudio client finds it: PULSE_SERVER, or the user's own\n"
    "server (PipeWire's PulseAudio service too). The message is checked before\n"
    "any sound is made, as encode checks it: at most 1999 bytes of UTF-8.\n"
    "Half a second of silence leads the message, as an output resumed from idle\n"
    "loses its first samples; play returns once the last slot has been played\n"
    "out, so two plays in a row, or a listener stopped right after, miss nothing.\n"
    "A named SINK is kept: the server may not move the sound elsewhere, and\n"
    "its loss ends playing. Use -- before a message that starts with a dash.\n"
    "Exit status: 0 played, 1 failed (no server, no such sink, the sink or the\n"
    "server went away, a message the format does not carry), 2 usage error.\n";

// A sound server resumes an idle output a few hundred milliseconds late and
// loses what it was given meanwhile: the start byte must not go with it.
constexpr uint32_t LeadingSilenceSamples = quorvel::SampleRate / 2;

int Play(const std::string& message, const std::string& device) {
    std::string text;
    if (const int status = TakeMessage(message, "", text); status != ExitDone) return status;
    if (const int status = CheckMessageLength(text, ""); status != ExitDone) return status;
    std::vector<int16_t> sound;
    std::string why = MessageSound(text, sound);
    if (!why.empty()) {
        Complain("cannot encode the message: " + why);
        return ExitFailed;
    }
    const std::unique_ptr<SoundSink> sink = OpenSoundSink(device, quorvel::SampleRate, why);
    const std::vector<int16_t> silence(LeadingSilenceSamples, 0);
    if (sink == nullptr || !sink->Play(silence.data(), silence.size(), why) ||
        !sink->Play(sound.data(), sound.size(), why) || !sink->Drain(why)) {
        Complain(why);
        return ExitFailed;
    }
    return ExitDone;
}

const CommandSyntax PlaySyntax{"play", PlayHelp, {{"--device", "a sink's name"}}, 1, 1,
                              "play takes one MESSAGE, or - for standard input"};

}  // namespace

int PlayCommand(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (const int status = ReadCommandLine(PlaySyntax, arguments, line); status != ArgumentsAccepted) return status;
    const std::string device = line.Value("--device");
    const std::string& message = line.operands[0];
    try {
        return Play(message, device);
    } catch (const std::exception& failure) {
        Complain(std::string("play failed: ") + failure.what());
        return ExitFailed;
    }
}

}  // namespace text2wav
