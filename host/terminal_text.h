// Text that is safe to show on a terminal, and one line however it reads:
// the characters that would act on a terminal or break a line shown in a
// visible form, so that a decoded message or a file name can neither move
// the cursor, set the window title, write the clipboard, reverse the text's
// direction, nor become several lines.
#ifndef QUORVEL_HOST_TERMINAL_TEXT_H
#define QUORVEL_HOST_TERMINAL_TEXT_H

#include <string>

namespace quorvel {
namespace host {

// Every C0 control but tab, and DEL; every C1 control (U+0080 ... U+009F,
// NEL and CSI among them); every Unicode bidirectional control (U+061C,
// U+200E, U+200F, U+202A ... U+202E, U+2066 ... U+2069); and the line and
// paragraph separators U+2028 and U+2029.
bool IsTerminalControl(char32_t code);

enum class ControlForm {
    Escaped,   // C0 controls and DEL as \xHH, the others as \uHHHH, bytes not part of valid UTF-8 as \xHH
    Replaced,  // each of them, and each byte not part of valid UTF-8, as U+FFFD
};

// `text` (UTF-8, or not quite) with every terminal control and every byte
// that is not part of valid UTF-8 in `form`, hex digits in capitals.
// Everything else, backslashes included, is unchanged.
std::string TerminalSafe(const std::string& text, ControlForm form);

// TerminalSafe(text, ControlForm::Escaped): how file names and decode's
// text on a terminal are shown.
std::string EscapeControls(const std::string& text);

// JSON text (UTF-8) with DEL and every terminal control beyond ASCII (C1,
// NEL, the bidirectional controls, U+2028, U+2029) written as its escape
// \uHHHH, as JSON writers already write the C0 controls: the same JSON,
// safe on a terminal, and one line for a reader that splits lines on NEL or
// U+2028.
std::string TerminalSafeJson(const std::string& json);

}  // namespace host
}  // namespace quorvel

#endif
