// The module's failures as Python exceptions. Each is raised with the GIL
// held: the work done without it returns what failed, and the caller raises
// once it holds the GIL again.
#ifndef QUORVEL_PYTHON_PYTHON_ERRORS_H
#define QUORVEL_PYTHON_PYTHON_ERRORS_H

#include <string>

#include <pybind11/pybind11.h>

namespace quorvel_python {

// ValueError with `words`.
[[noreturn]] void RaiseValueError(const std::string& words);

// OSError(error, words, path): Python picks the subclass for the system's
// error number (FileNotFoundError, PermissionError, ...). Without a number
// (0: a read that failed midway, say) it is a plain OSError whose message is
// "path: words" and whose strerror is the words; its errno and filename are
// None.
[[noreturn]] void RaiseOsError(int error, const std::string& words, const pybind11::object& path);

// MemoryError, for the library's "out of memory" results.
[[noreturn]] void RaiseMemoryError(const std::string& words);

}  // namespace quorvel_python

#endif
