/*
 * Turns anything numpy.asarray accepts into samples the receiver can read as plain memory. The
 * dtype picks the sample kind and the shape the channel count; an array that passes both is
 * brought into C order and native byte order, and its floats are then scanned for NaN and
 * infinity. The scan runs without the GIL, which is back before an error is raised.
 */
#include "python/sample_block.h"

#include <cmath>
#include <string>

#include "python/python_errors.h"

namespace py = pybind11;

namespace quorvel_python {
namespace {

// Byte order plays no part here: a big-endian int16 array passes, and InPlaceLayout converts it.
// Unsigned 16-bit samples have kind 'u' and are refused.
SampleKind KindOf(const py::dtype& type) {
    const char kind = type.kind();
    const auto size = type.itemsize();
    if (kind == 'i' && size == 2) return SampleKind::Int16;
    if (kind == 'f' && size == 4) return SampleKind::Float32;
    if (kind == 'f' && size == 8) return SampleKind::Float64;
    RaiseValueError("samples must be int16, float32 or float64, not " + type.attr("name").cast<std::string>());
}

// The array in C order and native byte order: `array` itself when it is so.
py::array InPlaceLayout(const py::array& array, SampleKind kind) {
    // On failure ensure clears the Python error and returns an empty object, so the caller must
    // test the result.
    switch (kind) {
        case SampleKind::Int16: return py::array_t<int16_t, py::array::c_style>::ensure(array);
        case SampleKind::Float32: return py::array_t<float, py::array::c_style>::ensure(array);
        case SampleKind::Float64: break;
    }
    return py::array_t<double, py::array::c_style>::ensure(array);
}

uint32_t ChannelsOf(const py::array& array, uint32_t channels) {
    const std::string wanted = channels == 0 ? "" : " (this receiver takes " + std::to_string(channels) + ")";
    if (array.ndim() == 1) {
        // With two channels wanted, shape (480,) is refused here; with 0 or 1 it is 480 frames of
        // one channel.
        if (channels > 1) {
            RaiseValueError("samples of shape (frames,) are one channel; give shape (frames, channels)" + wanted);
        }
        return 1;
    }
    if (array.ndim() != 2) {
        RaiseValueError("samples must have shape (frames,) or (frames, channels), not " +
                        py::str(array.attr("shape")).cast<std::string>());
    }
    const py::ssize_t count = array.shape(1);
    if (count < 1 || (channels != 0 && count != static_cast<py::ssize_t>(channels))) {
        RaiseValueError("the samples have " + std::to_string(count) + " channels" + wanted);
    }
    // Capped because a plain cast would wrap: 4294967297 columns would pass for 1.
    return static_cast<uint32_t>(count > UINT32_MAX ? UINT32_MAX : count);
}

template <typename Float>
bool AllFinite(const Float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

// Whether every float of the block is finite; read without the GIL.
bool Finite(const SampleBlock& block) {
    const std::size_t count = block.frames * block.channels;
    // No Python object is touched while this lives; block.array keeps the memory alive.
    py::gil_scoped_release unlocked;
    switch (block.kind) {
        case SampleKind::Int16: return true;
        case SampleKind::Float32: return AllFinite(static_cast<const float*>(block.samples), count);
        case SampleKind::Float64: break;
    }
    return AllFinite(static_cast<const double*>(block.samples), count);
}

}  // namespace

SampleBlock ToSampleBlock(const py::handle& source, uint32_t channels) {
    const py::array given = py::module_::import("numpy").attr("asarray")(source);
    const SampleKind kind = KindOf(given.dtype());
    const uint32_t count = ChannelsOf(given, channels);
    py::array array = InPlaceLayout(given, kind);
    if (!array) RaiseValueError("the samples cannot be read as " + given.dtype().attr("name").cast<std::string>());
    const auto frames = static_cast<std::size_t>(array.ndim() == 0 ? 0 : array.shape(0));
    // The pointer leads into the same numpy array the block holds, so it lasts as long as the
    // block does.
    SampleBlock block{kind, array, array.data(), frames, count};
    if (!Finite(block)) RaiseValueError("the samples hold a NaN or an infinite value");
    return block;
}

}  // namespace quorvel_python
