"""The receiver from Python: a degraded recording pushed whole, in blocks
of random sizes, as int16, float32 and float64 and in other layouts, and
receivers on two threads at once."""

import json
import subprocess
import threading
import wave

import numpy
import pytest

import quorveltext2wav
from conftest import CLOCK_RATIO, RECORDING_MESSAGES, RECORDING_RATE, tones_for


def fields(message):
    return (message.text, message.bytes, message.start_frame, message.end_frame, message.channel,
            message.confidence, message.snr_db, message.rate_ratio)


def as_int16(samples):
    return numpy.round(numpy.clip(samples, -1.0, 32767 / 32768) * 32768).astype(numpy.int16)


def test_the_recording_is_what_it_claims(recording):
    assert recording.shape[1] == 2 and recording.dtype == numpy.float64
    assert len(recording) > 8 * RECORDING_RATE
    # The right channel's noise is loud: 0.2 rms against tones of 0.3 peak.
    noise = recording[: int(0.3 * RECORDING_RATE), 1]
    assert 0.15 < noise.std() < 0.25


def test_a_whole_recording_gives_its_messages(recording):
    messages = quorveltext2wav.receive(recording, RECORDING_RATE)
    assert [m.text for m in messages] == RECORDING_MESSAGES
    first = messages[0]
    assert first.bytes == RECORDING_MESSAGES[0].encode("utf-8")
    assert first.start_seconds == pytest.approx(0.37, abs=0.01)
    assert first.end_seconds > first.start_seconds
    assert first.rate_ratio == pytest.approx(CLOCK_RATIO, abs=0.002)
    assert first.channel == 0 and 0.5 < first.confidence <= 1.0 and first.snr_db > 10
    assert repr(first).startswith("Message(text='first message, \u00e9t\u00e9 \u2713', start_seconds=0.37")


def test_blocks_of_random_sizes_give_the_same_messages(recording):
    whole = quorveltext2wav.receive(recording, RECORDING_RATE)
    rng = numpy.random.default_rng(7)
    receiver = quorveltext2wav.Receiver(RECORDING_RATE, 2)
    pushed = []
    at = 0
    while at < len(recording):
        size = int(rng.choice([0, 1, rng.integers(2, 300), rng.integers(300, 20000)]))
        pushed += receiver.push(recording[at : at + size])
        at += size
    pushed += receiver.flush()
    assert [fields(m) for m in pushed] == [fields(m) for m in whole]
    assert pushed == whole


def test_int16_float32_and_float64_arrays_agree(recording):
    pcm = as_int16(recording)
    from_int16 = quorveltext2wav.receive(pcm, RECORDING_RATE)
    assert [m.text for m in from_int16] == RECORDING_MESSAGES
    for floats in (pcm.astype(numpy.float32) / 32768, pcm.astype(numpy.float64) / 32768):
        assert quorveltext2wav.receive(floats, RECORDING_RATE) == from_int16


def test_any_layout_gives_the_messages_of_the_contiguous_array(recording):
    pcm = as_int16(recording)
    expected = quorveltext2wav.receive(pcm, RECORDING_RATE)
    fortran = numpy.asfortranarray(pcm)
    swapped = pcm.astype(">i2")
    frozen = pcm.copy()
    frozen.setflags(write=False)
    strided = numpy.repeat(pcm, 2, axis=1)[:, ::2]
    for layout in (fortran, swapped, frozen, strided):
        assert quorveltext2wav.receive(layout, RECORDING_RATE) == expected
    # One channel, as (frames,) and as (frames, 1).
    left = quorveltext2wav.receive(pcm[:, 0], RECORDING_RATE)
    assert [m.text for m in left] == RECORDING_MESSAGES
    assert quorveltext2wav.receive(pcm[:, :1], RECORDING_RATE) == left


def test_a_payloads_text_is_receive_jsons(host_program, tmp_path):
    # Invalid UTF-8, a control character and a zero byte in the payload.
    payload = b"a\xff\x01b\x00c \xe2\x9c"
    samples = numpy.concatenate([numpy.zeros(800, numpy.int16), tones_for(b"\x02" + payload + b"\x03")])
    (message,) = quorveltext2wav.receive(samples, 8000)
    assert message.bytes == payload
    assert message.text == "a\ufffd\x01b\x00c \ufffd\ufffd"
    path = tmp_path / "controls.wav"
    with wave.open(str(path), "wb") as file:
        file.setnchannels(1)
        file.setsampwidth(2)
        file.setframerate(8000)
        file.writeframes(samples.astype("<i2").tobytes())
    printed = subprocess.run([host_program, "receive", "--json", str(path)], check=True, capture_output=True)
    assert message.text == json.loads(printed.stdout)["text"]


def test_receive_file_reads_what_libsndfile_reads(recording, tmp_path):
    pcm = as_int16(recording)
    path = tmp_path / "stereo.wav"
    with wave.open(str(path), "wb") as file:
        file.setnchannels(2)
        file.setsampwidth(2)
        file.setframerate(RECORDING_RATE)
        file.writeframes(pcm.astype("<i2").tobytes())
    from_file = quorveltext2wav.receive_file(path)
    assert [m.text for m in from_file] == RECORDING_MESSAGES
    # The host reads files as floats: the same samples as the int16 array's.
    assert [fields(m) for m in from_file] == [fields(m) for m in quorveltext2wav.receive(pcm, RECORDING_RATE)]


def test_receivers_on_two_threads_at_once(recording):
    expected = quorveltext2wav.receive(recording, RECORDING_RATE)
    results = [None, None]
    start = threading.Barrier(2)

    def run(index):
        start.wait()
        receiver = quorveltext2wav.Receiver(RECORDING_RATE, 2)
        found = []
        for at in range(0, len(recording), 4410):
            found += receiver.push(recording[at : at + 4410])
        results[index] = found + receiver.flush()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected, expected]


def test_one_receiver_on_two_threads_takes_them_in_turn(recording):
    # Two threads pushing silence into one receiver: the calls take turns
    # and neither breaks the other.
    receiver = quorveltext2wav.Receiver(RECORDING_RATE, 2)
    silence = numpy.zeros((RECORDING_RATE, 2), dtype=numpy.float32)
    errors = []

    def run():
        try:
            for _ in range(5):
                assert receiver.push(silence) == []
        except Exception as error:  # noqa: BLE001 - reported below
            errors.append(error)

    threads = [threading.Thread(target=run) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == [] and receiver.flush() == []
