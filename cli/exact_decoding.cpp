#include "cli/exact_decoding.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/arguments.h"
#include "cli/receiver_hint.h"
#include "host/exact_decoding.h"
#include "interface/encode_wav_text.h"

namespace text2wav {

using namespace quorvel::host;

namespace {

// Whether `path` names a stream (a FIFO, a pipe such as /dev/stdin, a
// device, a socket): read once, as it comes, and never sought.
bool IsStream(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Up to `count` bytes of `descriptor` into `into`: fewer only at the end of
// the stream or when reading fails, which ends it as the end would.
std::size_t ReadStream(int descriptor, uint8_t* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = read(descriptor, into + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// A stream's bytes for the decoder: first those already held, then the
// rest of the stream as it comes; a skip reads past the bytes.
struct HeldThenStream {
    const std::vector<uint8_t>& held;
    std::size_t at;
    int descriptor;
};

std::size_t ReadHeldThenStream(void* context, void* into, std::size_t bytes) {
    auto* source = static_cast<HeldThenStream*>(context);
    auto* out = static_cast<uint8_t*>(into);
    std::size_t done = 0;
    if (source->at < source->held.size()) {
        const std::size_t left = source->held.size() - source->at;
        done = bytes < left ? bytes : left;
        std::copy(source->held.begin() + static_cast<std::ptrdiff_t>(source->at),
                  source->held.begin() + static_cast<std::ptrdiff_t>(source->at + done), out);
        source->at += done;
    }
    return done + ReadStream(source->descriptor, out + done, bytes - done);
}

bool SkipHeldThenStream(void* context, uint32_t distance) {
    uint8_t discard[4096];
    for (uint32_t left = distance; left > 0;) {
        const uint32_t step = left < sizeof discard ? left : static_cast<uint32_t>(sizeof discard);
        if (ReadHeldThenStream(context, discard, step) != step) return true;  // the end: the next read finds it
        left -= step;
    }
    return true;
}

// The decoder on the stream at `path`: the stream is read into memory, up to
// the largest file the encoder makes and one byte more, and decoded there,
// so that what a file decodes to, its bytes through a pipe decode to as well
// (a chunk before the data is skipped in memory). A longer stream is decoded
// as it comes, from the bytes held on, skipping by reading; it is held in
// memory no further. `bytes` is the stream when it was held whole, else
// empty. False when the stream cannot be opened (the decoder then says why).
bool DecodeStream(const std::string& path, std::vector<uint8_t>& bytes, ExactText& decoded) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    std::vector<uint8_t> held(std::size_t{quorvel::LongestWavBytes} + 1);
    held.resize(ReadStream(descriptor, held.data(), held.size()));
    if (held.size() <= quorvel::LongestWavBytes) {
        decoded = DecodeWavMemory(held.data(), held.size(), true);
        bytes.swap(held);
    } else {
        HeldThenStream rest{held, 0, descriptor};
        const quorvel::ByteSource source{&rest, ReadHeldThenStream, SkipHeldThenStream, false, 0};
        decoded = DecodeWavStream(source, true);
    }
    close(descriptor);
    return true;
}

// What a decoding gave, in decode's words; `found` is asked, with `hint`,
// whether the receiver finds a message where the decoder found none.
template <class Found>
ExactDecoding Result(const ExactText& decoded, bool hint, Found found) {
    ExactDecoding exact{false, "", "", 0, 0};
    if (!decoded.decoded) {
        exact.reason = decoded.why.words;
        if (hint && decoded.why.kind != FailureKind::NoMemory && found()) {
            exact.reason += " (text2wav receive finds a message in it)";
        }
        return exact;
    }
    exact.decoded = true;
    exact.text = decoded.text;
    exact.frameSlots = decoded.frameSlots;
    exact.weakSlots = decoded.weakSlots;
    return exact;
}

}  // namespace

ExactDecoding DecodeExactly(const std::string& path, bool hint) {
    ExactDecoding exact{false, "", "", 0, 0};
    // The paths that decode refuses before it reads anything.
    if (!IsValidUtf8(path)) {
        exact.reason = "the input path is not valid UTF-8 text";
        return exact;
    }
    if (path.size() > LongestPathBytes) {
        exact.reason = "the path is " + std::to_string(path.size()) + " bytes long; at most " +
                       std::to_string(LongestPathBytes) + " are possible";
        return exact;
    }
    std::vector<uint8_t> stream;
    ExactText decoded;
    if (!IsStream(path) || !DecodeStream(path, stream, decoded)) decoded = DecodeWavFile(path, true);
    // A recording that is not exactly what encode writes (another rate, an
    // offset, stereo, another format) may still carry a message that the
    // receiver finds: the words point the way. Only a regular file is read
    // again, and a stream that was held whole.
    const auto found = [&] {
        return stream.empty() ? ReceiverFindsMessage(path) : ReceiverFindsMessageIn(stream.data(), stream.size());
    };
    return Result(decoded, hint, found);
}

ExactDecoding DecodeExactlyInMemory(const uint8_t* bytes, std::size_t count) {
    return Result(DecodeWavMemory(bytes, count, true), false, [] { return false; });
}

}  // namespace text2wav
