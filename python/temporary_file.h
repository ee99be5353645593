// A private scratch file for the library's file-based calls: Text2Sound
// writes a file, and the exact decoder reads one, but the module's callers
// hand over and take back bytes.
//
// It is made by mkstemp (mode 0600, a name no one else has) in $TMPDIR, or
// in /tmp when $TMPDIR is unset or unfit for the library's boundary (not
// plain printable ASCII, or too long for a path of at most 199 bytes); when
// that folder does not take it (missing, not writable), in /tmp, /var/tmp
// or /usr/tmp, as Python's tempfile falls back. It is removed when the
// object goes.
#ifndef QUORVEL_PYTHON_TEMPORARY_FILE_H
#define QUORVEL_PYTHON_TEMPORARY_FILE_H

#include <string>

namespace quorvel_python {

class TemporaryFile {
public:
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // False when the file could not be made; `error` holds errno then.
    bool made() const { return descriptor_ >= 0; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

    // The file's whole content, read from its start: false with errno in
    // `error` when reading fails.
    bool ReadAll(std::string& bytes);
    // Writes `bytes` as the file's whole content: false with errno in
    // `error` when writing fails.
    bool WriteAll(const char* bytes, std::size_t count);

private:
    int descriptor_ = -1;
    int error_ = 0;
    std::string folder_;
    std::string path_;
};

}  // namespace quorvel_python

#endif
