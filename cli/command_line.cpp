/*
 * Turns a command's words into options and operands by its CommandSyntax table, and holds the
 * shared endings for help and usage errors. ReadCommandLine looks for help first, then walks the
 * words once, handing dashed ones to ReadOption, which may move the shared index past a value; the
 * operand count is checked last. The first bad option ends the walk, so the result is complete
 * only when ArgumentsAccepted comes back. Values are kept as text, and ReadDecimal checks and
 * converts such text on its own.
 */
#include "cli/command_line.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

#include "cli/commands.h"
#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

const OptionSyntax* Find(const CommandSyntax& syntax, const std::string& name) {
    for (const OptionSyntax& option : syntax.options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

bool IsHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// Whether --help comes before any "--": it wins over every other word.
bool AsksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") return false;
        if (IsHelp(argument)) return true;
    }
    return false;
}

// Reads the option at arguments[at], and its value from the next word when it
// has one; false with `why` for a usage error.
bool ReadOption(const CommandSyntax& syntax, const std::vector<std::string>& arguments, std::size_t& at,
                CommandLine& line, std::string& why) {
    const std::string& word = arguments[at];
    const std::size_t equals = word.find('=');
    // Without '=', equals is npos and the whole word is the name; "--svg=a=b" splits at the first
    // '=' into "--svg" and "a=b".
    const std::string name = word.substr(0, equals);
    const OptionSyntax* option = Find(syntax, name);
    // A flag given a value, such as "--json=1", is refused with the same words as an unknown name.
    if (option == nullptr || (option->value == nullptr && equals != std::string::npos)) {
        why = std::string("unknown option for ") + syntax.command + ": " + EscapeControls(word);
        return false;
    }
    std::string value;
    if (option->value != nullptr) {
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (at + 1 < arguments.size()) {
            // Moves the caller's index onto the value, so its loop does not read that word again.
            // The word is taken even if it starts with a dash.
            value = arguments[++at];
        }
        if (value.empty()) {
            why = name + " needs " + option->value;
            return false;
        }
    }
    line.given[name] = value;
    return true;
}

}  // namespace

std::string CommandLine::Value(const char* option) const {
    const auto found = given.find(option);
    return found == given.end() ? std::string() : found->second;
}

int ReadCommandLine(const CommandSyntax& syntax, const std::vector<std::string>& arguments, CommandLine& line) {
    line = CommandLine{};
    if (AsksForHelp(arguments)) return PrintText(syntax.help);
    bool options = true;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string& word = arguments[at];
        if (options && word == "--") {
            // Only the first "--" is dropped; a second one becomes an operand.
            options = false;
        } else if (options && word.size() > 1 && word[0] == '-') {
            std::string why;
            if (!ReadOption(syntax, arguments, at, line, why)) return UsageError(syntax.command, why);
        } else {
            line.operands.push_back(word);
        }
    }
    const std::size_t count = line.operands.size();
    if (count < syntax.fewestOperands || count > syntax.mostOperands) {
        return UsageError(syntax.command, syntax.operandWords);
    }
    return ArgumentsAccepted;
}

int UsageError(const std::string& command, const std::string& words) {
    Complain(words + " (see text2wav " + (command.empty() ? "" : command + " ") + "--help)");
    return ExitUsage;
}

int PrintText(const char* text) {
    // fputs may only fill the buffer; the flush brings out a write error, such as a full disk,
    // while it can still change the exit status.
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return ExitDone;
    Complain("cannot write to standard output");
    return ExitFailed;
}

bool ReadDecimal(const std::string& text, double& value) {
    const auto digitsFrom = [&text](std::size_t at) {
        std::size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
        return end;
    };
    std::size_t at = digitsFrom(0);
    std::size_t digits = at;
    if (at < text.size() && text[at] == '.') {
        const std::size_t end = digitsFrom(at + 1);
        // Leaves the point out of the count: in "2.5", at is 1 and end is 3, which adds one digit.
        // A lone "." stays at zero and is refused below.
        digits += end - at - 1;
        at = end;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        std::size_t sign = at + 1;
        if (sign < text.size() && (text[sign] == '+' || text[sign] == '-')) ++sign;
        const std::size_t end = digitsFrom(sign);
        if (end == sign) return false;
        at = end;
    }
    // Refuses leftovers such as the "x10" of "0x10"; a leading sign or space has already failed
    // for want of digits.
    if (at != text.size()) return false;
    // The classic locale: a decimal point whatever the user's locale says.
    std::istringstream reading(text);
    reading.imbue(std::locale::classic());
    double read = 0.0;
    reading >> read;
    // "1e999" passes the scan above but fails here; value is left unchanged on every false return.
    if (reading.fail() || !std::isfinite(read)) return false;
    value = read;
    return true;
}

}  // namespace text2wav
