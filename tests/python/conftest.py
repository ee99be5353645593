"""Shared fixtures of the Python module's tests: the built package on the
path (PYTHONPATH, set by CTest), the native encoder to compare with, and a
degraded recording made here with a fixed seed."""

import ctypes
import os
import shutil

import numpy
import quorveltext2wav
import pytest

RECORDING_RATE = 44100
# The sender's clock 0.6 % fast against the recorder's.
CLOCK_RATIO = 1.006
RECORDING_MESSAGES = ["first message, \u00e9t\u00e9 \u2713", "the second one"]


def _library_encode(text, path):
    """Text2Sound of the shared library, called through ctypes."""
    library = ctypes.CDLL(os.environ["QUORVEL_LIBRARY"])
    library.Text2Sound.restype = ctypes.c_int32
    library.Text2Sound.argtypes = [ctypes.POINTER(ctypes.c_uint16)] * 2

    def units(value):
        data = value.encode("utf-16-le", "surrogatepass")
        array = (ctypes.c_uint16 * (len(data) // 2 + 1))()
        ctypes.memmove(array, data, len(data))
        return array

    return library.Text2Sound(units(text), units(str(path)))


@pytest.fixture
def library_encode():
    if "QUORVEL_LIBRARY" not in os.environ:
        pytest.skip("QUORVEL_LIBRARY names no shared library")
    return _library_encode


@pytest.fixture
def host_program():
    program = os.environ.get("TEXT2WAV")
    if not program or not shutil.which(program):
        pytest.skip("TEXT2WAV names no text2wav program")
    return program


def tones_for(frame):
    """The int16 samples at 8000 Hz of any bytes, as the encoder makes them
    of a frame: 160 samples a bit, most significant bit first, each slot
    from phase 0."""
    bits = numpy.unpackbits(numpy.frombuffer(frame, dtype=numpy.uint8))
    slot = numpy.arange(160) / 8000.0
    tones = [numpy.sin(2 * numpy.pi * (1200 if bit else 600) * slot) for bit in bits]
    return numpy.round(numpy.concatenate(tones) * 32767).astype(numpy.int16)


def resample(samples, rate, ratio):
    """`samples` at 8000 Hz heard at `rate` Hz by a recorder whose clock is
    `ratio` slow: linear interpolation, so entirely deterministic."""
    seconds = len(samples) / 8000.0 / ratio
    times = numpy.arange(int(seconds * rate)) / rate * ratio * 8000.0
    return numpy.interp(times, numpy.arange(len(samples)), samples)


def make_recording():
    """Stereo at 44.1 kHz, float64: both messages, their signal at odd
    offsets and levels, white noise of its own in each channel (one of them
    loud), 0.6 % clock drift."""
    rng = numpy.random.default_rng(20240611)
    parts = [numpy.zeros(int(0.37 * RECORDING_RATE))]
    for text in RECORDING_MESSAGES:
        tones = quorveltext2wav.encode_samples(text).astype(numpy.float64) / 32768.0
        parts.append(0.6 * resample(tones, RECORDING_RATE, CLOCK_RATIO))
        parts.append(numpy.zeros(int(0.81 * RECORDING_RATE)))
    mono = numpy.concatenate(parts)
    left = 0.8 * mono + rng.normal(0.0, 0.02, len(mono))
    right = 0.5 * mono + rng.normal(0.0, 0.2, len(mono))
    return numpy.stack([left, right], axis=1)


@pytest.fixture(scope="session")
def recording():
    return make_recording()
