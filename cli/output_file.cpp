#include "cli/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/status_words.h"
#include "interface/exports.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

constexpr int MostLinks = 40;  // as the system follows them

std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the system keeps files that only look like files: writing them is
// the point, replacing them would be wrong.
bool IsSystemPath(const std::string& path) { return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0; }

// Follows the symbolic links that `path` names, one after another, to the
// file at the end of the chain (which need not exist). False when the chain
// cannot be read or is too long; `system` tells when it passes through /dev
// or /proc.
bool FollowLinks(std::string& path, bool& system) {
    system = IsSystemPath(path);
    for (int hop = 0; hop <= MostLinks; ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        if (hop == MostLinks) return false;
        char target[4096];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
        const std::string next(target, static_cast<std::size_t>(length));
        path = next[0] == '/' ? next : Folder(path) + "/" + next;
        system = system || IsSystemPath(path);
    }
    return false;
}

// The temporary file's name while one exists, for the signal handler.
char TemporaryName[4096 + 32];
volatile std::sig_atomic_t HaveTemporary = 0;

extern "C" void RemoveTemporaryAndDie(int signal) {
    if (HaveTemporary != 0) unlink(TemporaryName);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

const int CleanedSignals[] = {SIGHUP, SIGINT, SIGTERM};

// While the temporary exists, an interrupting signal removes it first, and a
// file size limit makes the write fail instead of ending the program.
struct SignalGuard {
    struct sigaction saved[sizeof CleanedSignals / sizeof CleanedSignals[0]];
    struct sigaction savedSizeLimit;

    SignalGuard() {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = RemoveTemporaryAndDie;
        sigemptyset(&action.sa_mask);
        for (int signal : CleanedSignals) sigaddset(&action.sa_mask, signal);
        for (std::size_t i = 0; i < sizeof CleanedSignals / sizeof CleanedSignals[0]; ++i) {
            sigaction(CleanedSignals[i], &action, &saved[i]);
        }
        struct sigaction ignore;
        std::memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &savedSizeLimit);
    }
    ~SignalGuard() {
        for (std::size_t i = 0; i < sizeof CleanedSignals / sizeof CleanedSignals[0]; ++i) {
            sigaction(CleanedSignals[i], &saved[i], nullptr);
        }
        sigaction(SIGXFSZ, &savedSizeLimit, nullptr);
    }
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;
};

std::string SystemWords(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Writes the complete file under a temporary name beside `target` and renames
// it over `target`, with `mode` as its permissions.
std::string Replace(const std::string& target, const FileWriter& write, mode_t mode) {
    const std::string pattern = Folder(target) + "/.text2wav-XXXXXX";
    if (pattern.size() >= sizeof TemporaryName) return EncodeStatusWords(Text2SoundCannotOpen);
    SignalGuard guard;
    std::memcpy(TemporaryName, pattern.c_str(), pattern.size() + 1);
    const int file = mkstemp(TemporaryName);
    if (file < 0) return EncodeStatusWords(Text2SoundCannotOpen);
    HaveTemporary = 1;

    // The library takes paths of at most 199 bytes; a longer temporary name
    // is reached through the descriptor that holds it open.
    std::string written = TemporaryName;
    if (written.size() > LongestPathBytes) written = "/proc/self/fd/" + std::to_string(file);

    std::string why = write(file, written);
    if (why.empty() && fchmod(file, mode) != 0) {
        why = SystemWords("cannot set the file's permissions");
    } else if (why.empty() && fsync(file) != 0) {
        why = SystemWords("writing the file failed");
    }
    if (close(file) != 0 && why.empty()) why = SystemWords("writing the file failed");
    if (why.empty() && rename(TemporaryName, target.c_str()) != 0) why = SystemWords("cannot replace the file");
    if (!why.empty()) unlink(TemporaryName);
    HaveTemporary = 0;
    return why;
}

}  // namespace

std::string ReplaceFile(const std::string& path, const FileWriter& write) {
    std::string target = path;
    bool system = false;
    if (!FollowLinks(target, system)) return "cannot follow the symbolic link (a loop, or too many links?)";

    struct stat status;
    const bool exists = stat(target.c_str(), &status) == 0;
    if (system || (exists && !S_ISREG(status.st_mode))) return write(-1, path);

    // A replaced file keeps its permissions; a new one gets what the library
    // would have given it.
    if (exists) return Replace(target, write, status.st_mode & 07777);
    const mode_t mask = umask(0);
    umask(mask);
    return Replace(target, write, 0666 & ~mask);
}

std::string WriteMessageFile(const std::string& wavPath, const WideText& message) {
    return ReplaceFile(wavPath, [&message](int, const std::string& path) {
        const int32_t status = Text2Sound(message.c_str(), ToWide(path).c_str());
        return status == Text2SoundOk ? std::string() : std::string(EncodeStatusWords(status));
    });
}

}  // namespace text2wav
