"""Every way a call fails: the exception and the host's words, and the
interpreter and the receiver usable afterwards."""

import re
import wave

import numpy
import pytest

import quorveltext2wav


def write_wav(path, rate, samples, channels=1):
    with wave.open(str(path), "wb") as file:
        file.setnchannels(channels)
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes(numpy.asarray(samples, dtype="<i2").tobytes())
    return path


def still_working():
    data = quorveltext2wav.encode("still here")
    assert quorveltext2wav.decode(data) == "still here"
    assert [m.text for m in quorveltext2wav.receive(quorveltext2wav.encode_samples("ok"), 8000)] == ["ok"]


ENCODE_FAILURES = [
    ("x" * 2000, ValueError, "the message is 2000 bytes long; the format carries at most 1999"),
    ("\u00e9" * 1000, ValueError, "the message is 2000 bytes long"),
    ("a\0b", ValueError, "zero character"),
    (b"bytes", TypeError, ""),
    (None, TypeError, ""),
]


@pytest.mark.parametrize("text,error,words", ENCODE_FAILURES, ids=range(len(ENCODE_FAILURES)))
def test_encode_failures(text, error, words):
    for call in (quorveltext2wav.encode, quorveltext2wav.encode_samples):
        with pytest.raises(error, match=words):
            call(text)
    still_working()


def check_system_failures(call, folder):
    """A missing file and a folder: OSErrors of their kind, with the path."""
    missing = folder / "missing.wav"
    with pytest.raises(FileNotFoundError, match="cannot open the file") as raised:
        call(missing)
    assert raised.value.filename == str(missing)
    with pytest.raises(IsADirectoryError) as raised:
        call(folder)
    assert raised.value.filename == str(folder)


def test_decode_failures_of_files(tmp_path):
    check_system_failures(quorveltext2wav.decode, tmp_path)
    cases = [
        (write_wav(tmp_path / "fast.wav", 44100, [0] * 4410), "the sample rate is 44100 Hz; the decoder needs 8000 Hz"),
        (write_wav(tmp_path / "stereo.wav", 8000, [0] * 4000, 2),
         "unsupported format: the decoder takes one channel \\(mono\\) only"),
        (write_wav(tmp_path / "short.wav", 8000, [0] * 100), "too short: 100 samples"),
        (write_wav(tmp_path / "silence.wav", 8000, [0] * 8000), "no message found"),
    ]
    for path, words in cases:
        with pytest.raises(ValueError, match=re.escape(str(path)) + ": " + words):
            quorveltext2wav.decode(path)
    with pytest.raises(ValueError, match="embedded null byte"):
        quorveltext2wav.decode("a\0b")
    still_working()


def test_decode_failures_of_bytes():
    data = quorveltext2wav.encode("cut")
    cases = [
        (b"", "shorter than its 12-byte header"),
        (b"RIFF\x00\x00\x00\x00JUNKJUNKJUNK", "not a RIFF/WAVE file"),
        (data[:100], "cut short inside its data chunk"),
    ]
    for content, words in cases:
        with pytest.raises(ValueError, match=words):
            quorveltext2wav.decode(content)
    with pytest.raises(TypeError):
        quorveltext2wav.decode(42)
    still_working()


RECEIVER_REFUSALS = [
    ((0,), "the sample rate is outside 8000 to 96000 Hz \\(got 0\\)"),
    ((7999,), "outside 8000 to 96000 Hz"),
    ((96001,), "outside 8000 to 96000 Hz"),
    ((2**40,), "outside 8000 to 96000 Hz"),
    ((8000, 0), "the channel count is outside 1 to 8 \\(got 0\\)"),
    ((8000, 9), "the channel count is outside 1 to 8"),
]


@pytest.mark.parametrize("arguments,words", RECEIVER_REFUSALS, ids=range(len(RECEIVER_REFUSALS)))
def test_receiver_refuses_rates_and_channel_counts(arguments, words):
    with pytest.raises(ValueError, match=words):
        quorveltext2wav.Receiver(*arguments)
    with pytest.raises(TypeError):
        quorveltext2wav.Receiver(8000.5)
    still_working()


BAD_BLOCKS = [
    (numpy.zeros(10, dtype=numpy.int32), "samples must be int16, float32 or float64, not int32"),
    (numpy.zeros(10, dtype=numpy.uint8), "not uint8"),
    (numpy.zeros(10, dtype=numpy.complex64), "not complex64"),
    (numpy.zeros(10, dtype=bool), "not bool"),
    ([1, 2, 3], "not int64"),
    ("text", "not <U4|not str"),
    (numpy.zeros((10, 2, 2), dtype=numpy.int16), "shape \\(frames,\\) or \\(frames, channels\\)"),
    (numpy.zeros((10, 3), dtype=numpy.int16), "the samples have 3 channels \\(this receiver takes 2\\)"),
    (numpy.zeros(10, dtype=numpy.int16), "one channel; give shape \\(frames, channels\\)"),
    (numpy.array([[0.0, numpy.nan]], dtype=numpy.float32), "NaN or an infinite value"),
    (numpy.array([[numpy.inf, 0.0]]), "NaN or an infinite value"),
]


@pytest.mark.parametrize("block,words", BAD_BLOCKS, ids=range(len(BAD_BLOCKS)))
def test_a_refused_block_leaves_the_receiver_as_it_was(block, words):
    stereo = numpy.stack([quorveltext2wav.encode_samples("kept")] * 2, axis=1)
    receiver = quorveltext2wav.Receiver(8000, 2)
    half = len(stereo) // 2
    found = receiver.push(stereo[:half])
    with pytest.raises(ValueError, match=words):
        receiver.push(block)
    found += receiver.push(stereo[half:]) + receiver.flush()
    assert found == quorveltext2wav.receive(stereo, 8000)
    assert [m.text for m in found] == ["kept"]


def test_receive_refuses_what_a_receiver_refuses():
    with pytest.raises(ValueError, match="the channel count is outside 1 to 8 \\(got 9\\)"):
        quorveltext2wav.receive(numpy.zeros((10, 9), dtype=numpy.int16), 8000)
    with pytest.raises(ValueError, match="outside 8000 to 96000 Hz"):
        quorveltext2wav.receive(numpy.zeros(10, dtype=numpy.int16), 0)
    still_working()


def test_a_push_after_flush_is_refused_and_flush_may_come_twice():
    receiver = quorveltext2wav.Receiver(8000)
    assert receiver.flush() == []
    for block in (numpy.zeros(10, dtype=numpy.int16), numpy.zeros(0, dtype=numpy.float32)):
        with pytest.raises(ValueError, match="the stream was already flushed"):
            receiver.push(block)
    assert receiver.flush() == []
    still_working()


def test_receive_file_failures(tmp_path):
    check_system_failures(quorveltext2wav.receive_file, tmp_path)
    text = tmp_path / "text.wav"
    text.write_text("not a sound\n")
    with pytest.raises(ValueError, match="text.wav: not a sound file that libsndfile reads"):
        quorveltext2wav.receive_file(text)
    slow = write_wav(tmp_path / "slow.wav", 4000, [0] * 4000)
    with pytest.raises(ValueError, match="the sample rate is 4000 Hz; the receiver takes 8000 to 96000 Hz"):
        quorveltext2wav.receive_file(slow)
    still_working()
