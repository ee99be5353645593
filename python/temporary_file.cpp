#include "python/temporary_file.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

#include "interface/to_narrow.h"

namespace quorvel_python {
namespace {

const char NameTemplate[] = "/quorveltext2wav-XXXXXX";

// $TMPDIR when the library takes a path in it, else /tmp.
std::string ScratchFolder() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || folder[0] != '/') return "/tmp";
    const std::string chosen = folder;
    if (chosen.size() + sizeof NameTemplate > quorvel::PathBufferBytes) return "/tmp";
    for (const char c : chosen) {
        if (c < 0x20 || c > 0x7E) return "/tmp";
    }
    return chosen;
}

// Makes the file in `folder`: its descriptor, or -1 with errno.
int MakeIn(const std::string& folder, std::string& path) {
    std::vector<char> name(folder.begin(), folder.end());
    name.insert(name.end(), NameTemplate, NameTemplate + sizeof NameTemplate);
    const int descriptor = mkstemp(name.data());
    if (descriptor >= 0) path = name.data();
    return descriptor;
}

}  // namespace

// The first folder that takes the file, in the order Python's tempfile
// tries them: $TMPDIR (when fit), /tmp, /var/tmp, /usr/tmp. The error kept
// is the first folder's, which is the one the user chose.
TemporaryFile::TemporaryFile() : folder_(ScratchFolder()) {
    descriptor_ = MakeIn(folder_, path_);
    if (descriptor_ >= 0) return;
    error_ = errno;
    for (const char* other : {"/tmp", "/var/tmp", "/usr/tmp"}) {
        if (folder_ == other) continue;
        descriptor_ = MakeIn(other, path_);
        if (descriptor_ >= 0) {
            folder_ = other;
            error_ = 0;
            return;
        }
    }
}

TemporaryFile::~TemporaryFile() {
    if (descriptor_ < 0) return;
    unlink(path_.c_str());
    close(descriptor_);
}

bool TemporaryFile::ReadAll(std::string& bytes) {
    bytes.clear();
    char block[65536];
    for (off_t at = 0;;) {
        const ssize_t got = pread(descriptor_, block, sizeof block, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error_ = errno;
            return false;
        }
        if (got == 0) return true;
        bytes.append(block, static_cast<std::size_t>(got));
        at += got;
    }
}

bool TemporaryFile::WriteAll(const char* bytes, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        const ssize_t put = pwrite(descriptor_, bytes + done, count - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            error_ = errno;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace quorvel_python
