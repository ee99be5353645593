"""The exact encoder and decoder from Python: the native encoder's bytes,
and the text of files given by path and as bytes."""

import pathlib
import subprocess

import numpy
import pytest

import quorveltext2wav
from conftest import tones_for

# ASCII, two- to four-byte UTF-8, controls and the frame's own bytes, a lone
# surrogate (sent as U+FFFD), nothing, and the longest message.
MESSAGES = [
    "hello",
    "gr\u00fc\u00dfe \u2014 \u65e5\u672c \U0001F600",
    "tab\there\x01\x02\x7f",
    "lone \ud800 surrogate",
    "",
    "x" * 1999,
]


@pytest.mark.parametrize("text", MESSAGES, ids=range(len(MESSAGES)))
def test_encode_gives_the_shared_librarys_bytes(text, library_encode, tmp_path):
    path = tmp_path / "native.wav"
    assert library_encode(text, path) == 0
    assert quorveltext2wav.encode(text) == path.read_bytes()


@pytest.mark.parametrize("text", MESSAGES[:3], ids=range(3))
def test_encode_gives_text2wav_encodes_bytes(text, host_program, tmp_path):
    path = tmp_path / "host.wav"
    subprocess.run([host_program, "encode", text, str(path)], check=True)
    assert quorveltext2wav.encode(text) == path.read_bytes()


def test_encode_samples_are_the_files_samples():
    data = quorveltext2wav.encode("samples")
    samples = quorveltext2wav.encode_samples("samples")
    assert samples.dtype == numpy.int16 and samples.ndim == 1
    assert data[:4] == b"RIFF" and len(data) == 44 + 2 * len(samples)
    assert numpy.array_equal(samples, numpy.frombuffer(data[44:], dtype="<i2"))
    # 9 bytes framed by two, 8 bits a byte, 160 samples a bit.
    assert len(samples) == (7 + 2) * 8 * 160


@pytest.mark.parametrize("text", MESSAGES[:4], ids=range(4))
def test_decode_reads_back_from_a_path_and_from_bytes(text, tmp_path):
    data = quorveltext2wav.encode(text)
    sent = text.encode("utf-8", "surrogatepass").decode("utf-8", "replace").replace("\ufffd" * 3, "\ufffd")
    path = tmp_path / "message.wav"
    path.write_bytes(data)
    for source in (str(path), path, data, bytearray(data), memoryview(data)):
        assert quorveltext2wav.decode(source) == sent


def test_decode_ends_the_text_at_a_zero_byte_and_replaces_invalid_utf8(tmp_path):
    samples = tones_for(b"\x02a\xffb\x00c\x03").astype("<i2")
    header = quorveltext2wav.encode("")[:44]
    size = 2 * len(samples)
    data = (header[:4] + (36 + size).to_bytes(4, "little") + header[8:40] + size.to_bytes(4, "little")
            + samples.tobytes())
    assert quorveltext2wav.decode(data) == "a\ufffdb"


def test_the_stub_declares_every_name_with_its_members():
    import ast

    stub = ast.parse((pathlib.Path(quorveltext2wav.__file__).parent / "__init__.pyi").read_text())
    declared = {}
    for node in stub.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            declared[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        elif isinstance(node, ast.AnnAssign):
            declared[node.target.id] = set()
    for name in quorveltext2wav.__all__:
        assert name in declared, name
        value = getattr(quorveltext2wav, name)
        assert value.__doc__, name
        if isinstance(value, type):
            members = {m for m in vars(value) if not m.startswith("_")}
            assert members == declared[name] - {"__init__", "__eq__"}, name
