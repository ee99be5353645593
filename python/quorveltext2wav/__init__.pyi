"""Short text messages carried as sound, with numpy arrays."""

import os
from typing import List, Union

import numpy
import numpy.typing

__version__: str
SAMPLE_RATE: int
LONGEST_MESSAGE_BYTES: int

_Samples = numpy.typing.ArrayLike
_Path = Union[str, os.PathLike[str]]

def encode(text: str) -> bytes:
    """The WAV file that carries `text`, byte for byte what `text2wav encode` writes."""

def encode_samples(text: str) -> numpy.ndarray:
    """The samples of encode(text)'s file: int16, 8000 Hz, one channel."""

def decode(source: Union[_Path, bytes, bytearray, memoryview]) -> str:
    """The text of a WAV file (a path, or the file's bytes), as the exact decoder reads it."""

class Message:
    """A message found by the receiver, with what it measured of it."""

    @property
    def text(self) -> str: ...
    @property
    def bytes(self) -> bytes: ...
    @property
    def start_seconds(self) -> float: ...
    @property
    def end_seconds(self) -> float: ...
    @property
    def confidence(self) -> float: ...
    @property
    def snr_db(self) -> float: ...
    @property
    def rate_ratio(self) -> float: ...
    @property
    def channel(self) -> int: ...
    @property
    def tone_level_dbfs(self) -> float: ...
    @property
    def mean_margin(self) -> float: ...
    @property
    def min_margin(self) -> float: ...
    @property
    def start_frame(self) -> int: ...
    @property
    def end_frame(self) -> int: ...
    def __eq__(self, other: object) -> bool: ...

class Receiver:
    """The streaming receiver for a recording of `rate` Hz in `channels` channels."""

    def __init__(self, rate: int, channels: int = 1) -> None: ...
    def push(self, samples: _Samples) -> List[Message]:
        """Pushes a block of int16, float32 or float64 samples: the messages it completed."""
    def flush(self) -> List[Message]:
        """Ends the stream: the messages still in progress."""
    @property
    def rate(self) -> int: ...
    @property
    def channels(self) -> int: ...

def receive(samples: _Samples, rate: int) -> List[Message]:
    """Every message in a whole recording at once."""

def receive_file(path: Union[_Path, bytes, bytearray, memoryview]) -> List[Message]:
    """Every message in a sound file of any format libsndfile reads (a path, or the file's bytes)."""
