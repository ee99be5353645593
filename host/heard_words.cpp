/*
 * Builds one line from the summary's counts: the sound's length and, when signals were heard, how
 * many failed for each reason.
 */
#include "host/heard_words.h"

#include <cstdio>

namespace quorvel {
namespace host {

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
    // Changes to a comma only after a reason is written, so zero counts leave no stray separators:
    // counts 0, 2, 1, 0 give ": 2 without an end byte, 1 too short for a frame".
    const char* joint = ": ";
    for (const auto& reason : reasons) {
        if (reason.count == 0) continue;
        words += joint + std::to_string(reason.count) + " " + reason.what;
        joint = ", ";
    }
    return words;
}

}  // namespace host
}  // namespace quorvel
