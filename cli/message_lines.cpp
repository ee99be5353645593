#include "cli/message_lines.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/payload_text.h"

namespace text2wav {

std::string MessageJsonLine(const QuorvelReceivedMessage& m, uint32_t sampleRate) {
    nlohmann::ordered_json line;
    line["text"] = PayloadText(m.bytes, m.length, true);
    line["start_seconds"] = static_cast<double>(m.startFrame) / sampleRate;
    line["end_seconds"] = static_cast<double>(m.endFrame) / sampleRate;
    line["confidence"] = m.confidence;
    line["snr_db"] = m.snrDb;
    line["rate_ratio"] = m.rateRatio;
    line["channel"] = m.channel;
    line["tone_level_dbfs"] = m.toneLevelDbfs;
    line["mean_margin"] = m.meanMargin;
    line["min_margin"] = m.minMargin;
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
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
    const char* joint = ": ";
    for (const auto& reason : reasons) {
        if (reason.count == 0) continue;
        words += joint + std::to_string(reason.count) + " " + reason.what;
        joint = ", ";
    }
    return words;
}

}  // namespace text2wav
