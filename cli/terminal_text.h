// Text that is safe to show on a terminal: control characters in a visible,
// escaped form, so that a decoded message or a file name can neither move the
// cursor, set the window title, write the clipboard, reverse the text's
// direction, nor break a one-line message.
#ifndef QUORVEL_CLI_TERMINAL_TEXT_H
#define QUORVEL_CLI_TERMINAL_TEXT_H

#include <string>

namespace text2wav {

// `text` (UTF-8) with every C0 control but tab, and DEL, as \xHH; every C1
// control (U+0080 ... U+009F) and every Unicode bidirectional control
// (U+061C, U+200E, U+200F, U+202A ... U+202E, U+2066 ... U+2069) as \uHHHH;
// and every byte that is not part of valid UTF-8 as \xHH, the hex digits in
// capitals. Everything else, backslashes included, is unchanged.
std::string EscapeControls(const std::string& text);

}  // namespace text2wav

#endif
