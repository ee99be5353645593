// What text2wav takes from the command line and standard input: UTF-8 text,
// handed to the library as UTF-16 (host/library_text.h).
#ifndef QUORVEL_CLI_ARGUMENTS_H
#define QUORVEL_CLI_ARGUMENTS_H

#include <string>

#include "host/library_text.h"

namespace text2wav {

using namespace quorvel::host;

// ExitDone when the library can take `path`; otherwise says why on standard
// error, naming the path by its `role` ("input", "output"), and gives the
// exit status.
int CheckPath(const std::string& path, const char* role);

}  // namespace text2wav

#endif
