// An inspection in words: the short report that `text2wav inspect` prints,
// and the same as one JSON document.
#ifndef QUORVEL_CLI_SURVEY_SURVEY_REPORT_H
#define QUORVEL_CLI_SURVEY_SURVEY_REPORT_H

#include <string>

#include "cli/survey/recording_survey.h"

namespace text2wav {

// Lines of text for a person; texts and names with control characters
// escaped.
std::string ReportText(const Inspection& inspection);

// One JSON document, ending in a newline. Channels count from 0; a level
// of no sound at all (minus infinity) is null.
std::string ReportJson(const Inspection& inspection);

}  // namespace text2wav

#endif
