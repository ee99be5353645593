// text2wav: short text messages as sound, at the shell.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/live/live_commands.h"
#include "cli/receive_command.h"
#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

// Picks a command by the first word of the command line and returns its exit status to the shell.
// Run answers the help and version words itself, parses the arguments of encode and decode here,
// and passes the remaining words unparsed to the other commands, which read their own options.
// Complain, defined here with external linkage, is the shared way for the commands to put a line
// on standard error.
const char* const Usage =
    "Usage: text2wav encode MESSAGE OUT.wav   write MESSAGE (UTF-8; - reads standard input) as sound\n"
    "       text2wav decode [--raw] IN.wav    print the message that IN.wav carries\n"
    "       text2wav receive [--json] [--jobs N] FILE...\n"
    "                                         print every message found in real recordings\n"
#ifdef QUORVEL_HOST_INSPECTS
    "       text2wav inspect [--json] [--svg OUT.svg] FILE|-\n"
    "                                         report (and draw) what a recording holds\n"
#endif
    "       text2wav play [--backend pulse|alsa] [--device DEVICE] MESSAGE|-\n"
    "                                         play MESSAGE on the sound output\n"
    "       text2wav listen [--backend pulse|alsa] [--device DEVICE] [--json]\n"
    "                       [--count N] [--seconds S]\n"
    "                                         print each message heard on the input\n"
    "       text2wav devices [--backend pulse|alsa] [--json]\n"
    "                                         list the inputs and outputs\n"
    "       text2wav --help | --version\n";

const char* const EncodeHelp =
    "Usage: text2wav encode MESSAGE OUT.wav\n"
    "Writes MESSAGE as a WAV file of tone bursts (8000 Hz, 16-bit mono): 1200 Hz\n"
    "for a 1 bit, 600 Hz for a 0 bit, 20 ms a bit, the UTF-8 bytes framed by\n"
    "0x02 ... 0x03. MESSAGE - reads the message from standard input, one trailing\n"
    "newline dropped. A message may have at most 1999 bytes of UTF-8; a path at\n"
    "most 199 bytes. An existing OUT.wav is replaced whole or not at all (through\n"
    "a temporary file beside it); a symbolic link keeps pointing to the new file.\n"
    "Prints nothing on success.\n"
    "Use -- before a message that starts with a dash.\n"
    "Exit status: 0 written, 1 failed, 2 usage error.\n";

const char* const DecodeHelp =
    "Usage: text2wav decode [--raw] IN.wav\n"
    "Prints the message that IN.wav carries, and a newline. The file must be\n"
    "8000 Hz 16-bit mono PCM with the signal starting at its first sample.\n"
    "On a terminal, control characters in the message are shown escaped (\\x1B,\n"
    "\\u202E); --raw prints them as received. A pipe or a file always gets the\n"
    "message as received. A message resting on weak bit decisions is printed\n"
    "with a warning on standard error.\n"
    "Exit status: 0 decoded, 1 failed (the reason goes to standard error),\n"
    "2 usage error.\n";

// Exactly two operands, so Run may index operands 0 and 1 once the line is accepted.
const CommandSyntax EncodeSyntax{"encode", EncodeHelp, {}, 2, 2, "encode takes a MESSAGE and an OUT.wav"};
// The nullptr marks --raw as a switch that takes no value; Run only asks whether it is present.
const CommandSyntax DecodeSyntax{"decode", DecodeHelp, {{"--raw", nullptr}}, 1, 1, "decode takes one IN.wav"};

int Run(const std::vector<std::string>& arguments) {
    // Has to come before arguments[0], which does not exist in an empty vector.
    if (arguments.empty()) return UsageError("", "no command given");
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") return PrintText(Usage);
    // Adjacent string literals are joined at compile time, so QUORVEL_VERSION must be defined as a
    // quoted string; a bare number would not compile.
    if (command == "--version") return PrintText("text2wav " QUORVEL_VERSION "\n");

    // Drops the command word, so that each command sees only its own words: decode --raw a.wav
    // leaves --raw and a.wav.
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    CommandLine line;
    if (command == "encode") {
        // Any status but ArgumentsAccepted ends the run and is passed on as the exit status; the
        // operands are read only after acceptance.
        if (const int status = ReadCommandLine(EncodeSyntax, rest, line); status != ArgumentsAccepted) return status;
        return EncodeCommand(line.operands[0], line.operands[1]);
    }
    if (command == "decode") {
        if (const int status = ReadCommandLine(DecodeSyntax, rest, line); status != ArgumentsAccepted) return status;
        return DecodeCommand(line.operands[0], line.Has("--raw"));
    }
    if (command == "receive") return ReceiveCommand(rest);
    if (command == "play") return PlayCommand(rest);
    if (command == "listen") return ListenCommand(rest);
    if (command == "devices") return DevicesCommand(rest);
#ifdef QUORVEL_HOST_INSPECTS
    // The same macro guards the inspect lines in Usage, so help and dispatch agree. In a build
    // without it, inspect falls through to the unknown command error.
    if (command == "inspect") return InspectCommand(rest);
#endif
    // The word is echoed to the terminal, so its control characters are escaped first.
    return UsageError("", "unknown command '" + EscapeControls(command) + "'");
}

}  // namespace

// The words are passed as an argument to a fixed format, so a percent sign in a file name or a
// device's message prints as it is. The prefix and the newline are added here; callers pass
// neither.
void Complain(const std::string& words) { std::fprintf(stderr, "text2wav: %s\n", words.c_str()); }

}  // namespace text2wav

int main(int argc, char** argv) {
    // Skips the program's name in argv[0], so the command word becomes element 0.
    return text2wav::Run(std::vector<std::string>(argv + 1, argv + argc));
}
