"""Short text messages carried as sound, with numpy arrays.

encode() writes a message as the bytes of a WAV file of FSK tone bursts
(1200 Hz a 1 bit, 600 Hz a 0 bit, 20 ms a bit, 8000 Hz 16-bit mono);
decode() is the exact decoder of such files. Receiver and receive() find the
messages in real recordings: any rate from 8000 to 96000 Hz, 1 to 8
channels, any offset, clock drift and noise; receive_file() reads any sound
file libsndfile reads.
"""

from ._quorveltext2wav import (
    LONGEST_MESSAGE_BYTES,
    SAMPLE_RATE,
    Message,
    Receiver,
    __version__,
    decode,
    encode,
    encode_samples,
    receive,
    receive_file,
)

__all__ = [
    "LONGEST_MESSAGE_BYTES",
    "SAMPLE_RATE",
    "Message",
    "Receiver",
    "decode",
    "encode",
    "encode_samples",
    "receive",
    "receive_file",
]

# The package is where people find the names.
Message.__module__ = __name__
Receiver.__module__ = __name__
