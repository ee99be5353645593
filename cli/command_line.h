// The options and operands of one text2wav command, read the same way for
// every command:
//   - "--help" or "-h" anywhere before "--" prints the command's help and
//     nothing else happens;
//   - "--" ends the options: everything after it is an operand, so a message
//     or a file name may start with a dash;
//   - "-" alone is an operand (standard input);
//   - a flag is "--NAME"; an option with a value is "--NAME VALUE" or
//     "--NAME=VALUE", and its value may not be empty;
//   - any other word that starts with a dash is an unknown option.
// A usage error is one line on standard error, shaped
//   text2wav: WORDS (see text2wav COMMAND --help)
// and exit status 2.
//
// A command lists its options and how many operands it takes:
//
//   const CommandSyntax Syntax{"inspect", InspectHelp, {{"--json", nullptr}, {"--svg", "a file name"}},
//                              1, 1, "inspect takes one FILE (or - for standard input)"};
//   CommandLine line;
//   if (const int status = ReadCommandLine(Syntax, arguments, line); status != ArgumentsAccepted) return status;
//   const bool json = line.Has("--json");
//   const std::string svg = line.Value("--svg");  // "" when not given
//   const std::string& file = line.operands[0];
#ifndef QUORVEL_CLI_COMMAND_LINE_H
#define QUORVEL_CLI_COMMAND_LINE_H

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace text2wav {

struct OptionSyntax {
    const char* name;   // "--json"
    const char* value;  // nullptr for a flag; else what the value is, for the words: "a file name"
};

struct CommandSyntax {
    const char* command;  // "receive", as in "see text2wav receive --help"
    const char* help;     // what --help prints
    std::vector<OptionSyntax> options;
    std::size_t fewestOperands;
    std::size_t mostOperands;
    const char* operandWords;  // the usage error for another count: "decode takes one IN.wav"
};

struct CommandLine {
    std::map<std::string, std::string> given;  // option name -> value ("" for a flag); the last one counts
    std::vector<std::string> operands;

    bool Has(const char* option) const { return given.count(option) != 0; }
    // The option's value, or "" when it was not given.
    std::string Value(const char* option) const;
};

// What ReadCommandLine returns when the command should go on.
constexpr int ArgumentsAccepted = -1;

// Reads `arguments` (those after the command's name) into `line`. Returns
// ArgumentsAccepted, or the exit status to end with: 0 after printing the
// help, 1 when the help could not be written, 2 after a usage error.
int ReadCommandLine(const CommandSyntax& syntax, const std::vector<std::string>& arguments, CommandLine& line);

// Says `words` as the usage error of `command` ("" for text2wav itself) and
// returns 2.
int UsageError(const std::string& command, const std::string& words);

// Writes `text` to standard output; 0, or 1 (with words) when it cannot.
int PrintText(const char* text);

// Reads an option's number as a user writes it: decimal digits with an
// optional point and exponent ("90", "2.5", "1e10", ".5"). No sign, no
// spaces, no hexadecimal ("0x10"), no infinity or NaN: false for those, and
// for a number too large for a double.
bool ReadDecimal(const std::string& text, double& value);

}  // namespace text2wav

#endif
