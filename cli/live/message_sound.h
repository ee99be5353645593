// A message as the sound that text2wav encode writes, held in memory for
// playing: the samples of the WAV file that the library's Text2Sound makes,
// made in memory by the same encoder.
#ifndef QUORVEL_CLI_LIVE_MESSAGE_SOUND_H
#define QUORVEL_CLI_LIVE_MESSAGE_SOUND_H

#include <cstdint>
#include <string>
#include <vector>

namespace text2wav {

// The 8000 Hz 16-bit mono samples of `text` (valid UTF-8 the format carries)
// in `samples`. Returns the empty string, or the words for what failed.
std::string MessageSound(const std::string& text, std::vector<int16_t>& samples);

}  // namespace text2wav

#endif
