// text2wav devices: the inputs and outputs of the back end play and listen
// would use, so that a --device name needs no second tool to find.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/audio/sound_device.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/live/live_commands.h"
#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

// Parses the options, asks the back end for its devices, and writes the whole listing to standard
// output in one go. DevicesCommand holds the control flow: options first, then ListSoundDevices,
// then two passes over the result, with Line turning one device into one row and Figure filling
// its number columns. Nothing is printed until every row has been built, so a failed listing
// leaves standard output empty and puts its words on standard error.
const char* const DevicesHelp =
    "Usage: text2wav devices [--backend pulse|alsa] [--json]\n"
    "Lists the outputs, then the inputs, that play and listen can use, one a line:\n"
    "  output|input <TAB> NAME <TAB> RATE Hz <TAB> N channels <TAB> default|- <TAB> DESCRIPTION\n"
    "NAME is what play and listen take as DEVICE; the default is the one they\n"
    "use without a DEVICE. The back end is the sound server (PulseAudio, or\n"
    "PipeWire's PulseAudio service) when one answers, else ALSA, or the one\n"
    "--backend names. ALSA's devices are those its configuration names (the\n"
    "cards' hw:, plughw: and sysdefault: devices, default, and those of\n"
    "~/.asoundrc), each shown when it opens now; a rate or channel count that\n"
    "a device converts to whatever is asked is shown as -.\n"
    "With --json, one JSON object a line: backend, direction, name,\n"
    "description, rate and channels (0 where converted) and default.\n"
    "Exit status: 0 listed; 1 no server answers and ALSA has no device, or the\n"
    "back end asked for has none (one line says so); 2 usage error.\n";

// Zero stands for a value the device converts to, so it prints as a dash: 48000 with " Hz" gives
// "48000 Hz", 0 gives "-". JSON output bypasses this and keeps the 0.
std::string Figure(uint32_t value, const char* unit) {
    return value == 0 ? std::string("-") : std::to_string(value) + unit;
}

// Returns the row without its newline; the caller adds it.
std::string Line(const SoundDeviceInfo& device, SoundBackend used, bool json) {
    if (json) {
        // ordered_json keeps keys in insertion order, so the assignments below fix the field order
        // of the output.
        nlohmann::ordered_json line;
        line["backend"] = SoundBackendWord(used);
        line["direction"] = device.input ? "input" : "output";
        line["name"] = device.name;
        line["description"] = device.description;
        line["rate"] = device.sampleRate;
        line["channels"] = device.channels;
        line["default"] = device.isDefault;
        // Indent -1 keeps the object on one line, as one object a line requires. The replace
        // handler puts U+FFFD for invalid UTF-8 in a device's name or description, where the
        // default handler would throw and lose the whole listing.
        return TerminalSafeJson(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    // Name and description are free text from the back end, so both go through EscapeControls; the
    // other columns are fixed words and digits.
    return std::string(device.input ? "input" : "output") + "\t" + EscapeControls(device.name) + "\t" +
           Figure(device.sampleRate, " Hz") + "\t" + Figure(device.channels, " channels") + "\t" +
           (device.isDefault ? "default" : "-") + "\t" + EscapeControls(device.description);
}

const CommandSyntax DevicesSyntax{"devices", DevicesHelp,
                                  {{"--backend", "pulse or alsa"}, {"--json", nullptr}},
                                  0, 0, "devices takes no operand"};

}  // namespace

int DevicesCommand(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (const int status = ReadCommandLine(DevicesSyntax, arguments, line); status != ArgumentsAccepted) return status;
    SoundBackend backend = SoundBackend::Automatic;
    // Without --backend the choice stays Automatic.
    if (line.Has("--backend") && !ReadSoundBackend(line.Value("--backend"), backend)) {
        return UsageError("devices", "--backend takes pulse or alsa");
    }
    try {
        std::vector<SoundDeviceInfo> devices;
        // Rows report this value rather than the request, which may be Automatic and name no
        // actual back end.
        SoundBackend used = backend;
        std::string why;
        if (!ListSoundDevices(backend, used, devices, why)) {
            Complain("no sound devices: " + why);
            return ExitFailed;
        }
        // Outputs first, then inputs, each in the back end's order.
        std::string out;
        // Two passes group the rows without sorting: input A, output B, input C come out as B, A,
        // C.
        for (const bool input : {false, true}) {
            for (const SoundDeviceInfo& device : devices) {
                if (device.input == input) out += Line(device, used, line.Has("--json")) + "\n";
            }
        }
        // The flush brings a write error, such as a full disk, to light while the exit status can
        // still report it.
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
            Complain("cannot write to standard output");
            return ExitFailed;
        }
        return ExitDone;
    } catch (const std::exception& failure) {
        Complain(std::string("devices failed: ") + failure.what());
        return ExitFailed;
    }
}

}  // namespace text2wav
