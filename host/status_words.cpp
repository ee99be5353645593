/*
 * Turns numeric statuses and summaries into lines a person can read. Fixed phrases come from
 * constant tables searched by code, while phrases that carry measurements are built as strings at
 * each call. A decode report whose outcome says that reading failed is passed on to the reader's
 * table, so the two levels of codes meet there. Nothing is kept between calls, and a code without
 * an entry gets a general phrase.
 */
#include "host/status_words.h"

#include <cstdio>

#include "host/library_text.h"
#include "interface/exports.h"
#include "modem/signal_format.h"
#include "wav/wav_reader.h"

namespace quorvel {
namespace host {
namespace {

// The code is a plain int32_t, so one row type serves both the Text2Sound statuses and the WAV
// reader's results.
struct Words {
    int32_t code;
    const char* words;
};

// Rows are matched by code, not by position, so their order is free; a status without a row falls
// to the general phrase in Find.
const Words EncodeWords[] = {
    {Text2SoundOk, "written"},
    {Text2SoundCannotOpen, "cannot create the file (does its folder exist, and may it be written?)"},
    {Text2SoundNoMemoryFrame, "out of memory for the frame"},
    {Text2SoundNoMemoryBits, "out of memory for the bits"},
    {Text2SoundNoMemorySamples, "out of memory for the samples"},
    {Text2SoundWriteFailed, "writing the file failed (is the disk full?)"},
};

const Words ReadWords[] = {
    {quorvel::WavReadOk, "read"},
    {quorvel::WavReadCannotOpen, "cannot open the file"},
    {quorvel::WavReadTooShort, "not a RIFF/WAVE file (shorter than its 12-byte header)"},
    {quorvel::WavReadNotRiffWave, "not a RIFF/WAVE file"},
    {quorvel::WavReadNoMemoryFormat, "out of memory for the format chunk"},
    {quorvel::WavReadShortFormat, "the file is cut short inside its format chunk"},
    {quorvel::WavReadDataBeforeFormat, "not a usable WAV file: its data chunk comes before its format chunk"},
    {quorvel::WavReadNot16Bit, "unsupported format: the decoder takes 16 bits per sample only"},
    {quorvel::WavReadNotMono, "unsupported format: the decoder takes one channel (mono) only"},
    {quorvel::WavReadNoMemoryData, "out of memory for the data chunk"},
    {quorvel::WavReadShortData, "the file is cut short inside its data chunk"},
    {quorvel::WavReadNoMemorySamples, "out of memory for the samples"},
    {quorvel::WavReadSeekFailed, "cannot skip a chunk: the file cannot be sought (a pipe?)"},
    {quorvel::WavReadNoData, "the file has no data chunk"},
    {quorvel::WavReadMalformedFormat, "not a usable WAV file: its format chunk is shorter than 16 bytes"},
};

// N is deduced from the array, so a table can grow without a separate count to keep in step. The
// result is never null and points to a string literal, so callers may keep it and must not release
// it.
template <std::size_t N>
const char* Find(const Words (&table)[N], int32_t code) {
    for (const Words& entry : table) {
        if (entry.code == code) return entry.words;
    }
    return "failed for an unknown reason";
}

}  // namespace

const char* EncodeStatusWords(int32_t status) { return Find(EncodeWords, status); }

const char* ReadResultWords(int32_t result) { return Find(ReadWords, result); }

std::string DecodeReportWords(const quorvel::DecodeReport& report) {
    // Eight bits of 160 samples each (20 ms at 8000 Hz) make 1280, the same limit below which the
    // decoding pipeline reports DecodeTooShort.
    constexpr uint32_t SamplesPerByte = 8 * quorvel::SamplesPerBit;
    switch (report.outcome) {
        case quorvel::DecodeReadFailed:
            return ReadResultWords(report.readResult);
        case quorvel::DecodeWrongRate:
            return "the sample rate is " + std::to_string(report.sampleRate) + " Hz; the decoder needs " +
                   std::to_string(quorvel::SampleRate) + " Hz";
        case quorvel::DecodeTooShort:
            return "too short: " + std::to_string(report.sampleCount) + " samples, and a message needs at least " +
                   std::to_string(SamplesPerByte) + " for one byte";
        case quorvel::DecodeNoFrame:
            return "no message found (the signal must start at the first sample)";
        case quorvel::DecodeTextTooLong:
            return "the message is longer than the " + std::to_string(LongestTextUnits) +
                   " characters a text may have";
        case quorvel::DecodeNoMemory:
            return "out of memory";
        // DecodeOk has no case of its own and would land here, so this is for reports that gave no
        // text.
        default:
            return "failed for an unknown reason";
    }
}

std::string ReceiverWords(int32_t status) { return std::string("the receiver failed: ") + QuorvelReceiverStatusText(status); }

std::string WhatWasHeard(const QuorvelReceiverSummary& s, uint32_t sampleRate) {
    char seconds[32];
    // The cast makes the division floating-point: 20000 frames at 8000 Hz give 2.5, where integers
    // would give 2.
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
    // The first reason follows a colon and later ones a comma. Three stretches in 4.0 s, two
    // without a start byte and one too short, end in "3 stretches of tones in 4.0 s: 2 without a
    // start byte, 1 too short for a frame". With all counts zero the line ends after the seconds.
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
