/*
 * Checks a path's encoding before its length, so that the length message only ever echoes valid
 * text, with its control characters escaped; the encoding message gives just the role.
 */
#include "cli/arguments.h"

#include "cli/commands.h"
#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;

int CheckPath(const std::string& path, const char* role) {
    if (!IsValidUtf8(path)) {
        Complain(std::string("the ") + role + " path is not valid UTF-8 text");
        return ExitUsage;
    }
    if (path.size() > LongestPathBytes) {
        Complain(EscapeControls(path) + ": the path is " + std::to_string(path.size()) + " bytes long; at most " +
                 std::to_string(LongestPathBytes) + " are possible");
        return ExitFailed;
    }
    return ExitDone;
}

}  // namespace text2wav
