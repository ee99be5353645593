/*
 * Opens a sound file with libsndfile, copies what its header declares into a SoundFormat and hands
 * out the samples as interleaved floats. OpenSoundFile comes first: it stores the handle that the
 * other functions share through SoundFile. ReadSoundFrames returns 0 both at the end and on an
 * error, so SoundFileFailed is asked afterwards, before the close, to tell the two apart.
 */
#include "cli/sound_file.h"

#include <sndfile.h>

namespace text2wav {
namespace {

std::string FormatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    // The query needs no open file, hence the null handle.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
    return info.name;
}

}  // namespace

bool OpenSoundFile(const std::string& path, SoundFile& file, SoundFormat& format, std::string& why) {
    SF_INFO info{};
    SNDFILE* handle = sf_open(path.c_str(), SFM_READ, &info);
    // Stored before the checks, so that CloseSoundFile can release it when the header is refused.
    file.handle = handle;
    if (handle == nullptr) {
        why = sf_strerror(nullptr);
        return false;
    }
    if (info.samplerate <= 0 || info.channels <= 0) {
        why = "the file declares no sample rate or no channel";
        CloseSoundFile(file);
        return false;
    }
    format.sampleRate = static_cast<uint32_t>(info.samplerate);
    format.channels = static_cast<uint32_t>(info.channels);
    format.frames = info.frames > 0 ? static_cast<uint64_t>(info.frames) : 0;
    // The two masks split one number: WAV with 16-bit PCM is 0x010002, looked up as 0x010000 for
    // the container and 0x0002 for the encoding.
    format.container = FormatName(info.format & SF_FORMAT_TYPEMASK);
    format.encoding = FormatName(info.format & SF_FORMAT_SUBMASK);
    return true;
}

std::size_t ReadSoundFrames(SoundFile& file, float* samples, std::size_t frames) {
    if (file.handle == nullptr) return 0;
    const sf_count_t read = sf_readf_float(static_cast<SNDFILE*>(file.handle), samples, static_cast<sf_count_t>(frames));
    return read > 0 ? static_cast<std::size_t>(read) : 0;
}

bool SoundFileFailed(SoundFile& file, std::string& why) {
    if (file.handle == nullptr) return false;
    const int error = sf_error(static_cast<SNDFILE*>(file.handle));
    if (error == SF_ERR_NO_ERROR) return false;
    why = sf_error_number(error);
    return true;
}

void CloseSoundFile(SoundFile& file) {
    if (file.handle != nullptr) sf_close(static_cast<SNDFILE*>(file.handle));
    // Null makes a second close do nothing.
    file.handle = nullptr;
}

}  // namespace text2wav
