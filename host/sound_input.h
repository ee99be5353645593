// Sound from a file of any format that libsndfile reads (WAV of any
// encoding, FLAC, Ogg, MP3, AIFF, ...), or a WAV stream on standard input,
// as blocks of float frames in which full scale is 1.0.
#ifndef QUORVEL_HOST_SOUND_INPUT_H
#define QUORVEL_HOST_SOUND_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <sndfile.h>

#include "host/failure.h"

namespace quorvel {
namespace host {

struct SoundFormat {
    uint32_t sampleRate;
    uint32_t channels;
    int64_t frames;         // as the header declares them; -1 when not known (a stream)
    std::string container;  // libsndfile's names: "WAV (Microsoft)"
    std::string encoding;   // "Signed 16 bit PCM"
    // The largest magnitude the encoding holds, as a float sample: one step
    // under 1.0 for integer PCM (32767/32768 for 16 bits, 127/128 for 8),
    // the codes' largest for mu-law and A-law, 1.0 for float and the lossy
    // codecs. A sample at or beyond it is at full scale.
    double fullScale;
    // 16-bit integer PCM, which ReadSoundFrames16 reads as it is stored.
    bool sixteenBit;
};

// The data of a file from `offset` on, read through libsndfile's virtual
// I/O (an unfinished WAV file's samples).
struct FileTail {
    int descriptor;
    int64_t offset;
    int64_t size;  // bytes from `offset` to the end of the file
    int64_t at;    // the reading position, from `offset`
};

// A forward-only stream (a pipe) as libsndfile's virtual I/O: what arrived
// while the file was being opened is kept, so that libsndfile may look at
// its header and seek back, as it does for a file; afterwards only what is
// not yet read is kept.
struct StreamSource {
    int descriptor;
    std::string kept;      // the bytes from `keptFrom` on
    int64_t keptFrom;      // stream position of kept[0]
    int64_t at;            // the reading position in the stream
    int64_t base;          // where the reading's position 0 is in the stream (a WAV stream's samples)
    bool opening;          // keep what arrives: libsndfile is reading the header
    bool ended;
    int error;             // errno of a failed read, 0 when none
};

// A whole file's bytes in memory, read through libsndfile's virtual I/O.
struct MemoryFile {
    const uint8_t* bytes;
    int64_t size;
    int64_t at;  // the reading position
};

struct SoundInput {
    SNDFILE* file;
    SoundFormat format;
    // Words for standard error about how the file was read, when it was not
    // read as its header says: "" mostly.
    std::string note;
    SNDFILE* header;  // for an unfinished WAV file: its header's reading, which holds the descriptor
    FileTail* tail;
    StreamSource* stream = nullptr;  // for a stream: what libsndfile reads
    MemoryFile* memory = nullptr;  // for a file in memory: its reading
};

// The name of `path` for people: "standard input" for "-".
std::string SoundName(const std::string& path);

// Opens `path`, or standard input for "-". False with the reason in `why`
// when it cannot be opened (System, with errno; a folder is EISDIR) or is no
// sound libsndfile reads (NotSound). A WAV file whose header was never
// finished (a data chunk of size 0, as a recorder that was killed or wrote to
// a pipe leaves it) is read from its data chunk to the end of the file, with
// a `note` that says so.
bool OpenSoundInput(const std::string& path, SoundInput& input, Failure& why);

// Opens the stream on `descriptor` (which stays the caller's), read once as
// it comes: any format libsndfile reads from a file (WAV, RF64, FLAC, Ogg,
// MP3, AIFF, AU, ...). A WAV or RF64 stream's samples are read to the end of
// the stream whatever sizes its header declares: a writer to a pipe cannot
// know them and writes a placeholder (0x7FFFF000, 0x7FFFFFFF, 0xFFFFFFFF, or
// 0 in a ds64 chunk). A WAV of a compressed encoding (ADPCM, GSM) is read as
// its header says. A regular file on the descriptor is read as a file.
// False with the reason in `why`.
bool OpenSoundStream(int descriptor, SoundInput& input, Failure& why);

// Opens the sound file held whole in the `count` bytes at `bytes`, which
// stay the caller's and must outlive `input`, as a file of those bytes is
// read. False with the reason in `why`.
bool OpenSoundMemory(const uint8_t* bytes, std::size_t count, SoundInput& input, Failure& why);

// True when standard input is closed (not merely empty); ClosedInputWords
// say so.
bool StandardInputClosed();
extern const char* const ClosedInputWords;

// Reads up to `frames` frames into `samples` (frames x channels values),
// waiting for a stream's data as it arrives; `read` is 0 at the end. False
// with the reason in `why` (System) when reading fails.
bool ReadSoundFrames(SoundInput& input, float* samples, std::size_t frames, std::size_t& read, Failure& why);

// The same as 16-bit samples, full scale at 32768, for a sound whose
// format is sixteenBit: its samples as they are, with no conversion (the
// receiver scales them exactly as libsndfile would to floats).
bool ReadSoundFrames16(SoundInput& input, int16_t* samples, std::size_t frames, std::size_t& read, Failure& why);

void CloseSoundInput(SoundInput& input);

}  // namespace host
}  // namespace quorvel

#endif
