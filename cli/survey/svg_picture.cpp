/*
 * Draws an inspection as one SVG document, built by appending elements to a single string.
 * PlanDetail first chooses which stretch and how many bit slots to show in detail, and that choice
 * fixes the channel drawn and the height of the picture. Then come the header, an overview of the
 * whole recording, one row of slots per group of bytes, and the legend. Elements added later cover
 * earlier ones, so the order of drawing matters: backgrounds first, then levels, then marks and
 * text. Positions are in pixels with y growing downwards, and levels are held inside the plot
 * before they become positions.
 */
#include "cli/survey/svg_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

// Layout, in pixels.
constexpr double Left = 70.0;
constexpr double Right = 20.0;
// The overview and the detail rows share this width and the same left edge.
constexpr double PlotWidth = PictureWidth - Left - Right;
constexpr int HeaderHeight = 64;
// Measured from the top of the picture, not from the header's end; the overview's title stands 12
// pixels above it.
constexpr double OverviewTop = 96.0;
// The plot ends at 96 + 170 = 266, its time axis lies at 272 and the axis title at 304, just
// before the detail begins at 64 + 250 = 314. Making the plot taller needs a larger OverviewBlock
// too.
constexpr double OverviewHeight = 170.0;
constexpr int OverviewBlock = 250;  // from the header to the detail strip
constexpr int DetailTitleHeight = 30;
// Must hold all that DrawDetailRow stacks up: 8 pixels of gap, 120 of plot, the bit, hex and text
// lines down to 182, the time axis at 194 and its title at 226.
constexpr int RowHeight = 250;
constexpr double RowPlotHeight = 120.0;
constexpr int NoDetailHeight = 40;
constexpr int LegendHeight = 56;

// Full scale is the top edge of each plot; Clamp draws anything louder at that edge.
constexpr double TopDb = 0.0;

// The plots and the legend take their colours from these same constants, so a change here reaches
// both.
const char* const SpaceColour = "#1f5fbf";
const char* const MarkColour = "#d2461e";
const char* const NoiseColour = "#6b6b6b";
const char* const StretchColour = "#fff2b3";
const char* const FrameColour = "#2e8b3e";
const char* const RejectedColour = "#c08000";
const char* const AbsentColour = "#bdbdbd";

// One decimal by default, which places shapes to a tenth of a pixel and keeps the document short.
std::string Number(double value, int decimals = 1) {
    if (value == 0.0) value = 0.0;  // never "-0"
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A level in dB held inside the plot's range.
double Clamp(double db, double bottom) {
    // NaN fails every comparison, so it is tested by name; like minus infinity it goes to the
    // bottom. With a bottom of -80, -95 becomes -80 and +3 becomes 0.
    if (std::isnan(db) || db < bottom) return bottom;
    return db > TopDb ? TopDb : db;
}

// A step for about `ticks` ticks over `span`: 1, 2 or 5 times a power of ten.
double NiceStep(double span, double ticks) {
    // Written as a negation so that NaN is caught along with zero and negative spans, before the
    // logarithm.
    if (!(span > 0.0)) return 1.0;
    // A span of 7.3 s with 12 ticks gives raw 0.608 and power 0.1. The candidates 0.1, 0.2 and 0.5
    // are all too small, so the step is 10 x 0.1 = 1 s. Rounding up means that the ticks do not
    // crowd closer than asked.
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10.0 * power;
}

// The fewest decimals that show the step: 0.05 has -log10 of 1.30 and needs 2, while 0.5 needs 1.
// The small subtraction keeps a step of 0.1 at 1 decimal if its logarithm comes out a hair over 1.
int Decimals(double step) { return step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9)); }

// Collects the document and writes the three kinds of element used most. `extra` and `style` are
// pasted directly behind a closing quote, so they must begin with a space and hold complete
// attributes.
struct Svg {
    std::string out;
    void Line(double x1, double y1, double x2, double y2, const char* colour, double width = 1.0,
              const char* extra = "") {
        out += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" +
               Number(y2) + "\" stroke=\"" + colour + "\" stroke-width=\"" + Number(width) + "\"" + extra + "/>\n";
    }
    void Rect(double x, double y, double w, double h, const char* fill, const char* extra = "") {
        // SVG does not allow a negative width or height, so both are raised to zero.
        out += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(std::max(w, 0.0)) +
               "\" height=\"" + Number(std::max(h, 0.0)) + "\" fill=\"" + fill + "\"" + extra + "/>\n";
    }
    // `text` already fit for XML.
    void Text(double x, double y, const std::string& text, const char* style = "", const char* anchor = "start") {
        out += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\"" + style + ">" +
               text + "</text>\n";
    }
};

// Cuts UTF-8 `text` to at most `characters` characters, with an ellipsis.
std::string Shortened(const std::string& text, std::size_t characters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only the others are counted.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // The cut falls just before the first byte of the next character and never splits a
        // sequence. "abcd" cut to 3 gives "abc" and the ellipsis, which comes on top of the limit.
        if (count == characters) return text.substr(0, i) + "\u2026";
        ++count;
    }
    return text;
}

// Counts the way Shortened does, so the ellipsis in a legend text is one character although it has
// three bytes.
std::size_t Characters(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// Maps time to a horizontal position, linearly and without clamping. The two times must differ, as
// their difference is the divisor.
struct Axis {
    double t0, t1;  // seconds at the left and right of the plot
    double X(double t) const { return Left + (t - t0) / (t1 - t0) * PlotWidth; }
};

// `y` is the height of the axis line and `plotTop` the upper end of the grid lines; `ticks` is a
// wish that NiceStep rounds to a readable step.
void TimeAxis(Svg& svg, const Axis& axis, double y, double plotTop, double ticks) {
    svg.Line(Left, y, Left + PlotWidth, y, "#000");
    const double step = NiceStep(axis.t1 - axis.t0, ticks);
    const int decimals = Decimals(step);
    // Counts in whole steps and multiplies, so rounding errors do not add up from tick to tick.
    // From 1.23 s with a step of 0.05 the first k is 25, at 1.25 s. The tolerances keep a tick
    // that lies exactly on either end.
    for (double k = std::ceil(axis.t0 / step - 1e-9); k * step <= axis.t1 + 1e-9; k += 1.0) {
        // Starting at zero, ceil yields minus zero; adding 0.0 makes it plain zero.
        const double t = k * step + 0.0, x = axis.X(t);
        svg.Line(x, y, x, y + 5, "#000");
        svg.Line(x, plotTop, x, y, "#e4e4e4", 1.0);
        svg.Text(x, y + 17, Number(t, decimals), " font-size=\"11\"", "middle");
    }
    svg.Text(Left + PlotWidth, y + 32, "time (s)", " font-size=\"12\"", "end");
}

// Ticks go down from the top in steps of 20 dB, so `bottomDb` should be a multiple of 20 below
// TopDb, as BottomDb and SlotBottomDb return.
void LevelAxis(Svg& svg, double top, double height, double bottomDb) {
    svg.Line(Left, top, Left, top + height, "#000");
    for (double db = TopDb; db >= bottomDb - 1e-9; db -= 20.0) {
        // With a bottom of -80 dB and a height of 120, the -20 dB line lies 20 / 80 x 120 = 30
        // pixels below the top.
        const double y = top + (TopDb - db) / (TopDb - bottomDb) * height;
        svg.Line(Left - 5, y, Left, y, "#000");
        svg.Line(Left, y, Left + PlotWidth, y, "#e4e4e4");
        svg.Text(Left - 8, y + 4, Number(db, 0), " font-size=\"11\"", "end");
    }
    // The same value serves as the position and as the centre of rotation, so the label turns on
    // the spot.
    const std::string mid = Number(top + height / 2.0);
    svg.out += "<text x=\"18\" y=\"" + mid + "\" font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
               mid + ")\">level (dBFS)</text>\n";
}

double BottomDb(const Inspection& in, uint32_t channel) {
    const double lowest = channel < in.overviews.size() ? in.overviews[channel].lowestNoiseDb : 0.0;
    // Leaves at least 10 dB under the lowest noise and rounds down to a multiple of 20: -75 gives
    // -85 and then -100.
    const double bottom = std::floor((lowest - 10.0) / 20.0) * 20.0;
    // Holds the scale between -140 and -60 dB, so silence cannot stretch it without end and loud
    // noise still leaves a useful range. A channel without an overview ends at -60.
    return std::max(-140.0, std::min(-60.0, bottom));
}

// The stretch whose slots the detail strip shows: the first with a frame,
// else the first with slots (the inspection keeps slots for that one only).
const Stretch* DetailStretch(const Inspection& in) {
    for (const Stretch& s : in.stretches) {
        // A frame alone is not enough, because the drawing needs the slots themselves.
        if (!s.frames.empty() && !s.slots.empty()) return &s;
    }
    for (const Stretch& s : in.stretches) {
        if (!s.slots.empty()) return &s;
    }
    return nullptr;
}

// The bottom of the detail's level scale: under the tracker's noise floor.
double SlotBottomDb(const Stretch& s) {
    double lowest = 0.0;
    for (const SlotMeasure& m : s.slots) {
        // Noise values that are not finite are passed over, as a single minus infinity would pull
        // the scale down to -140. If none are left, the result is -60.
        if (std::isfinite(m.noiseDb)) lowest = std::min(lowest, static_cast<double>(m.noiseDb));
    }
    const double bottom = std::floor((lowest - 10.0) / 20.0) * 20.0;
    return std::max(-140.0, std::min(-60.0, bottom));
}

// The plan that the drawing functions share. `rows` is zero exactly when `slots` is zero, and
// `stretch` may then be null, so callers test one of them before using the slots.
struct Detail {
    // Points into the inspection's own list and is valid only as long as that list is.
    const Stretch* stretch = nullptr;
    std::size_t firstSlot = 0;  // in the stretch's slots: the start byte's first
    std::size_t slots = 0;      // shown
    std::size_t frameBytes = 0; // the whole frame's bytes, 0 without a frame
    unsigned rows = 0;
};

Detail PlanDetail(const Inspection& in) {
    Detail d;
    d.stretch = DetailStretch(in);
    if (d.stretch == nullptr) return d;
    const Stretch& s = *d.stretch;
    std::size_t wanted;
    if (!s.frames.empty()) {
        // Only the stretch's first frame is shown in detail; the overview marks the others too.
        const FrameFinding& f = s.frames.front();
        d.firstSlot = f.firstSlot;
        // The start and the end byte are added to the payload: "HELLO" makes 5 + 2 = 7 bytes, or
        // 56 slots.
        d.frameBytes = f.payload.size() + 2;
        wanted = d.frameBytes * 8;
    } else {
        wanted = s.slots.size();
    }
    const std::size_t limit = static_cast<std::size_t>(DetailRowsAtMost) * DetailBytesPerRow * 8;
    // Taking the smaller value first keeps the unsigned subtraction from wrapping when the first
    // slot lies past the end; nothing is then available.
    const std::size_t available = s.slots.size() - std::min(s.slots.size(), d.firstSlot);
    d.slots = std::min({wanted, limit, available});
    // Drops an incomplete last byte, so 61 slots become 56. Fewer than 8 slots are kept as they
    // are, so that a very short stretch still gets its row.
    d.slots -= d.slots % 8 == 0 || d.slots < 8 ? 0 : d.slots % 8;
    const std::size_t perRow = DetailBytesPerRow * 8;
    // Rounds up to whole rows: at 128 slots a row, 56 slots need 1 row and 136 need 2.
    d.rows = static_cast<unsigned>((d.slots + perRow - 1) / perRow);
    return d;
}

// What a byte looks like in the characters row, fit for XML.
std::string ByteCharacter(const std::vector<uint8_t>& bytes, std::size_t i, bool& dim) {
    static const char* const Controls[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                             "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                             "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                             "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    const uint8_t b = bytes[i];
    // Set before any return, because the caller passes a variable without a value. Dim marks names
    // and placeholders, as against characters that were really in the text.
    dim = false;
    if (b < 0x20) {
        dim = true;
        return Controls[b];
    }
    if (b == 0x20) {
        dim = true;
        return "SP";
    }
    if (b == 0x7F) {
        dim = true;
        return "DEL";
    }
    // Printable ASCII includes < and &, which must not reach the document raw.
    if (b < 0x80) return XmlText(std::string(1, static_cast<char>(b)));
    if ((b & 0xC0) == 0x80) {
        dim = true;
        return "\u00b7";  // a continuation byte: its character stands at its lead byte
    }
    // Only bytes from 0xC0 up arrive here, and their high bits tell the length of the sequence.
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (i + length <= bytes.size()) {
        const std::string sequence(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + length));
        // If escaping changes the sequence, it cannot be shown as it stands and a dim question
        // mark takes its place. So does a sequence that runs past the last byte.
        const std::string shown = EscapeControls(sequence);
        if (shown == sequence) return XmlText(sequence);
    }
    dim = true;
    return "?";
}

// Draws one row of slots: bars and noise floor above, then the bits, hex and characters on a
// common time axis. `bytes` covers the whole detail and not just this row, and `row` must be below
// the planned number, since the first slot is read without a test.
void DrawDetailRow(Svg& svg, const Inspection& in, const Detail& d, unsigned row, double top, double bottomDb,
                   const std::vector<uint8_t>& bytes) {
    const Stretch& s = *d.stretch;
    const std::size_t perRow = DetailBytesPerRow * 8;
    const std::size_t from = d.firstSlot + row * perRow;
    // The last row may be shorter than the others; its axis still has full length, taken from the
    // width of the row's first slot.
    const std::size_t to = std::min(d.firstSlot + d.slots, from + perRow);
    const double slotSeconds = s.slots[from].end - s.slots[from].start;
    // Every row spans 16 bytes' time, so rows line up.
    Axis axis{s.slots[from].start, s.slots[from].start + slotSeconds * static_cast<double>(perRow)};
    const double plotTop = top + 8.0;
    // Turns a level into a height on the page: with a bottom of -80 dB, -30 dB lies 30 / 80 x 120
    // = 45 pixels below the plot's top.
    const auto Y = [&](double db) { return plotTop + (TopDb - Clamp(db, bottomDb)) / (TopDb - bottomDb) * RowPlotHeight; };
    LevelAxis(svg, plotTop, RowPlotHeight, bottomDb);

    const double slotWidth = PlotWidth / static_cast<double>(perRow);
    // Two bars of 36 % start at 10 % of the slot and end at 82 %, which leaves a gap before the
    // next slot.
    const double bar = std::max(1.0, slotWidth * 0.36);
    std::string noise;
    for (std::size_t i = from; i < to; ++i) {
        const SlotMeasure& m = s.slots[i];
        const double x = axis.X(m.start);
        const double w = axis.X(m.end) - x;
        // The bar hangs from its level down to the plot's bottom. Y clamps both ends, so the
        // height cannot be negative.
        svg.Rect(x + w * 0.1, Y(m.spaceDb), bar, Y(bottomDb) - Y(m.spaceDb), m.present ? SpaceColour : AbsentColour);
        svg.Rect(x + w * 0.1 + bar, Y(m.markDb), bar, Y(bottomDb) - Y(m.markDb), m.present ? MarkColour : AbsentColour);
        // Two points per slot at the same height make the floor a line of steps, one flat piece
        // for each slot.
        noise += (noise.empty() ? "M" : " L") + Number(x) + " " + Number(Y(m.noiseDb)) + " L" + Number(x + w) + " " +
                 Number(Y(m.noiseDb));
    }
    svg.out += "<path d=\"" + noise + "\" fill=\"none\" stroke=\"" + NoiseColour + "\" stroke-width=\"1.5\"/>\n";

    // The bits, then the bytes in hex and as characters.
    const double bitsY = plotTop + RowPlotHeight + 16.0;
    const double hexY = bitsY + 20.0;
    const double charY = hexY + 18.0;
    for (std::size_t i = from; i < to; ++i) {
        const SlotMeasure& m = s.slots[i];
        const double x = axis.X(m.start), w = axis.X(m.end) - x;
        // A slot without signal is greyed, but its bit is still printed, because it still counts
        // in the byte below.
        const char* colour = !m.present ? AbsentColour : m.bit ? MarkColour : SpaceColour;
        svg.Text(x + w / 2.0, bitsY, m.bit ? "1" : "0",
                 (std::string(" font-size=\"10\" font-family=\"DejaVu Sans Mono, monospace\" fill=\"") + colour + "\"")
                     .c_str(),
                 "middle");
    }
    // `b` counts bytes from the detail's first slot and not from the row's start, so the second
    // row begins at 128 / 8 = 16. This is also the index into `bytes`.
    for (std::size_t b = (from - d.firstSlot) / 8; b * 8 + d.firstSlot < to; ++b) {
        const std::size_t slot = d.firstSlot + b * 8;
        const double x0 = axis.X(s.slots[slot].start);
        // A last byte with fewer than 8 slots ends at the last slot drawn.
        const double x1 = axis.X(s.slots[std::min(slot + 7, to - 1)].end);
        // Marks the start and the end byte. When the frame is longer than the detail shows, the
        // second condition is never met and no closing edge is drawn.
        const bool frameEdge = d.frameBytes > 0 && (b == 0 || b + 1 == d.frameBytes);
        // Drawn before the hex and the character, which would otherwise be covered.
        if (frameEdge) svg.Rect(x0, bitsY + 5.0, x1 - x0, 34.0, "#dff0e2");
        svg.Line(x0, plotTop, x0, charY + 6.0, frameEdge ? FrameColour : "#9a9a9a", frameEdge ? 2.0 : 0.8);
        if (b + 1 == d.frameBytes) svg.Line(x1, plotTop, x1, charY + 6.0, FrameColour, 2.0);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", bytes[b]);
        svg.Text((x0 + x1) / 2.0, hexY, hex, " font-size=\"12\" font-family=\"DejaVu Sans Mono, monospace\"", "middle");
        bool dim;
        const std::string shown = ByteCharacter(bytes, b, dim);
        svg.Text((x0 + x1) / 2.0, charY, shown,
                 dim ? " font-size=\"10\" fill=\"#777\"" : " font-size=\"13\" font-weight=\"bold\"", "middle");
    }
    svg.Text(Left - 8, bitsY, "bit", " font-size=\"11\"", "end");
    svg.Text(Left - 8, hexY, "hex", " font-size=\"11\"", "end");
    svg.Text(Left - 8, charY, "text", " font-size=\"11\"", "end");
    TimeAxis(svg, axis, charY + 12.0, plotTop, 12.0);
    (void)in;
}

// The bytes that the detail's bits spell, eight slots each.
std::vector<uint8_t> DetailBytes(const Detail& d) {
    std::vector<uint8_t> bytes;
    for (std::size_t b = 0; b * 8 < d.slots; ++b) {
        unsigned value = 0;
        for (std::size_t j = 0; j < 8; ++j) {
            const std::size_t i = d.firstSlot + b * 8 + j;
            // The first slot is the highest bit: 0 1 0 0 0 0 0 1 spells 0x41, "A". Slots past the
            // end count as 0, so a lone 1 0 1 1 0 becomes 0xB0.
            value = (value << 1) | (i < d.stretch->slots.size() && d.stretch->slots[i].bit ? 1u : 0u);
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

// Draws one channel over the whole recording. Stretches are laid down first so that the grid, the
// traces and the frame marks stay visible on top of them.
void DrawOverview(Svg& svg, const Inspection& in, uint32_t channel, const Detail& d, double bottomDb) {
    // An empty recording gets an axis of one second, as a length of zero would divide by zero.
    const double seconds = in.seconds > 0.0 ? in.seconds : 1.0;
    const Axis axis{0.0, seconds};
    const double top = OverviewTop, height = OverviewHeight;
    const auto Y = [&](double db) { return top + (TopDb - Clamp(db, bottomDb)) / (TopDb - bottomDb) * height; };
    std::string title = "Whole recording";
    if (in.format.channels > 1) title += ", channel " + std::to_string(channel + 1);
    title += ": the tones' levels and the noise floor over 20 ms windows every 2.5 ms";
    svg.Text(Left, top - 12.0, XmlText(title), " font-size=\"13\" font-weight=\"bold\"");

    for (const Stretch& s : in.stretches) {
        if (s.channel != channel) continue;
        // At least one pixel wide, or a short stretch in a long recording would vanish.
        svg.Rect(axis.X(s.start), top, std::max(1.0, axis.X(s.end) - axis.X(s.start)), height, StretchColour);
    }
    LevelAxis(svg, top, height, bottomDb);

    // Each pixel column: the loudest of each tone, the mean of the floor,
    // from the overview's columns, which are at least as fine.
    const auto columns = static_cast<std::size_t>(PlotWidth);
    // The tones start at minus infinity because a maximum is taken, the floor at zero because it
    // is summed.
    std::vector<double> space(columns, -HUGE_VAL), mark(columns, -HUGE_VAL), floor(columns, 0.0);
    std::vector<std::size_t> count(columns, 0);
    if (channel < in.overviews.size()) {
        const LevelOverview& overview = in.overviews[channel];
        for (std::size_t i = 0; i < overview.columns.size(); ++i) {
            const OverviewColumn& o = overview.columns[i];
            if (o.windows == 0) continue;
            // The middle of the column in time, scaled to pixels. Column 99 of 0.01 s lies at
            // 0.995 s, just under a tenth of the way across a recording of 10 s.
            const double x = (static_cast<double>(i) + 0.5) * overview.columnSeconds / seconds * static_cast<double>(columns);
            // Also turns away NaN, which must not be converted to an integer.
            if (!(x >= 0.0)) continue;
            const auto c = std::min(columns - 1, static_cast<std::size_t>(x));
            space[c] = std::max(space[c], static_cast<double>(o.spaceDb));
            mark[c] = std::max(mark[c], static_cast<double>(o.markDb));
            // Sums over windows, so columns with more windows weigh more: -120 over 2 and -210
            // over 3 give -330 / 5 = -66 dB.
            floor[c] += o.floorDbSum;
            count[c] += o.windows;
        }
    }
    const auto Trace = [&](const std::vector<double>& level, bool mean, const char* colour, double width) {
        std::string path;
        for (std::size_t c = 0; c < columns; ++c) {
            // Pixels without data are skipped, so the line runs straight across the gap.
            if (count[c] == 0) continue;
            const double db = mean ? Clamp(level[c] / static_cast<double>(count[c]), bottomDb) : level[c];
            path += (path.empty() ? "M" : " L") + Number(Left + static_cast<double>(c) + 0.5) + " " + Number(Y(db));
        }
        // Without any point no element is written.
        if (path.empty()) return;
        svg.out += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" + Number(width) +
                   "\" stroke-linejoin=\"round\"/>\n";
    };
    Trace(space, false, SpaceColour, 1.2);
    Trace(mark, false, MarkColour, 1.2);
    Trace(floor, true, NoiseColour, 1.5);

    // The frames, with their texts, above the levels.
    for (const Stretch& s : in.stretches) {
        if (s.channel != channel) continue;
        for (const FrameFinding& f : s.frames) {
            // Keeps a short frame at least 2 pixels wide, so that its two edges stay apart.
            const double x0 = axis.X(f.start), x1 = std::max(axis.X(f.end), x0 + 2.0);
            // A frame sure enough is the receiver's message, from this channel
            // or, merged, from another.
            const char* colour = f.sureEnough ? FrameColour : RejectedColour;
            svg.Rect(x0, top + 4.0, x1 - x0, 6.0, colour);
            svg.Line(x0, top, x0, top + height, colour, 1.5);
            svg.Line(x1, top, x1, top + height, colour, 1.5);
            const std::string text = EscapeControls(f.payload);
            // Estimates 7.2 pixels a character for the space up to the right edge: a frame
            // starting 190 pixels before it has room for 184 / 7.2, so 25. Four are allowed even
            // at the very edge.
            const auto room = static_cast<std::size_t>(std::max(4.0, (Left + PlotWidth - x0 - 6.0) / 7.2));
            // The text is escaped before it is shortened, so that the limit counts what is shown.
            // XmlText comes last, or the cut could fall inside an entity such as &amp;.
            const std::string label = std::string(f.sureEnough ? "" : "(too unsure) ") + "\u201c" +
                                      Shortened(text, std::min<std::size_t>(room, 80)) + "\u201d";
            svg.Text(x0 + 3.0, top + 24.0, XmlText(label),
                     (std::string(" font-size=\"12\" fill=\"") + colour + "\" font-weight=\"bold\"").c_str());
        }
    }
    // Where the detailed strip below lies.
    if (d.stretch != nullptr && d.slots > 0 && d.stretch->channel == channel) {
        const double x0 = axis.X(d.stretch->slots[d.firstSlot].start);
        // The index is one before the end, which is why the condition above asks for at least one
        // slot.
        const double x1 = axis.X(d.stretch->slots[d.firstSlot + d.slots - 1].end);
        svg.Rect(x0, top + height + 1.0, std::max(2.0, x1 - x0), 3.0, "#555");
    }
    // The axis lies 6 pixels below the plot to leave room for the 3 pixel bar that marks the
    // detail.
    TimeAxis(svg, axis, top + height + 6.0, top, 12.0);
}

void DrawLegend(Svg& svg, double top) {
    struct Key {
        const char* colour;
        const char* words;
        bool line;
    };
    const Key keys[] = {{SpaceColour, "600 Hz tone (0 bit)", false},
                        {MarkColour, "1200 Hz tone (1 bit)", false},
                        {NoiseColour, "noise floor", true},
                        {AbsentColour, "slot without signal", false},
                        {StretchColour, "stretch of signal", false},
                        {FrameColour, "frame 0x02 \u2026 0x03", false},
                        {RejectedColour, "frame too unsure to report", false}};
    double x = Left;
    const double y = top + 18.0;
    for (const Key& key : keys) {
        if (key.line) {
            svg.Line(x, y - 4.0, x + 18.0, y - 4.0, key.colour, 2.0);
        } else {
            // The thin outline keeps the pale yellow of a stretch visible on the white ground.
            svg.Rect(x, y - 10.0, 18.0, 12.0, key.colour, " stroke=\"#888\" stroke-width=\"0.5\"");
        }
        svg.Text(x + 24.0, y, XmlText(key.words), " font-size=\"12\"");
        // SVG gives no text width here, so 6.4 pixels a character are assumed. "noise floor" has
        // 11 and moves on by 24 + 70.4 + 14 = 108.4 pixels; longer words may need a wider picture.
        x += 24.0 + 6.4 * static_cast<double>(Characters(key.words)) + 14.0;
    }
    svg.Text(Left, y + 20.0,
             "Levels: the amplitude of a tone of the energy measured, dBFS (full scale 1.0); above, the onset "
             "detector's 20 ms windows; below, the slot tracker's slots and its noise floor. Grey: no signal.",
             " font-size=\"11\" fill=\"#444\"");
}

}  // namespace

// Makes text fit for element content and quoted attributes. Control characters are handled first
// by EscapeControls; then one pass replaces the markup characters, so the & of an entity just
// written is not escaped again.
std::string XmlText(const std::string& raw) {
    const std::string text = EscapeControls(raw);
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += "&#9;"; break;
            default:
                // U+FFFE and U+FFFF are valid UTF-8 but no XML character.
                if (static_cast<unsigned char>(c) == 0xEF && i + 2 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                    (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
                    // The two differ only in the last bit of their third byte, BE or BF. Each is
                    // written as a visible escape of six characters.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xBE ? "\\uFFFE" : "\\uFFFF";
                    // Steps over the two remaining bytes of the character; the loop itself moves
                    // past the first.
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Adds up the blocks in the order DrawInspection places them, so both must change together. No
// rows give 64 + 250 + 40 + 56 = 410 pixels, two rows 64 + 250 + 30 + 500 + 56 = 900.
int PictureHeight(unsigned detailRows) {
    const int detail = detailRows == 0 ? NoDetailHeight : DetailTitleHeight + static_cast<int>(detailRows) * RowHeight;
    return HeaderHeight + OverviewBlock + detail + LegendHeight;
}

std::string DrawInspection(const Inspection& in) {
    const Detail d = PlanDetail(in);
    // The overview shows the channel of the detail, so both parts belong together; without a
    // detail it takes the first stretch's channel, and failing that channel 0.
    const uint32_t channel = d.stretch != nullptr ? d.stretch->channel
                             : !in.stretches.empty() ? in.stretches.front().channel
                                                     : 0;
    const double bottomDb = BottomDb(in, channel);
    // Needed before any drawing, because the root element that opens the document states the
    // height.
    const int height = PictureHeight(d.rows);

    Svg svg;
    svg.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg.out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(PictureWidth) +
               "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(PictureWidth) + " " +
               std::to_string(height) + "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
    svg.out += "<title>" + XmlText("text2wav inspect: " + in.name) + "</title>\n";
    // The white ground must be the first shape, as it would cover whatever came before it.
    svg.Rect(0, 0, PictureWidth, height, "#fff");

    // Header: the file, its format and level, and the exact decoder's answer.
    svg.Text(Left, 24, XmlText(in.name), " font-size=\"16\" font-weight=\"bold\"");
    const std::string format = std::to_string(in.format.sampleRate) + " Hz, " + std::to_string(in.format.channels) +
                               (in.format.channels == 1 ? " channel, " : " channels, ") + in.format.encoding + ", " +
                               Number(in.seconds, 2) + " s; peak " +
                               (std::isfinite(in.level.peakDbfs) ? Number(in.level.peakDbfs) : "-inf") + " dBFS, RMS " +
                               (std::isfinite(in.level.rmsDbfs) ? Number(in.level.rmsDbfs) : "-inf") + " dBFS";
    svg.Text(Left, 42, XmlText(format), " font-size=\"12\"");
    const std::string exact = in.exact.decoded ? "exact decoder: \u201c" + Shortened(EscapeControls(in.exact.text), 120) + "\u201d"
                                               : "exact decoder: no text: " + in.exact.reason;
    svg.Text(Left, 58, XmlText(exact), " font-size=\"12\" fill=\"#333\"");

    DrawOverview(svg, in, channel, d, bottomDb);

    double y = HeaderHeight + OverviewBlock;
    if (d.rows == 0) {
        // The reasons go from the earliest obstacle to the latest: a receiver that did not run has
        // no stretches either, and must not be described as having heard nothing.
        const std::string why = !in.unheard.empty()    ? "the receiver did not run: " + in.unheard
                                : in.stretches.empty() ? "the receiver heard no stretch of signal"
                                                       : "no start byte was found, so there are no bit slots to show";
        svg.Text(Left, y + 24.0, XmlText("Bit slots: " + why + "."), " font-size=\"13\" font-weight=\"bold\"");
    } else {
        const Stretch& s = *d.stretch;
        const std::size_t shownBytes = d.slots / 8;
        std::string title;
        if (d.frameBytes > 0) {
            title = "First frame, " + Number(s.frames.front().start, 3) + " s: bytes 1-" + std::to_string(shownBytes) +
                    " of " + std::to_string(d.frameBytes) + ", each bit slot's tone levels and decision";
        } else {
            title = "First stretch without a frame (" + std::string(EndingWords(s.ending)) + "): its first " +
                    std::to_string(shownBytes) + " bytes of bit slots";
        }
        svg.Text(Left, y + 20.0, XmlText(title), " font-size=\"13\" font-weight=\"bold\"");
        const std::vector<uint8_t> bytes = DetailBytes(d);
        // One scale for all rows, so that bars in different rows can be compared.
        const double slotBottomDb = SlotBottomDb(s);
        for (unsigned row = 0; row < d.rows; ++row) {
            DrawDetailRow(svg, in, d, row, y + DetailTitleHeight + row * RowHeight, slotBottomDb, bytes);
        }
    }
    // Placed from the bottom edge upwards, in the space that PictureHeight set aside.
    DrawLegend(svg, static_cast<double>(height - LegendHeight));
    svg.out += "</svg>\n";
    return svg.out;
}

}  // namespace text2wav
