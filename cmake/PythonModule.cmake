# What the Python module (python/) needs on this machine: a Python 3 with its
# headers and numpy, pybind11, and libsndfile for receive_file. Sets
# QUORVEL_PYTHON_FOUND and, when something is missing, QUORVEL_PYTHON_MISSING
# with what it is.
#
# The interpreter is the system's own /usr/bin/python3 where it exists, as
# the module installs where that interpreter finds modules (Debian's
# dist-packages); a python3 found first on PATH (pyenv, a virtual
# environment) would be another interpreter with its own ABI and modules.
# Give -DPython3_EXECUTABLE=... to build for another one.
#
# The module is a native extension of the build machine's interpreter, so
# it is left out of cross builds (its headers and the interpreter are the
# build machine's), of builds whose word size differs from the
# interpreter's (-m32), and of Windows builds.
include_guard(GLOBAL)
include("${PROJECT_SOURCE_DIR}/cmake/SoundFiles.cmake")

set(QUORVEL_PYTHON_FOUND OFF)
set(QUORVEL_PYTHON_MISSING "")
if(CMAKE_CROSSCOMPILING OR WIN32)
    set(QUORVEL_PYTHON_MISSING "a native build (this one is for another system)")
    return()
endif()
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python 3 interpreter the module is built for")
endif()
find_package(Python3 3.7 QUIET COMPONENTS Interpreter Development.Module NumPy)
if(NOT Python3_FOUND)
    set(QUORVEL_PYTHON_MISSING "Python 3 with its headers and numpy (python3-dev, python3-numpy)")
    return()
endif()
execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import struct; print(struct.calcsize('P'))"
    OUTPUT_VARIABLE QUORVEL_PYTHON_POINTER_BYTES OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT QUORVEL_PYTHON_POINTER_BYTES STREQUAL CMAKE_SIZEOF_VOID_P)
    set(QUORVEL_PYTHON_MISSING "a Python of this build's word size")
    return()
endif()
find_package(pybind11 2.6 CONFIG QUIET)
if(NOT pybind11_FOUND)
    set(QUORVEL_PYTHON_MISSING "pybind11 (pybind11-dev)")
    return()
endif()
if(NOT QUORVEL_HAVE_SNDFILE)
    set(QUORVEL_PYTHON_MISSING "libsndfile (libsndfile1-dev)")
    return()
endif()
set(QUORVEL_PYTHON_FOUND ON)
