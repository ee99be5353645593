// A block of samples from Python as the receiver's push calls take it:
// interleaved frames of int16 (full scale 32768) or of floats (full scale
// 1.0), read in place when the array is C-contiguous in the machine's byte
// order, copied once into that layout otherwise.
#ifndef QUORVEL_PYTHON_SAMPLE_BLOCK_H
#define QUORVEL_PYTHON_SAMPLE_BLOCK_H

#include <cstddef>
#include <cstdint>

#include <pybind11/numpy.h>

namespace quorvel_python {

enum class SampleKind { Int16, Float32, Float64 };

struct SampleBlock {
    SampleKind kind;
    pybind11::array array;  // holds the samples alive while they are read
    const void* samples;    // frames x channels values, interleaved
    std::size_t frames;
    uint32_t channels;
};

// The samples of `source` (a numpy array, or anything numpy.asarray takes):
// int16, float32 or float64, of shape (frames,) or (frames, channels).
// `channels` is the receiver's count, or 0 to take it from the shape.
// ValueError for any other dtype or shape, or for a float that is NaN or
// infinite.
SampleBlock ToSampleBlock(const pybind11::handle& source, uint32_t channels);

}  // namespace quorvel_python

#endif
