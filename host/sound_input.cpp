#include "host/sound_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace host {
namespace {

// libsndfile's words, as the tail of a sentence: "Format not recognised."
// becomes "format not recognised".
std::string LibraryWords(SNDFILE* file) {
    std::string words = sf_strerror(file);
    while (!words.empty() && (words.back() == '.' || words.back() == '\n' || words.back() == ' ')) words.pop_back();
    if (words.size() > 1 && std::isupper(static_cast<unsigned char>(words[0])) &&
        std::islower(static_cast<unsigned char>(words[1]))) {
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    }
    return words;
}

std::string FormatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
    return info.name;
}

std::string SystemWords(int error) {
    std::string words = std::strerror(error);
    if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

// pread at a 64-bit position, where the system's file offsets may be
// narrower (32-bit targets).
ssize_t ReadAt(int descriptor, void* buffer, std::size_t count, int64_t at) {
    if (at < 0 || at > static_cast<int64_t>(std::numeric_limits<off_t>::max())) return -1;
    return pread(descriptor, buffer, count, static_cast<off_t>(at));
}

// The byte at which the samples of a WAV file's first data chunk begin,
// when its declared size is 0 and bytes follow; 0 otherwise. Only the chunk
// list is read: the fields libsndfile already took stay its own.
int64_t UnfinishedDataOffset(int descriptor) {
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    unsigned char chunk[8];
    for (int64_t at = 12; at + 8 <= status.st_size;) {
        if (ReadAt(descriptor, chunk, sizeof chunk, at) != static_cast<ssize_t>(sizeof chunk)) return 0;
        const uint32_t size = uint32_t{chunk[4]} | uint32_t{chunk[5]} << 8 | uint32_t{chunk[6]} << 16 |
                              uint32_t{chunk[7]} << 24;
        if (std::memcmp(chunk, "data", 4) == 0) return size == 0 && at + 8 < status.st_size ? at + 8 : 0;
        at += 8 + static_cast<int64_t>(size) + (size & 1);
    }
    return 0;
}

// Virtual I/O over a file's bytes from `offset` on, to its end: how
// libsndfile reads the data of an unfinished WAV file as raw samples (it
// reads raw data from the start of what it is given only).
sf_count_t TailLength(void* context) { return static_cast<FileTail*>(context)->size; }

sf_count_t TailSeek(sf_count_t offset, int whence, void* context) {
    auto* tail = static_cast<FileTail*>(context);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? tail->at : tail->size;
    tail->at = std::max<sf_count_t>(0, base + offset);
    return tail->at;
}

sf_count_t TailRead(void* buffer, sf_count_t count, void* context) {
    auto* tail = static_cast<FileTail*>(context);
    const ssize_t got = ReadAt(tail->descriptor, buffer, static_cast<std::size_t>(count), tail->offset + tail->at);
    if (got <= 0) return 0;
    tail->at += got;
    return got;
}

sf_count_t TailTell(void* context) { return static_cast<FileTail*>(context)->at; }

sf_count_t TailWrite(const void*, sf_count_t, void*) { return 0; }

// Virtual I/O over a whole file in memory.
sf_count_t MemoryLength(void* context) { return static_cast<MemoryFile*>(context)->size; }

sf_count_t MemorySeek(sf_count_t offset, int whence, void* context) {
    auto* memory = static_cast<MemoryFile*>(context);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory->at : memory->size;
    memory->at = std::max<sf_count_t>(0, base + offset);
    return memory->at;
}

sf_count_t MemoryRead(void* buffer, sf_count_t count, void* context) {
    auto* memory = static_cast<MemoryFile*>(context);
    if (count <= 0 || memory->at >= memory->size) return 0;
    const sf_count_t now = std::min<sf_count_t>(count, memory->size - memory->at);
    std::memcpy(buffer, memory->bytes + memory->at, static_cast<std::size_t>(now));
    memory->at += now;
    return now;
}

sf_count_t MemoryTell(void* context) { return static_cast<MemoryFile*>(context)->at; }

// The samples of an unfinished WAV file as raw data in the format its header
// names, from `offset` to the end of the file; null when libsndfile cannot
// read that encoding raw (a compressed one).
SNDFILE* OpenUnfinishedData(SoundInput& input, int descriptor, int64_t offset, const SF_INFO& header, SF_INFO& info) {
    struct stat status;
    if (fstat(descriptor, &status) != 0) return nullptr;
    input.tail = new (std::nothrow) FileTail{descriptor, offset, status.st_size - offset, 0};
    if (input.tail == nullptr) return nullptr;
    static SF_VIRTUAL_IO io{TailLength, TailSeek, TailRead, TailWrite, TailTell};
    info = SF_INFO{};
    info.samplerate = header.samplerate;
    info.channels = header.channels;
    info.format = SF_FORMAT_RAW | (header.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
    SNDFILE* file = sf_format_check(&info) ? sf_open_virtual(&io, SFM_READ, &info, input.tail) : nullptr;
    if (file == nullptr) {
        delete input.tail;
        input.tail = nullptr;
    }
    return file;
}

// Whether the open file is a WAV whose header was never finished; if so,
// `input.file` reads its data to the end instead, with a note.
void ReadUnfinishedWav(int descriptor, SoundInput& input, SF_INFO& info) {
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || info.frames != 0) return;
    const int64_t offset = UnfinishedDataOffset(descriptor);
    if (offset == 0) return;
    // The header's libsndfile keeps the descriptor open for the raw reading.
    SF_INFO raw;
    SNDFILE* file = OpenUnfinishedData(input, descriptor, offset, info, raw);
    if (file == nullptr) return;
    input.header = input.file;
    input.file = file;
    info.frames = raw.frames;
    input.note = "the WAV header was never finished (its data size is 0): read its samples to the end of the file";
}

// Virtual I/O over a stream: reads come from what was kept, then from the
// descriptor; a seek may go anywhere within what has arrived, never further
// (that would wait for sound not yet sent, as when a reader looks past a
// WAV file's data chunk for more chunks). Once the file is open, bytes read
// are let go.

// Makes `s.kept` reach `upto` (stream position), reading as needed; false at
// the stream's end or on a failure.
bool StreamFill(StreamSource& s, int64_t upto) {
    while (s.keptFrom + static_cast<int64_t>(s.kept.size()) < upto && !s.ended) {
        char block[65536];
        const ssize_t got = read(s.descriptor, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            s.ended = true;
            if (got < 0) s.error = errno;
            break;
        }
        s.kept.append(block, static_cast<std::size_t>(got));
    }
    return s.keptFrom + static_cast<int64_t>(s.kept.size()) >= upto;
}

sf_count_t StreamLength(void*) { return SF_COUNT_MAX; }

sf_count_t StreamSeek(sf_count_t offset, int whence, void* context) {
    auto* s = static_cast<StreamSource*>(context);
    if (whence == SEEK_END) return -1;
    const int64_t target = (whence == SEEK_SET ? s->base : s->at) + offset;
    if (target < s->keptFrom || target > s->keptFrom + static_cast<int64_t>(s->kept.size())) {
        return -1;
    }
    s->at = target;
    return s->at - s->base;
}

// Once the file is open, what is kept beyond the reading position is
// handed out first and the rest is read straight into libsndfile's buffer:
// nothing read is kept (a stream may run for days) and no byte is copied
// twice.
sf_count_t StreamReadOpen(StreamSource& s, char* buffer, sf_count_t count) {
    const int64_t keptEnd = s.keptFrom + static_cast<int64_t>(s.kept.size());
    int64_t n = 0;
    if (s.at < keptEnd) {
        n = std::min<int64_t>(keptEnd - s.at, count);
        std::memcpy(buffer, s.kept.data() + (s.at - s.keptFrom), static_cast<std::size_t>(n));
        s.at += n;
    }
    if (s.at >= keptEnd) {
        // Nothing kept is needed any more.
        s.kept.clear();
        s.keptFrom = s.at;
    }
    while (n < count && !s.ended) {
        const ssize_t got = read(s.descriptor, buffer + n, static_cast<std::size_t>(count - n));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            s.ended = true;
            if (got < 0) s.error = errno;
            break;
        }
        n += got;
        s.at += got;
        s.keptFrom = s.at;
    }
    return n;
}

sf_count_t StreamRead(void* buffer, sf_count_t count, void* context) {
    auto* s = static_cast<StreamSource*>(context);
    if (count <= 0) return 0;
    if (!s->opening) return StreamReadOpen(*s, static_cast<char*>(buffer), count);
    StreamFill(*s, s->at + count);
    const int64_t available = s->keptFrom + static_cast<int64_t>(s->kept.size()) - s->at;
    if (available <= 0) return 0;
    const int64_t n = std::min<int64_t>(available, count);
    std::memcpy(buffer, s->kept.data() + (s->at - s->keptFrom), static_cast<std::size_t>(n));
    s->at += n;
    return n;
}

sf_count_t StreamTell(void* context) {
    auto* s = static_cast<StreamSource*>(context);
    return s->at - s->base;
}

SF_VIRTUAL_IO StreamIo{StreamLength, StreamSeek, StreamRead, TailWrite, StreamTell};

uint32_t Little32(const unsigned char* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// A WAV or RF64 stream's format, as its fmt chunk gives it, for reading its
// samples raw.
struct WavStreamHeader {
    int subtype;  // libsndfile's, 0 for an encoding read only by libsndfile's own reader
    int sampleRate;
    int channels;
    int64_t samplesStart;  // the stream position of the data chunk's first byte
};

// libsndfile's subtype for a fmt chunk's format tag and bits per sample: the
// encodings read as raw data (PCM, float, A-law, mu-law); 0 for the others.
int RawSubtype(uint32_t tag, uint32_t bits) {
    switch (tag) {
        case 1:
            return bits == 8 ? SF_FORMAT_PCM_U8 : bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24
                 : bits == 32 ? SF_FORMAT_PCM_32 : 0;
        case 3: return bits == 32 ? SF_FORMAT_FLOAT : bits == 64 ? SF_FORMAT_DOUBLE : 0;
        case 6: return bits == 8 ? SF_FORMAT_ALAW : 0;
        case 7: return bits == 8 ? SF_FORMAT_ULAW : 0;
        default: return 0;
    }
}

// Reads the chunks of a little-endian WAV or RF64 stream up to its data
// chunk, keeping every byte (libsndfile may read them again). False when the
// stream is no such file, or its header is one this reading does not know:
// libsndfile reads it then.
bool ReadWavStreamHeader(StreamSource& s, WavStreamHeader& header) {
    if (!StreamFill(s, 12)) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(s.kept.data());
    if ((std::memcmp(b, "RIFF", 4) != 0 && std::memcmp(b, "RF64", 4) != 0) || std::memcmp(b + 8, "WAVE", 4) != 0) {
        return false;
    }
    header = WavStreamHeader{0, 0, 0, 0};
    bool haveFormat = false;
    // A header is a few chunks of some hundred bytes; one of a megabyte
    // before the data is no stream's.
    constexpr int64_t LongestHeader = int64_t{1} << 20;
    for (int64_t at = 12; at + 8 <= LongestHeader;) {
        if (!StreamFill(s, at + 8)) return false;
        b = reinterpret_cast<const unsigned char*>(s.kept.data() + at);
        const uint32_t size = Little32(b + 4);
        if (std::memcmp(b, "data", 4) == 0) {
            header.samplesStart = at + 8;
            return haveFormat && header.subtype != 0;
        }
        const int64_t next = at + 8 + int64_t{size} + (size & 1);
        if (next > LongestHeader) return false;
        if (std::memcmp(b, "fmt ", 4) == 0) {
            if (size < 16 || !StreamFill(s, at + 8 + size)) return false;
            const auto* f = reinterpret_cast<const unsigned char*>(s.kept.data() + at + 8);
            uint32_t tag = uint32_t{f[0]} | uint32_t{f[1]} << 8;
            const uint32_t channels = uint32_t{f[2]} | uint32_t{f[3]} << 8;
            const uint32_t rate = Little32(f + 4);
            const uint32_t bits = uint32_t{f[14]} | uint32_t{f[15]} << 8;
            // WAVE_FORMAT_EXTENSIBLE: the tag is the subformat GUID's first two bytes.
            if (tag == 0xFFFE && size >= 40) tag = uint32_t{f[24]} | uint32_t{f[25]} << 8;
            if (channels == 0 || channels > 1024 || rate == 0 || rate > 100000000) return false;
            header.subtype = RawSubtype(tag, bits);
            header.sampleRate = static_cast<int>(rate);
            header.channels = static_cast<int>(channels);
            haveFormat = true;
        }
        at = next;
    }
    return false;
}

// A WAV or RF64 stream's samples as raw data from its data chunk to the
// end of the stream, whatever sizes its header declares. Null when the
// stream is no WAV whose samples this reads raw.
SNDFILE* OpenWavStreamSamples(StreamSource& s, SF_INFO& info) {
    WavStreamHeader header;
    if (!ReadWavStreamHeader(s, header)) return nullptr;
    info = SF_INFO{};
    info.samplerate = header.sampleRate;
    info.channels = header.channels;
    info.format = SF_FORMAT_RAW | header.subtype | (header.subtype == SF_FORMAT_PCM_U8 ? 0 : SF_ENDIAN_LITTLE);
    if (!sf_format_check(&info)) return nullptr;
    s.base = header.samplesStart;
    s.at = header.samplesStart;
    SNDFILE* file = sf_open_virtual(&StreamIo, SFM_READ, &info, &s);
    if (file == nullptr) {
        s.base = 0;
        s.at = 0;
    }
    return file;
}

// The largest magnitude that samples of `subtype` can hold, as libsndfile
// gives them in float (integer PCM of n bits divided by 2^(n-1)).
double FullScaleOf(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 127.0 / 128.0;
        case SF_FORMAT_PCM_16: return 32767.0 / 32768.0;
        case SF_FORMAT_PCM_24: return 8388607.0 / 8388608.0;
        case SF_FORMAT_PCM_32: return 2147483647.0 / 2147483648.0;
        case SF_FORMAT_ULAW: return 32124.0 / 32768.0;
        case SF_FORMAT_ALAW: return 32256.0 / 32768.0;
        default: return 1.0;
    }
}

// The format of an open input, as libsndfile names it.
bool TakeFormat(SoundInput& input, const SF_INFO& info, bool stream, Failure& why) {
    if (info.samplerate <= 0 || info.channels <= 0) {
        why = Failed(FailureKind::NotSound, "the file names no sample rate or channel count");
        CloseSoundInput(input);
        return false;
    }
    SoundFormat& format = input.format;
    format.sampleRate = static_cast<uint32_t>(info.samplerate);
    format.channels = static_cast<uint32_t>(info.channels);
    // A stream's header cannot know how long the stream will run.
    format.frames = stream || info.frames <= 0 || info.frames == SF_COUNT_MAX ? -1 : static_cast<int64_t>(info.frames);
    format.container = FormatName(info.format & SF_FORMAT_TYPEMASK);
    format.encoding = FormatName(info.format & SF_FORMAT_SUBMASK);
    format.fullScale = FullScaleOf(info.format & SF_FORMAT_SUBMASK);
    format.sixteenBit = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    return true;
}

}  // namespace

const char* const ClosedInputWords = "standard input is closed: there is no sound to read";

bool StandardInputClosed() { return fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF; }

std::string SoundName(const std::string& path) { return path == "-" ? "standard input" : path; }

bool OpenSoundStream(int descriptor, SoundInput& input, Failure& why) {
    input = SoundInput{nullptr, SoundFormat{0, 0, -1, "", "", 1.0, false}, "", nullptr, nullptr};
    SF_INFO info{};
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        // A file given as standard input: read as a file, its sizes hold.
        input.file = sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
        if (input.file == nullptr) {
            why = Failed(FailureKind::NotSound,
                         "not a sound stream that libsndfile reads (" + LibraryWords(nullptr) + ")");
            return false;
        }
        return TakeFormat(input, info, true, why);
    }
    input.stream = new (std::nothrow) StreamSource{descriptor, std::string(), 0, 0, 0, true, false, 0};
    if (input.stream == nullptr) {
        why = Failed(FailureKind::NoMemory, "out of memory");
        return false;
    }
    input.file = OpenWavStreamSamples(*input.stream, info);
    if (input.file == nullptr) input.file = sf_open_virtual(&StreamIo, SFM_READ, &info, input.stream);
    if (input.file == nullptr) {
        const int error = input.stream->error;
        why = error != 0 ? Failed(FailureKind::System, "reading failed (" + SystemWords(error) + ")", error)
                         : Failed(FailureKind::NotSound,
                                  "not a sound stream that libsndfile reads (" + LibraryWords(nullptr) + ")");
        CloseSoundInput(input);
        return false;
    }
    input.stream->opening = false;
    return TakeFormat(input, info, true, why);
}

bool OpenSoundMemory(const uint8_t* bytes, std::size_t count, SoundInput& input, Failure& why) {
    input = SoundInput{nullptr, SoundFormat{0, 0, -1, "", "", 1.0, false}, "", nullptr, nullptr};
    input.memory = new (std::nothrow) MemoryFile{bytes, static_cast<int64_t>(count), 0};
    if (input.memory == nullptr) {
        why = Failed(FailureKind::NoMemory, "out of memory");
        return false;
    }
    static SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, TailWrite, MemoryTell};
    SF_INFO info{};
    input.file = sf_open_virtual(&io, SFM_READ, &info, input.memory);
    if (input.file == nullptr) {
        CloseSoundInput(input);
        why = Failed(FailureKind::NotSound, "not a sound file that libsndfile reads (" + LibraryWords(nullptr) + ")");
        return false;
    }
    return TakeFormat(input, info, false, why);
}

bool OpenSoundInput(const std::string& path, SoundInput& input, Failure& why) {
    if (path == "-") return OpenSoundStream(STDIN_FILENO, input, why);
    input = SoundInput{nullptr, SoundFormat{0, 0, -1, "", "", 1.0, false}, "", nullptr, nullptr};
    // The system's reason first: libsndfile's own words for a missing file
    // are less plain.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        why = Failed(FailureKind::System, "cannot open the file (" + SystemWords(error) + ")", error);
        return false;
    }
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(fd);
        why = Failed(FailureKind::System, "a folder, not a sound file", EISDIR);
        return false;
    }
    SF_INFO info{};
    input.file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (input.file == nullptr) {
        close(fd);
        why = Failed(FailureKind::NotSound, "not a sound file that libsndfile reads (" + LibraryWords(nullptr) + ")");
        return false;
    }
    ReadUnfinishedWav(fd, input, info);
    return TakeFormat(input, info, false, why);
}

bool ReadSoundFrames(SoundInput& input, float* samples, std::size_t frames, std::size_t& read, Failure& why) {
    const sf_count_t got = sf_readf_float(input.file, samples, static_cast<sf_count_t>(frames));
    read = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (read < frames && sf_error(input.file) != SF_ERR_NO_ERROR) {
        why = Failed(FailureKind::System, "reading failed (" + LibraryWords(input.file) + ")");
        return false;
    }
    if (read < frames && input.stream != nullptr && input.stream->error != 0) {
        const int error = input.stream->error;
        why = Failed(FailureKind::System, "reading failed (" + SystemWords(error) + ")", error);
        return false;
    }
    return true;
}

bool ReadSoundFrames16(SoundInput& input, int16_t* samples, std::size_t frames, std::size_t& read, Failure& why) {
    const sf_count_t got = sf_readf_short(input.file, samples, static_cast<sf_count_t>(frames));
    read = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (read < frames && sf_error(input.file) != SF_ERR_NO_ERROR) {
        why = Failed(FailureKind::System, "reading failed (" + LibraryWords(input.file) + ")");
        return false;
    }
    return true;
}

void CloseSoundInput(SoundInput& input) {
    if (input.file != nullptr) sf_close(input.file);
    input.file = nullptr;
    if (input.header != nullptr) sf_close(input.header);
    input.header = nullptr;
    delete input.tail;
    input.tail = nullptr;
    delete input.stream;
    input.stream = nullptr;
    delete input.memory;
    input.memory = nullptr;
}

}  // namespace host
}  // namespace quorvel
