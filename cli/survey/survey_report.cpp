/*
 * Turns one finished inspection into output for two readers: lines of text for a person and a JSON
 * document for a program. Both functions only read the inspection and walk it in the same
 * direction, from the sound's format and level through the exact decoder's answer to the
 * receiver's stretches and the frames inside them. The text leaves out what does not apply and may
 * end early, while the JSON goes on to the stretches and counts even when the receiver did not
 * run. Small helpers shared along the way fix the number of decimals, the plurals and the wording
 * of a refusal.
 */
#include "cli/survey/survey_report.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

using json = nlohmann::ordered_json;

// NaN and the infinities are caught before printf formatting, whose spelling of them can differ
// between platforms. A number too long for the buffer is cut, not written past its end.
std::string Fixed(double value, int decimals) {
    if (std::isnan(value)) return "unknown";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Quoted(const std::string& text) { return "\"" + EscapeControls(text) + "\""; }

// Only a count of exactly 1 takes the singular, so zero gives "0 frames".
std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Span(double start, double end) { return Fixed(start, 3) + " s to " + Fixed(end, 3) + " s"; }

// Fixed identifiers for the JSON, apart from the sentences of EndingWords, so that programs can
// compare them; renaming one changes the output format. The switch has no default, which lets a
// compiler warn when an enumerator is added without a name here.
const char* EndingName(StretchEnding ending) {
    switch (ending) {
        case StretchEnding::FramesOnly: return "frames";
        case StretchEnding::TooShort: return "too_short";
        case StretchEnding::NoStart: return "no_start";
        case StretchEnding::RateOutside: return "rate_outside";
        case StretchEnding::NoEnd: return "no_end";
        case StretchEnding::Rejected: return "rejected";
        case StretchEnding::Unread: return "unread";
    }
    return "unknown";
}

// The check that refused a frame, with its figure and limit.
std::string RefusalWords(const FrameFinding& f) {
    if (f.refusedBy == "empty") return "no text between the start and the end byte";
    if (f.refusedBy == "snr") return "SNR " + Fixed(f.refusalFigure, 1) + " dB, under " + Fixed(f.refusalLimit, 1) + " dB";
    if (f.refusedBy == "mean_margin") {
        return "mean decision margin " + Fixed(f.refusalFigure, 3) + ", under " + Fixed(f.refusalLimit, 3);
    }
    if (f.refusedBy == "confidence") {
        return "confidence " + Fixed(f.refusalFigure, 3) + ", not over " + Fixed(f.refusalLimit, 3);
    }
    if (f.refusedBy == "quiet_slots") {
        // Figure and limit are fractions here, so 0.42 against 0.25 reads "42 % of its slots had
        // the other tone quiet, over 25 %".
        return Fixed(100.0 * f.refusalFigure, 0) + " % of its slots had the other tone quiet, over " +
               Fixed(100.0 * f.refusalLimit, 0) + " %: tones alternating at another symbol rate";
    }
    // A check without wording of its own still appears, under its raw name.
    return f.refusedBy;
}

void FrameLine(std::string& out, const FrameFinding& f) {
    // The size counts bytes, not characters: a payload of one "é" in UTF-8 is given as 2 bytes.
    out += "  frame " + Span(f.start, f.end) + ": " + Quoted(f.payload) + " (" +
           Plural(f.payload.size(), "byte", "bytes") + "), confidence " + Fixed(f.confidence, 3) + ", SNR " +
           Fixed(f.snrDb, 1) + " dB, bit rate " + Fixed(f.rateRatio, 4) + " x 50 baud";
    // The refusal fields are read only for a frame that was not sure enough. A frame that was sure
    // but still not reported is put down to a duplicate from another channel.
    if (!f.sureEnough) {
        out += "; not reported: too unsure (" + RefusalWords(f) + ")";
    } else if (!f.reported) {
        out += "; not reported: the same frame was reported from another channel";
    }
    out += "\n";
}

void StretchLines(std::string& out, std::size_t number, const Stretch& s, uint32_t channels) {
    out += "stretch " + std::to_string(number);
    // People see channels counted from 1, and only when there is more than one; the JSON keeps the
    // index from 0.
    if (channels > 1) out += " (channel " + std::to_string(s.channel + 1) + ")";
    out += ": " + Span(s.start, s.end) + "\n";
    out += "  tones: 600 Hz " + Fixed(s.spaceDbfs, 1) + " dBFS, 1200 Hz " + Fixed(s.markDbfs, 1) +
           " dBFS; noise floor " + Fixed(s.noiseDbfs, 1) + " dBFS RMS (0-4 kHz); SNR " + Fixed(s.snrDb, 1) +
           " dB\n";
    // The rate ratio is shown only once the stretch was acquired; ReportJson follows the same rule
    // with null.
    if (s.acquired) out += "  bit rate: " + Fixed(s.rateRatio, 4) + " x 50 baud\n";
    for (const FrameFinding& f : s.frames) FrameLine(out, f);
    if (s.frames.empty()) {
        out += "  no frame: " + std::string(EndingWords(s.ending)) + "\n";
    } else if (s.ending != StretchEnding::FramesOnly && s.ending != StretchEnding::Rejected) {
        // With frames listed, the ending is added only if it says something new: FramesOnly has
        // nothing to add, and for Rejected the reason already stands on the frame's own line.
        out += "  then: " + std::string(EndingWords(s.ending)) + "\n";
    }
}

// A level as JSON: null for minus infinity (no sound at all).
json Level(double value) {
    if (!std::isfinite(value)) return json(nullptr);
    // Two decimals are kept: -23.4567 becomes -23.46.
    return json(std::round(value * 100.0) / 100.0);
}

std::string Hex(const std::string& bytes) {
    static const char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes) {
        // A plain char may be signed, and a byte such as 0xC3 would then be negative and index
        // outside Digits. As unsigned it gives b >> 4 = 12 and b & 15 = 3, hence "c3".
        const auto b = static_cast<unsigned char>(c);
        hex += Digits[b >> 4];
        hex += Digits[b & 15];
    }
    return hex;
}

}  // namespace

std::string ReportText(const Inspection& in) {
    const SoundFormat& f = in.format;
    std::string out;
    out += "file: " + EscapeControls(in.name) + "\n";
    // The frames counted here are those of the sound format, not the message frames that the
    // receiver lines count further down.
    out += "format: " + std::to_string(f.sampleRate) + " Hz, " + Plural(f.channels, "channel", "channels") + ", " +
           f.container + ", " + f.encoding + ", " + Fixed(in.seconds, 3) + " s (" +
           Plural(static_cast<std::size_t>(f.frames), "frame", "frames") + ")\n";
    out += "level: peak " + Fixed(in.level.peakDbfs, 1) + " dBFS, RMS " + Fixed(in.level.rmsDbfs, 1) + " dBFS";
    // The fraction becomes a percentage, 0.0015 giving "0.15 %", and the words are left out when
    // nothing was clipped.
    if (in.level.clippedFraction > 0.0) out += ", " + Fixed(100.0 * in.level.clippedFraction, 2) + " % of samples at full scale";
    out += "\n";
    // A non-empty `unread` says why reading stopped, and `seconds` is then the length that was
    // read.
    if (!in.unread.empty()) out += "read: only the first " + Fixed(in.seconds, 3) + " s: " + in.unread + "\n";
    if (in.exact.decoded) {
        out += "exact decoder: " + Quoted(in.exact.text);
        if (in.exact.weakSlots > 0) {
            out += " (" + std::to_string(in.exact.weakSlots) + " of the frame's " + std::to_string(in.exact.frameSlots) +
                   " bits were weak decisions; the text may be wrong)";
        }
        out += "\n";
    } else {
        out += "exact decoder: no text: " + in.exact.reason + "\n";
    }
    // A non-empty `unheard` means that the receiver did not run. The report ends here, since a
    // count of zero stretches would read like a result.
    if (!in.unheard.empty()) {
        out += "receiver: not run: " + in.unheard + "\n";
        return out;
    }
    if (in.stretchesHeard == 0) {
        out += "receiver: no stretch of signal heard\n";
        return out;
    }
    out += "receiver: " + Plural(in.stretchesHeard, "stretch", "stretches") + " of signal, " +
           Plural(in.framesFound, "frame", "frames") + " found, " + std::to_string(in.framesReported) +
           " of them reported\n";
    for (std::size_t i = 0; i < in.stretches.size(); ++i) StretchLines(out, i + 1, in.stretches[i], f.channels);
    // The inspection may list fewer stretches than were heard, so the counts above come from its
    // totals and not from the size of the list.
    if (in.stretches.size() < in.stretchesHeard) {
        out += "(the first " + std::to_string(in.stretches.size()) + " stretches are listed)\n";
    }
    return out;
}

std::string ReportJson(const Inspection& in) {
    // An ordered_json keeps keys in the order of insertion, so the order of the statements below
    // is the order in the document.
    json report;
    report["file"] = in.name;
    report["format"] = {{"sample_rate", in.format.sampleRate},
                        {"channels", in.format.channels},
                        {"container", in.format.container},
                        {"encoding", in.format.encoding},
                        {"frames", in.format.frames},
                        {"duration_seconds", in.seconds}};
    report["level"] = {{"peak_dbfs", Level(in.level.peakDbfs)},
                       {"rms_dbfs", Level(in.level.rmsDbfs)},
                       {"clipped_fraction", in.level.clippedFraction}};
    // The double braces hold one key and value pair, which makes an object; the branches then add
    // either the text with its slot counts or the reason.
    json exact = {{"decoded", in.exact.decoded}};
    if (in.exact.decoded) {
        exact["text"] = in.exact.text;
        exact["frame_slots"] = in.exact.frameSlots;
        exact["weak_slots"] = in.exact.weakSlots;
    } else {
        exact["reason"] = in.exact.reason;
    }
    report["exact_decoder"] = exact;
    if (!in.unread.empty()) report["read_error"] = in.unread;
    report["receiver_ran"] = in.unheard.empty();
    if (!in.unheard.empty()) report["receiver_not_run"] = in.unheard;
    // Made an array explicitly, so that an inspection without stretches gives [] and not null. The
    // frames below need the same.
    json stretches = json::array();
    for (const Stretch& s : in.stretches) {
        // Levels pass through Level for rounding and null, and the rate is null until the stretch
        // was acquired. The ending appears twice, as an identifier for programs and as words for
        // people.
        json stretch = {{"channel", s.channel},
                        {"start_seconds", s.start},
                        {"end_seconds", s.end},
                        {"heard_at_seconds", s.heardAt},
                        {"acquired", s.acquired},
                        {"rate_ratio", s.acquired ? json(s.rateRatio) : json(nullptr)},
                        {"space_tone_dbfs", Level(s.spaceDbfs)},
                        {"mark_tone_dbfs", Level(s.markDbfs)},
                        {"noise_floor_dbfs", Level(s.noiseDbfs)},
                        {"snr_db", Level(s.snrDb)},
                        {"slots", s.slotCount},
                        {"ending", EndingName(s.ending)},
                        {"ending_words", EndingWords(s.ending)}};
        json frames = json::array();
        for (const FrameFinding& f : s.frames) {
            // The three refusal keys are present in every frame and are null when it was sure
            // enough, so a reader need not test for missing keys. For a payload "é", `bytes_hex`
            // is "c3a9" and `length` is 2.
            frames.push_back({{"start_seconds", f.start},
                              {"end_seconds", f.end},
                              {"text", f.payload},
                              {"bytes_hex", Hex(f.payload)},
                              {"length", f.payload.size()},
                              {"reported", f.reported},
                              {"too_unsure", !f.sureEnough},
                              {"refused_by", f.sureEnough ? json(nullptr) : json(f.refusedBy)},
                              {"refusal_figure", f.sureEnough ? json(nullptr) : json(f.refusalFigure)},
                              {"refusal_limit", f.sureEnough ? json(nullptr) : json(f.refusalLimit)},
                              {"confidence", f.confidence},
                              {"snr_db", f.snrDb},
                              {"tone_level_dbfs", f.toneLevelDbfs},
                              {"rate_ratio", f.rateRatio},
                              {"mean_margin", f.meanMargin},
                              {"min_margin", f.minMargin}});
        }
        stretch["frames"] = frames;
        stretches.push_back(stretch);
    }
    report["stretches"] = stretches;
    report["stretches_heard"] = in.stretchesHeard;
    report["frames_found"] = in.framesFound;
    report["frames_reported"] = in.framesReported;
    // Bytes that are not UTF-8 (a damaged text) become U+FFFD; bytes_hex
    // keeps them.
    return TerminalSafeJson(report.dump(2, ' ', false, json::error_handler_t::replace)) + "\n";
}

}  // namespace text2wav
