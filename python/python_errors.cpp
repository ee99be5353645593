#include "python/python_errors.h"

namespace py = pybind11;

namespace quorvel_python {

void RaiseValueError(const std::string& words) { throw py::value_error(words); }

void RaiseOsError(int error, const std::string& words, const py::object& path) {
    const py::object type = py::reinterpret_borrow<py::object>(PyExc_OSError);
    py::object exception;
    if (error != 0) {
        exception = type(error, words, path);
    } else {
        // No filename attribute: with one, OSError shows itself as
        // "[Errno None] None: 'path'" and the words are lost.
        exception = type(path.is_none() ? words : py::str(path).cast<std::string>() + ": " + words);
        exception.attr("strerror") = py::str(words);
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

void RaiseMemoryError(const std::string& words) {
    PyErr_SetString(PyExc_MemoryError, words.c_str());
    throw py::error_already_set();
}

}  // namespace quorvel_python
