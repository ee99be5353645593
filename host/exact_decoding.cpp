/*
 * Runs the decoding pipeline on a file, on bytes in memory or on a source, and turns its outcome
 * into an ExactText. The three entry points all end in Answer, which converts and releases the
 * wide text on success and asks KindOf for the kind of failure otherwise.
 */
#include "host/exact_decoding.h"

#include <cerrno>

#include "host/library_text.h"
#include "host/status_words.h"
#include "interface/decode_wav_text.h"
#include "platform/heap.h"
#include "wav/wav_reader.h"

namespace quorvel {
namespace host {
namespace {

// The outcome settles every case but DecodeReadFailed, which leaves the first switch so that the
// reader's own result decides. Values that neither switch names count as NotSound.
FailureKind KindOf(const DecodeReport& report) {
    switch (report.outcome) {
        case DecodeNoMemory: return FailureKind::NoMemory;
        case DecodeWrongRate: return FailureKind::Unsupported;
        case DecodeReadFailed: break;
        default: return FailureKind::NotSound;
    }
    switch (report.readResult) {
        case WavReadCannotOpen:
        case WavReadSeekFailed: return FailureKind::System;
        case WavReadNoMemoryData: return FailureKind::NoMemory;
        case WavReadNot16Bit:
        case WavReadNotMono: return FailureKind::Unsupported;
        default: return FailureKind::NotSound;
    }
}

// What the pipeline gave, as the hosts take it; `error` is errno after it.
ExactText Answer(int32_t outcome, Text2WavChar* wide, const DecodeReport& report, int error) {
    ExactText exact{false, "", Failure{}, 0, 0};
    if (outcome != DecodeOk) {
        const FailureKind kind = KindOf(report);
        // Only a System failure carries errno; for other kinds the value would say nothing about
        // the cause.
        exact.why = Failed(kind, DecodeReportWords(report), kind == FailureKind::System ? error : 0);
        return exact;
    }
    exact.decoded = true;
    exact.text = ToUtf8(wide);
    // Must follow the conversion above, which still reads the block.
    ReleaseBlock(wide);
    exact.frameSlots = report.frameSlots;
    exact.weakSlots = report.weakSlots;
    return exact;
}

}  // namespace

ExactText DecodeWavFile(const std::string& path, bool countWeak) {
    Text2WavChar* wide = nullptr;
    uint32_t units = 0;
    DecodeReport report;
    // Cleared first, so that a value left by earlier work is not reported as this call's error.
    errno = 0;
    const int32_t outcome = DecodeWavText(path.c_str(), countWeak, wide, units, report);
    // errno is read here, before Answer's body makes calls that could change it.
    return Answer(outcome, wide, report, errno);
}

ExactText DecodeWavMemory(const uint8_t* bytes, std::size_t count, bool countWeak) {
    Text2WavChar* wide = nullptr;
    uint32_t units = 0;
    DecodeReport report;
    const int32_t outcome = DecodeWavBytes(bytes, count, countWeak, wide, units, report);
    // No file is opened for bytes in memory, so the error is passed as 0, not known.
    return Answer(outcome, wide, report, 0);
}

ExactText DecodeWavStream(const ByteSource& source, bool countWeak) {
    Text2WavChar* wide = nullptr;
    uint32_t units = 0;
    DecodeReport report;
    errno = 0;
    const int32_t outcome = DecodeWavSource(source, countWeak, wide, units, report);
    return Answer(outcome, wide, report, errno);
}

}  // namespace host
}  // namespace quorvel
