// Recordings through libsndfile: written in any format it writes, in
// memory, and read back as the receiver's command would read them.
#ifndef QUORVEL_TESTS_RECEIVER_SOUND_FILES_H
#define QUORVEL_TESTS_RECEIVER_SOUND_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/receiver/recordings.h"

namespace quorvel_receiver_test {

// The bytes of a sound file of `format` (SF_FORMAT_* major | subtype) holding
// `frames`; empty when libsndfile cannot write it.
std::vector<uint8_t> SoundFileBytes(const Samples& frames, uint32_t sampleRate, uint32_t channels, int format);

// The frames of a sound file's bytes, as floats; false when libsndfile
// cannot read them. `sampleRate` and `channels` are what the file says.
bool ReadSoundFileBytes(const std::vector<uint8_t>& bytes, Samples& frames, uint32_t& sampleRate,
                        uint32_t& channels);

// Whether this libsndfile writes `format` at this rate and channel count.
bool CanWrite(uint32_t sampleRate, uint32_t channels, int format);

}  // namespace quorvel_receiver_test

#endif
