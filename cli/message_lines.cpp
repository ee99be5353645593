/*
 * Turns received payloads and a receiver's counts into words for output, printing nothing itself.
 * MessageJsonLine takes its text from MessageText with the controls kept, because the JSON writer
 * and TerminalSafeJson treat them afterwards. Both functions that give times divide frame counts
 * by sampleRate, so it must be the rate those frames were counted at, and not zero.
 */
#include "cli/message_lines.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/terminal_text.h"
#include "platform/utf8_sequence.h"

namespace text2wav {

std::string MessageText(const uint8_t* bytes, uint32_t length, bool keepControls) {
    const std::string text(reinterpret_cast<const char*>(bytes), length);
    if (!keepControls) return TerminalSafe(text, ControlForm::Replaced);
    // Only what is not UTF-8 is replaced.
    static const char Replacement[] = "\xEF\xBF\xBD";
    std::string out;
    // A bad byte costs one step only, so decoding resumes at the very next byte: 41 FF 42 gives
    // "A", U+FFFD, "B".
    for (uint32_t i = 0; i < length;) {
        char32_t code;
        const std::size_t n = quorvel::Utf8SequenceAt(bytes + i, length - i, code);
        if (n == 0) {
            out += Replacement;
            i = i + 1;
        } else {
            out.append(text, i, n);
            i = i + static_cast<uint32_t>(n);
        }
    }
    return out;
}

std::string MessageJsonLine(const QuorvelReceivedMessage& m, uint32_t sampleRate) {
    nlohmann::ordered_json line;
    line["text"] = MessageText(m.bytes, m.length, true);
    line["start_seconds"] = static_cast<double>(m.startFrame) / sampleRate;
    line["end_seconds"] = static_cast<double>(m.endFrame) / sampleRate;
    line["confidence"] = m.confidence;
    line["snr_db"] = m.snrDb;
    line["rate_ratio"] = m.rateRatio;
    line["channel"] = m.channel;
    line["tone_level_dbfs"] = m.toneLevelDbfs;
    line["mean_margin"] = m.meanMargin;
    line["min_margin"] = m.minMargin;
    // The indent of -1 keeps the object on one line, and the replace handler keeps dump from
    // throwing on invalid UTF-8.
    return TerminalSafeJson(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// One line on standard error about what was heard, when no message was.
std::string WhatWasHeard(const QuorvelReceiverSummary& s, uint32_t sampleRate) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(s.framesPushed) / sampleRate);
    if (s.signalsHeard == 0) return std::string("no signal in ") + seconds + " s of sound";
    std::string words = "a signal but no frame: " + std::to_string(s.signalsHeard) +
                        (s.signalsHeard == 1 ? " stretch" : " stretches") + " of tones in " + seconds + " s";
    const struct {
        uint32_t count;
        const char* what;
    } reasons[] = {{s.signalsWithoutStart, "without a start byte"},
                   {s.signalsWithoutEnd, "without an end byte"},
                   {s.signalsTooShort, "too short for a frame"},
                   {s.signalsRejected, "too unsure to report"}};
    // The first count shown follows a colon, later ones a comma: 2, 0, 1, 0 gives ": 2 without a
    // start byte, 1 too short for a frame". With all four zero, nothing follows the seconds.
    const char* joint = ": ";
    for (const auto& reason : reasons) {
        if (reason.count == 0) continue;
        words += joint + std::to_string(reason.count) + " " + reason.what;
        joint = ", ";
    }
    return words;
}

}  // namespace text2wav
