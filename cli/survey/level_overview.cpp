/*
 * Keeps a level summary of bounded size while a recording of unknown length comes in.
 * AddToOverview turns a window's time into a column index; when that index passes the limit, Halve
 * pairs up the columns until it fits, and Merged adds the window to its column.
 */
#include "cli/survey/level_overview.h"

#include <algorithm>
#include <cmath>

namespace text2wav {
namespace {

// Sums and counts are kept rather than means, so that repeated merging still weighs each window
// equally.
OverviewColumn Merged(const OverviewColumn& a, const OverviewColumn& b) {
    return OverviewColumn{std::max(a.spaceDb, b.spaceDb), std::max(a.markDb, b.markDb), a.floorDbSum + b.floorDbSum,
                          a.windows + b.windows};
}

// Every column twice as wide: neighbours in pairs.
void Halve(LevelOverview& overview) {
    std::vector<OverviewColumn>& c = overview.columns;
    const std::size_t half = (c.size() + 1) / 2;
    // Works in place, since column i reads only from 2i on. Five columns become three: 0 with 1, 2
    // with 3, and 4 alone.
    for (std::size_t i = 0; i < half; ++i) {
        c[i] = 2 * i + 1 < c.size() ? Merged(c[2 * i], c[2 * i + 1]) : c[2 * i];
    }
    c.resize(half);
    overview.columnSeconds *= 2.0;
}

}  // namespace

LevelOverview EmptyOverview(double firstColumnSeconds) { return LevelOverview{firstColumnSeconds, {}, 0.0}; }

void AddToOverview(LevelOverview& overview, double seconds, float spaceDb, float markDb, float noiseDb) {
    // Written this way round to turn away NaN as well as negative times.
    if (!(seconds >= 0.0)) return;
    auto column = static_cast<std::size_t>(seconds / overview.columnSeconds);
    // With 2.5 ms columns, 12 s falls in column 4,800, over the limit of 4,096; one halving gives
    // 5 ms columns and index 2,400.
    while (column >= OverviewColumnsAtMost) {
        Halve(overview);
        column = static_cast<std::size_t>(seconds / overview.columnSeconds);
    }
    // Merging with this changes nothing, so it can fill skipped columns.
    const OverviewColumn none{-HUGE_VALF, -HUGE_VALF, 0.0, 0};
    if (column >= overview.columns.size()) overview.columns.resize(column + 1, none);
    const OverviewColumn window{spaceDb, markDb, std::max(static_cast<double>(noiseDb), OverviewLowestDb), 1};
    overview.columns[column] = Merged(overview.columns[column], window);
    if (std::isfinite(noiseDb)) overview.lowestNoiseDb = std::min(overview.lowestNoiseDb, static_cast<double>(noiseDb));
}

}  // namespace text2wav
