// The content of a bytes-like object (bytes, bytearray, memoryview, a numpy
// array's buffer), held for as long as the view lives; it must be one
// contiguous block.
#ifndef QUORVEL_PYTHON_CONTENT_VIEW_H
#define QUORVEL_PYTHON_CONTENT_VIEW_H

#include <cstddef>
#include <cstdint>

#include <pybind11/pybind11.h>

namespace quorvel_python {

class ContentView {
public:
    explicit ContentView(const pybind11::object& content) {
        if (PyObject_GetBuffer(content.ptr(), &view_, PyBUF_SIMPLE) != 0) throw pybind11::error_already_set();
    }
    ~ContentView() { PyBuffer_Release(&view_); }
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(view_.buf); }
    std::size_t count() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

}  // namespace quorvel_python

#endif
