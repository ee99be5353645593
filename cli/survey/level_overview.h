// The tones' levels over a whole recording, of any length, in a bounded
// summary: at most OverviewColumnsAtMost columns, each the loudest of each
// tone and the mean noise floor of the detector's windows that end in it.
// The columns start 2.5 ms wide, one window each; whenever the recording
// outgrows them, neighbours merge in pairs and every column doubles in width,
// so the picture, which draws about a thousand columns, always has at least
// as many as it draws.
#ifndef QUORVEL_CLI_SURVEY_LEVEL_OVERVIEW_H
#define QUORVEL_CLI_SURVEY_LEVEL_OVERVIEW_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace text2wav {

constexpr std::size_t OverviewColumnsAtMost = 4096;
// The lowest floor the picture's scale shows, dBFS: a floor of digital
// silence (minus infinity) counts as this in a column's mean.
constexpr double OverviewLowestDb = -140.0;

struct OverviewColumn {
    float spaceDb;      // the loudest 600 Hz window, dBFS
    float markDb;       // the loudest 1200 Hz window
    double floorDbSum;  // the windows' noise floors, each at least OverviewLowestDb
    uint32_t windows;   // 0: no window ended in this column
};

struct LevelOverview {
    double columnSeconds;  // column i spans [i, i + 1) x columnSeconds
    std::vector<OverviewColumn> columns;
    double lowestNoiseDb;  // the lowest finite floor seen; 0 when none
};

LevelOverview EmptyOverview(double firstColumnSeconds);

// One window of the onset detector, centred at `seconds`.
void AddToOverview(LevelOverview& overview, double seconds, float spaceDb, float markDb, float noiseDb);

}  // namespace text2wav

#endif
