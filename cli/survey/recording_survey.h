// What a recording holds, as the receiver measured it: the file's format
// and level, what the exact decoder makes of it, and every stretch of
// signal that each channel heard, with its tones, its bit slots and the
// frames found in it, and which of those the receiver reported. Times are
// in seconds from the start of the file; levels in dBFS, where full scale
// is a sample of 1.0 (a full-scale sine has an RMS of -3.01 dBFS).
#ifndef QUORVEL_CLI_SURVEY_RECORDING_SURVEY_H
#define QUORVEL_CLI_SURVEY_RECORDING_SURVEY_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli/exact_decoding.h"
#include "cli/survey/level_overview.h"
#include "host/sound_input.h"

namespace text2wav {

using namespace quorvel::host;

// What the onset detector measured over one hop (every 2.5 ms): the last
// 20 ms at the two tones and the noise floor, as the amplitude in dBFS of a
// tone of that energy.
struct HopMeasure {
    double time;  // end of the 20 ms window
    float spaceDb;
    float markDb;
    float noiseDb;
};

// One bit slot as the slot tracker decided it.
struct SlotMeasure {
    double start;
    double end;
    float spaceDb;  // each tone's amplitude over the slot, dBFS
    float markDb;
    float noiseDb;  // the tracker's noise: what the tone not sent measures, same scale
    float llr;      // log-likelihood ratio for a 1 bit
    int bit;
    bool present;
};

// A frame 0x02 ... 0x03 found in a stretch, assessed.
struct FrameFinding {
    double start;
    double end;
    double workingStart;  // the receiver's own time of its start, to match what it reports
    std::string payload;  // the bytes between the start and the end byte, as received
    bool sureEnough;      // the assessment would report it
    std::string refusedBy;     // else the check that refused it (a JSON name), its figure and limit
    double refusalFigure;
    double refusalLimit;
    bool reported;        // the receiver reported it, after its merge across channels
    double snrDb;
    double toneLevelDbfs;
    double rateRatio;
    double meanMargin;
    double minMargin;
    double confidence;
    std::size_t firstSlot;  // the start byte's first slot in the stretch's slots
};

// Why a stretch of signal gave no frame, or how its last frame ended.
enum class StretchEnding {
    FramesOnly,   // every frame ended at its end byte, and the signal then ended
    TooShort,     // too few slots of signal for the shortest frame
    NoStart,      // no start byte at its front
    RateOutside,  // a bit rate outside 50 baud +-2.5 %
    NoEnd,        // the signal faded, or 2,001 bytes passed, before an end byte
    Rejected,     // a frame was found but too unsure to report
    Unread,       // the sound could not be read past it
};

// One stretch of signal that a channel heard, from its onset to the next
// stretch of the same channel at the latest: no two of a channel overlap.
struct Stretch {
    uint32_t channel;
    double heardAt;  // when the onset detector rose
    double start;    // the start byte's first slot when acquired, else the first hop with a tone
    double end;
    bool acquired;    // the clock and timing were measured and a start byte found
    double rateRatio;  // the bit rate over 50 baud at acquisition (0 when not acquired)
    double spaceDbfs;  // the tones' amplitudes, dBFS
    double markDbfs;
    double noiseDbfs;  // RMS of the noise on the 0-4 kHz band, dBFS
    double snrDb;      // the tones' power over that noise
    std::vector<FrameFinding> frames;
    std::size_t slotCount;
    // The slots themselves only for the one stretch the picture draws: the
    // first with a frame, else the first with slots.
    std::vector<SlotMeasure> slots;
    StretchEnding ending;
};

struct SoundLevel {
    double peakDbfs;  // -infinity for silence
    double rmsDbfs;
    double clippedFraction;  // samples at or beyond full scale
};

// The stretches listed one by one; those after them are counted only, so
// that an inspection holds a bounded amount however long the sound runs.
constexpr std::size_t StretchesListedAtMost = 1000;

struct Inspection {
    std::string name;  // as given on the command line
    SoundFormat format;
    double seconds;
    SoundLevel level;
    ExactDecoding exact;
    std::string unheard;  // why the receiver could not listen, when it could not
    std::string unread;   // why the sound could not be read to its end, when it could not
    std::vector<LevelOverview> overviews;  // per channel
    std::vector<Stretch> stretches;        // in order of start, channels interleaved
    // Over every stretch, listed or not.
    std::size_t stretchesHeard;
    std::size_t framesFound;
    std::size_t framesReported;
};

// Reads the open `sound` to its end through the receiver that receive uses,
// watching it, and fills `inspection` (all but its name and exact decoding).
// When reading fails part way, `inspection` holds what was read and
// `unread` says why; false with `why` only when memory ran out.
bool InspectSound(SoundInput& sound, Inspection& inspection, std::string& why);

// Words for a stretch's ending, for a person.
const char* EndingWords(StretchEnding ending);

}  // namespace text2wav

#endif
