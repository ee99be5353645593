"""Faults a user would meet, each caught here: threads held back by the GIL,
a full message queue resending a block, "-" taken for standard input, UTF-16
surrogate pairs miscounted, a repr with its figures swapped, a file that
fails midway raised as the wrong error, bytes taken as a path by one call and
as content by another, and encode() without its temporary folder."""

import ctypes
import ctypes.util
import os
import re
import subprocess
import sys
import threading
import time

import numpy
import pytest

import quorveltext2wav


def silence(seconds):
    return numpy.zeros(int(seconds * 8000), dtype=numpy.int16)


def messages_recording(texts):
    """`texts` one after another at 8000 Hz, 0.3 s apart."""
    parts = [silence(0.3)]
    for text in texts:
        parts += [quorveltext2wav.encode_samples(text), silence(0.3)]
    return numpy.concatenate(parts)


def write_flac(path, samples, rate=8000):
    """`samples` (int16, one channel) as a FLAC file, through libsndfile."""
    name = ctypes.util.find_library("sndfile")
    if name is None:
        pytest.skip("no libsndfile to write FLAC with")
    library = ctypes.CDLL(name)

    class Info(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                    ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

    library.sf_open.restype = ctypes.c_void_p
    library.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(Info)]
    library.sf_write_short.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    library.sf_close.argtypes = [ctypes.c_void_p]
    info = Info(0, rate, 1, 0x170000 | 0x0002, 0, 0)  # FLAC, 16-bit
    handle = library.sf_open(os.fsencode(str(path)), 0x20, ctypes.byref(info))
    assert handle, "libsndfile writes no FLAC here"
    data = numpy.ascontiguousarray(samples, dtype=numpy.int16)
    assert library.sf_write_short(handle, data.ctypes.data, len(data)) == len(data)
    library.sf_close(handle)
    return path


def test_push_lets_other_threads_run():
    # While one thread pushes blocks of tones (some tens of milliseconds
    # each), another keeps running Python: it stands still only for moments,
    # not for whole pushes.
    tones = numpy.concatenate([quorveltext2wav.encode_samples("x" * 200)] * 3).astype(numpy.float32) / 32768
    at_48k = numpy.interp(numpy.arange(len(tones) * 6) / 6, numpy.arange(len(tones)), tones).astype(numpy.float32)
    block = numpy.ascontiguousarray(numpy.stack([at_48k, at_48k], axis=1))
    receiver = quorveltext2wav.Receiver(48000, 2)
    pushes = []
    started = threading.Event()

    def push():
        started.set()
        end = time.perf_counter() + 1.5
        while time.perf_counter() < end:
            before = time.perf_counter()
            receiver.push(block)
            pushes.append((before, time.perf_counter()))

    pusher = threading.Thread(target=push)
    pusher.start()
    started.wait()
    ticks = []
    while pusher.is_alive():
        ticks.append(time.perf_counter())
    pusher.join()
    shortest = min(b - a for a, b in pushes)
    assert shortest > 0.01, "pushes too short to tell"
    # The time this thread spent in stretches at least half a push long.
    still = sum(b - a for a, b in zip(ticks, ticks[1:]) if b - a >= shortest / 2)
    pushing = pushes[-1][1] - pushes[0][0]
    assert still < pushing / 2, f"this thread stood still for {still:.2f} s of {pushing:.2f} s of pushes"


def test_more_messages_in_one_array_than_the_queue_holds():
    texts = [f"message {i:02d}" for i in range(40)]
    recording = messages_recording(texts)
    found = quorveltext2wav.receive(recording, 8000)
    assert [m.text for m in found] == texts
    starts = [m.start_frame for m in found]
    assert starts == sorted(set(starts))
    # Pushed as one block into a receiver as well, then flushed.
    receiver = quorveltext2wav.Receiver(8000)
    assert [m.text for m in receiver.push(recording) + receiver.flush()] == texts


def test_a_file_named_dash_is_that_file(tmp_path):
    messages_file = tmp_path / "-"
    quorveltext2wav_samples = messages_recording(["the file named dash"])
    write_flac(messages_file, quorveltext2wav_samples)
    other = write_flac(tmp_path / "other.flac", messages_recording(["standard input"]))
    program = "import quorveltext2wav; print([m.text for m in quorveltext2wav.receive_file('-')])"
    with open(other, "rb") as stdin:
        run = subprocess.run([sys.executable, "-c", program], cwd=tmp_path, stdin=stdin, capture_output=True,
                             text=True, check=True)
    assert run.stdout == "['the file named dash']\n"


MESSAGE_LENGTHS = [
    ("\U0001F600" * 500, 2000),  # a surrogate pair in UTF-16 is four bytes of UTF-8
    ("\U0001F600" * 499 + "abc", 1999),
    ("\ud800" * 666 + "a", 1999),  # a lone surrogate becomes U+FFFD's three
    ("\ud800" * 667, 2001),
    ("\u00e9" * 999 + "a", 1999),
    ("\u20ac" * 666 + "\u00e9", 2000),
]


@pytest.mark.parametrize("text,length", MESSAGE_LENGTHS, ids=range(len(MESSAGE_LENGTHS)))
def test_a_message_is_measured_in_utf8_bytes(text, length):
    for call in (quorveltext2wav.encode, quorveltext2wav.encode_samples):
        if length <= 1999:
            assert len(call(text)) > 0
        else:
            with pytest.raises(ValueError, match=f"the message is {length} bytes long; the format carries at most 1999"):
                call(text)


def test_the_repr_shows_each_figure_under_its_own_name():
    # Heard at 1.015 times the rate, in noise: figures that differ.
    samples = messages_recording(["figures"]).astype(numpy.float64) / 32768
    slow = numpy.interp(numpy.arange(int(len(samples) * 1.015)) / 1.015, numpy.arange(len(samples)), samples)
    noisy = 0.5 * slow + numpy.random.default_rng(11).normal(0.0, 0.1, len(slow))
    (message,) = quorveltext2wav.receive(noisy, 8000)
    text = repr(message)
    assert text.startswith("Message(text='figures', ") and text.endswith(")")
    shown = dict(re.findall(r"(\w+)=([-0-9.]+)", text))
    assert set(shown) == {"start_seconds", "end_seconds", "confidence", "snr_db", "rate_ratio", "channel"}
    for name, value in shown.items():
        digits = len(value.split(".")[1]) if "." in value else 0
        assert float(value) == pytest.approx(getattr(message, name), abs=0.51 * 10 ** -digits), name
    # Figures that differ, so that a swap shows.
    assert len({round(message.confidence, 2), round(message.snr_db, 2), round(message.rate_ratio, 2)}) == 3


def test_a_file_that_fails_midway_is_an_oserror_with_the_hosts_words(tmp_path, host_program):
    whole = write_flac(tmp_path / "whole.flac", messages_recording(["cut short"] * 3))
    cut = tmp_path / "cut.flac"
    cut.write_bytes(whole.read_bytes()[: whole.stat().st_size * 2 // 3])
    with pytest.raises(OSError) as raised:
        quorveltext2wav.receive_file(cut)
    host = subprocess.run([host_program, "receive", str(cut)], capture_output=True, text=True)
    assert host.returncode == 1
    words = host.stderr.strip().removeprefix("text2wav: ")
    assert str(raised.value) == words
    assert "reading failed" in words and "None" not in str(raised.value)
    assert type(raised.value) is OSError


def test_bytes_are_a_files_content_for_every_call(tmp_path):
    path = tmp_path / "message.wav"
    data = quorveltext2wav.encode("as content")
    path.write_bytes(data)
    for content in (data, bytearray(data), memoryview(data)):
        assert quorveltext2wav.decode(content) == "as content"
        assert [m.text for m in quorveltext2wav.receive_file(content)] == ["as content"]
    # A path held as bytes is content too: no such sound.
    for call in (quorveltext2wav.decode, quorveltext2wav.receive_file):
        with pytest.raises(ValueError):
            call(os.fsencode(str(path)))
    flac = write_flac(tmp_path / "message.flac", messages_recording(["flac bytes"]))
    assert [m.text for m in quorveltext2wav.receive_file(flac.read_bytes())] == ["flac bytes"]
    with pytest.raises(ValueError, match="not a sound file that libsndfile reads"):
        quorveltext2wav.receive_file(b"not a sound")


def test_encode_with_a_missing_temporary_folder(tmp_path):
    program = "import quorveltext2wav; print(quorveltext2wav.decode(quorveltext2wav.encode('no folder')))"
    environment = dict(os.environ, TMPDIR=str(tmp_path / "missing"))
    run = subprocess.run([sys.executable, "-c", program], env=environment, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "no folder\n"
