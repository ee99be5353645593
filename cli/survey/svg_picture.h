// An inspection as a picture: one self-contained SVG document (no external
// resources, no scripts) that a browser and an image converter both open.
//
// Top: the whole recording, time across in seconds, the two tones' levels
// and the noise floor of the onset detector's windows (the loudest of each
// tone and the mean floor in each pixel's column), the stretches of signal
// shaded and each frame marked with its text. Below: a detailed strip of the first frame's
// bit slots (or the first stretch's, when no frame was found), up to 64
// bytes in rows of 16: each slot's two tone levels and the noise floor, the
// bit decided, and the bytes in hex and as characters, with the start and
// end bytes marked. A legend and axis labels close it.
#ifndef QUORVEL_CLI_SURVEY_SVG_PICTURE_H
#define QUORVEL_CLI_SURVEY_SVG_PICTURE_H

#include <string>

#include "cli/survey/recording_survey.h"

namespace text2wav {

constexpr int PictureWidth = 1200;
constexpr unsigned DetailBytesPerRow = 16;
constexpr unsigned DetailRowsAtMost = 4;

// The picture's height in pixels for `detailRows` rows of bit slots.
int PictureHeight(unsigned detailRows);

// The SVG document.
std::string DrawInspection(const Inspection& inspection);

// `text` (UTF-8) fit for XML character data and attribute values: & < > " '
// as entities, control characters escaped visibly (\x1B) first.
std::string XmlText(const std::string& text);

}  // namespace text2wav

#endif
