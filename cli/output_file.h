// How text2wav writes OUT.wav (and the pictures of `inspect --svg`).
//
// The library's Text2Sound opens the path it is given and writes it in place,
// so a failure or a signal midway leaves a truncated file where a good one
// was, and writers of one path at once mix their bytes. The host does better
// for regular files: it writes the whole file beside the target under a
// private temporary name (same folder, so on the same file system), flushes
// it to the disk and renames it over the target. Readers and concurrent
// writers then see the old file or a whole new one; a failure leaves the old
// file as it was and no temporary behind.
//
// A symbolic link is followed to the file it names, which is replaced; the
// link stays. A target that exists and is not a regular file (a device, a
// FIFO) and any path under /dev or /proc (such as /dev/stdout) is written
// straight through Text2Sound, as there is nothing to replace.
#ifndef QUORVEL_CLI_OUTPUT_FILE_H
#define QUORVEL_CLI_OUTPUT_FILE_H

#include <functional>
#include <string>

#include "cli/arguments.h"

namespace text2wav {

// Fills a file: either the open temporary (its descriptor, and a path to it
// of at most 199 bytes) or, with a descriptor of -1, the target's own path.
// Returns the empty string on success, otherwise the words for what failed.
using FileWriter = std::function<std::string(int descriptor, const std::string& path)>;

// Writes the file at `path` through `write`, as above.
std::string ReplaceFile(const std::string& path, const FileWriter& write);

// Writes `message` as the WAV file `wavPath` (as above). Returns the empty
// string on success, otherwise the words for what failed.
std::string WriteMessageFile(const std::string& wavPath, const WideText& message);

}  // namespace text2wav

#endif
