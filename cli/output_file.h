// How text2wav writes OUT.wav.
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

#include <string>

#include "cli/arguments.h"

namespace text2wav {

// Writes `message` as the WAV file `wavPath` (as above). Returns the empty
// string on success, otherwise the words for what failed.
std::string WriteMessageFile(const std::string& wavPath, const WideText& message);

}  // namespace text2wav

#endif
