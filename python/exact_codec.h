// The exact library from Python: encode and encode_samples through the
// engine's encoder into memory (the bytes Text2Sound writes), decode through
// the engine's decoding pipeline (the one behind Sound2Text and text2wav
// decode) on a path or on bytes in place, which also says why a file gives
// no text.
#ifndef QUORVEL_PYTHON_EXACT_CODEC_H
#define QUORVEL_PYTHON_EXACT_CODEC_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace quorvel_python {

// The WAV file's bytes for `text`, as Text2Sound writes them.
pybind11::bytes Encode(const pybind11::str& text);

// The samples of that file: int16 at 8000 Hz, one channel.
pybind11::array_t<int16_t> EncodeSamples(const pybind11::str& text);

// The text of a WAV file: `source` is a path (str or os.PathLike) or the
// file's bytes (any object with the buffer protocol).
pybind11::str Decode(const pybind11::object& source);

}  // namespace quorvel_python

#endif
