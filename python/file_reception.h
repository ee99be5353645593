// receive_file: the receiver over a sound file read by libsndfile, exactly
// as text2wav receive reads and receives it.
#ifndef QUORVEL_PYTHON_FILE_RECEPTION_H
#define QUORVEL_PYTHON_FILE_RECEPTION_H

#include <pybind11/pybind11.h>

namespace quorvel_python {

// The messages in the sound file at `path` (str or os.PathLike), or in the
// file whose content `path` is (bytes, bytearray, memoryview). OSError when
// the file cannot be opened or read, ValueError when it is no sound file
// libsndfile reads or has a rate or channel count the receiver does not
// take.
pybind11::list ReceiveFile(const pybind11::object& path);

}  // namespace quorvel_python

#endif
