/*
 * Collects a message's fields in one JSON object, which keeps them in the order they are set here,
 * and writes it as a single line.
 */
#include "host/message_lines.h"

#include <nlohmann/json.hpp>

#include "host/payload_text.h"
#include "host/terminal_text.h"

namespace quorvel {
namespace host {

std::string MessageJsonLine(const QuorvelReceivedMessage& m, uint32_t sampleRate, const std::string& file) {
    nlohmann::ordered_json line;
    if (!file.empty()) line["file"] = file;
    // Controls can stay, because the JSON form escapes them.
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
    // An indent of -1 keeps the object on one line. The replace handler matters for `file`: a name
    // that is not UTF-8 would otherwise make dump throw.
    return TerminalSafeJson(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace host
}  // namespace quorvel
