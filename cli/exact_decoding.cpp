#include "cli/exact_decoding.h"

#include "cli/arguments.h"
#include "host/status_words.h"
#include "cli/receiver_hint.h"
#include "interface/decode_wav_text.h"
#include "platform/heap.h"

namespace text2wav {

using namespace quorvel::host;

ExactDecoding DecodeExactly(const std::string& path, bool hint) {
    ExactDecoding exact{false, "", "", 0, 0};
    // The paths that decode refuses before it reads anything.
    if (!IsValidUtf8(path)) {
        exact.reason = "the input path is not valid UTF-8 text";
        return exact;
    }
    if (path.size() > LongestPathBytes) {
        exact.reason = "the path is " + std::to_string(path.size()) + " bytes long; at most " +
                       std::to_string(LongestPathBytes) + " are possible";
        return exact;
    }
    Text2WavChar* wide;
    uint32_t units;
    quorvel::DecodeReport report;
    if (quorvel::DecodeWavText(path.c_str(), true, wide, units, report) != quorvel::DecodeOk) {
        exact.reason = DecodeReportWords(report);
        // A recording that is not exactly what encode writes (another rate,
        // an offset, stereo, another format) may still carry a message that
        // the receiver finds: the words point the way. Only a regular file
        // is read again.
        if (hint && report.outcome != quorvel::DecodeNoMemory && ReceiverFindsMessage(path)) {
            exact.reason += " (text2wav receive finds a message in it)";
        }
        return exact;
    }
    exact.decoded = true;
    exact.text = ToUtf8(wide);
    quorvel::ReleaseBlock(wide);
    exact.frameSlots = report.frameSlots;
    exact.weakSlots = report.weakSlots;
    return exact;
}

}  // namespace text2wav
