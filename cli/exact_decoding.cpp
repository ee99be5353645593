#include "cli/exact_decoding.h"

#include "cli/arguments.h"
#include "cli/receiver_hint.h"
#include "host/exact_decoding.h"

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
    const ExactText decoded = DecodeWavFile(path, true);
    if (!decoded.decoded) {
        exact.reason = decoded.why.words;
        // A recording that is not exactly what encode writes (another rate,
        // an offset, stereo, another format) may still carry a message that
        // the receiver finds: the words point the way. Only a regular file
        // is read again.
        if (hint && decoded.why.kind != FailureKind::NoMemory && ReceiverFindsMessage(path)) {
            exact.reason += " (text2wav receive finds a message in it)";
        }
        return exact;
    }
    exact.decoded = true;
    exact.text = decoded.text;
    exact.frameSlots = decoded.frameSlots;
    exact.weakSlots = decoded.weakSlots;
    return exact;
}

}  // namespace text2wav
