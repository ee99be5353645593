// The extension module behind the quorveltext2wav package: its names, their
// docstrings and the message type.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "host/library_text.h"
#include "modem/signal_format.h"
#include "python/exact_codec.h"
#include "python/file_reception.h"
#include "python/stream_receiver.h"

namespace py = pybind11;
using namespace quorvel_python;

namespace {

// Adjacent literals join into one string, so each line carries its own \n, and a doubled one
// leaves a blank line in help().
const char* const ModuleDoc =
    "Short text messages carried as sound: FSK tone bursts (1200 Hz a 1 bit,\n"
    "600 Hz a 0 bit, 20 ms a bit) in 8000 Hz 16-bit mono WAV files.\n\n"
    "encode() and decode() are the exact encoder and decoder of the format's\n"
    "files; Receiver and receive() find its messages in real recordings (any\n"
    "rate from 8000 to 96000 Hz, 1 to 8 channels, any offset, clock drift and\n"
    "noise), taking numpy arrays.\n\n"
    "Where a call takes a file, a path is str or os.PathLike and bytes-like\n"
    "objects (bytes, bytearray, memoryview) are the file's content, never a\n"
    "path: decode(b\"...\") and receive_file(b\"...\") read the bytes given.\n"
    "For a path held as bytes, pass os.fsdecode(path).";

// The 1999 is typed by hand, while the check in exact_codec.cpp compares with
// quorvel::host::LongestMessageBytes: change them together. The limit counts UTF-8 bytes, not
// characters: 666 euro signs of three bytes make 1998 and pass, 667 make 2001 and raise
// ValueError.
const char* const EncodeDoc =
    "encode(text) -> bytes\n\n"
    "The WAV file that carries `text`, byte for byte what `text2wav encode`\n"
    "writes. The text is sent as UTF-8 (a lone surrogate as U+FFFD); it may be\n"
    "at most 1999 bytes long and hold no U+0000, or ValueError is raised.";

const char* const EncodeSamplesDoc =
    "encode_samples(text) -> numpy.ndarray\n\n"
    "The samples of encode(text)'s file: int16, 8000 Hz, one channel, shape\n"
    "(samples,).";

// Decode tests for the buffer protocol before it treats the source as a path, so decode(b"a.wav")
// parses those five bytes as a file and opens nothing. A path that names a folder ends in OSError
// with EISDIR.
const char* const DecodeDoc =
    "decode(source) -> str\n\n"
    "The text of a WAV file as the format's exact decoder reads it (8000 Hz\n"
    "16-bit mono, the signal from the first sample), as `text2wav decode`.\n"
    "`source` is a path (str or os.PathLike) or the file's content (bytes,\n"
    "bytearray, memoryview: never a path). Payload bytes that are not UTF-8 become U+FFFD,\n"
    "and a zero byte ends the text.\n\n"
    "Raises OSError (with the path) when the file cannot be opened, and\n"
    "ValueError with the decoder's reason when it gives no text (not a WAV\n"
    "file, another format or rate, no message). For recordings, use receive().";

const char* const ReceiverDoc =
    "Receiver(rate, channels=1)\n\n"
    "The streaming receiver: push() a recording of `rate` Hz (8000 to 96000)\n"
    "in `channels` channels (1 to 8) in blocks of any size as they arrive,\n"
    "and take the messages each block completes; flush() at the end. The\n"
    "messages do not depend on how the stream is cut into blocks.\n\n"
    "The receiver works without the GIL, so receivers on several threads run\n"
    "in parallel; one receiver used from two threads takes them in turn.\n"
    "ValueError for a rate or channel count outside those ranges.";

const char* const PushDoc =
    "push(samples) -> list[Message]\n\n"
    "Pushes a block: a numpy array of int16 (full scale 32768) or float32 or\n"
    "float64 (full scale 1.0, may exceed it), of shape (frames,) for one\n"
    "channel or (frames, channels). A C-contiguous int16 or float32 array is\n"
    "read in place; other layouts are copied, float64 is converted as it is\n"
    "pushed. Returns the messages the block completed, in stream order.\n\n"
    "ValueError for another dtype or shape, a NaN or infinite sample, or a\n"
    "push after flush(); the receiver is then as it was.";

const char* const FlushDoc =
    "flush() -> list[Message]\n\n"
    "Ends the stream and returns the messages still in progress. Pushes after\n"
    "it raise ValueError; a second flush() returns [].";

const char* const ReceiveDoc =
    "receive(samples, rate) -> list[Message]\n\n"
    "Every message in a whole recording at once: `samples` as for\n"
    "Receiver.push(), its channel count taken from its shape.";

// ReceiveFile opens "-" as "./-", because the host code would take the bare dash for standard
// input. When a failure has no error number, the OSError carries the path inside its message and
// has the reason in strerror, but no filename.
const char* const ReceiveFileDoc =
    "receive_file(path) -> list[Message]\n\n"
    "Every message in a sound file of any format libsndfile reads (WAV of any\n"
    "encoding, FLAC, Ogg Vorbis or Opus, MP3, AIFF, ...), as `text2wav receive`\n"
    "reads it. `path` is a path (str or os.PathLike; \"-\" is a file of that\n"
    "name, not standard input) or the file's content (bytes, bytearray,\n"
    "memoryview), as for decode(). OSError when the file cannot be opened or\n"
    "read (its message the reason, as text2wav gives it); ValueError when it is\n"
    "no sound file libsndfile reads, or its rate or channel count is one the\n"
    "receiver does not take.";

const char* const MessageDoc =
    "A message found by the receiver, with what it measured of it. The format\n"
    "has no checksum: a message of low confidence may be garbled.";

// Read-only properties keep Python code from assigning to a message's fields. `bytes` needs its
// own getter that builds py::bytes, since pybind11 turns a plain std::string into str by decoding
// UTF-8, which fails on invalid payload bytes. The frame range is half-open, so end_frame -
// start_frame is the length in frames. A rate_ratio of 1.01 means 50.5 baud, or about 19.8 ms a
// bit.
void BindMessage(py::module_& module) {
    // No py::init is bound, so Message() from Python raises TypeError and objects come only from
    // C++. Equality goes by value, so `__hash__` is set to None, which keeps messages out of sets
    // and dict keys. That assignment has to end the chain, because attr() returns an accessor and
    // not the class.
    py::class_<Message>(module, "Message", MessageDoc)
        .def_readonly("text", &Message::text,
                      "The payload as text: invalid UTF-8 as U+FFFD, as `text2wav receive --json` gives it.")
        .def_property_readonly(
            "bytes", [](const Message& m) { return py::bytes(m.bytes); }, "The payload as received.")
        .def_readonly("start_seconds", &Message::startSeconds, "Where the start byte begins in the stream.")
        .def_readonly("end_seconds", &Message::endSeconds, "Where the end byte ends in the stream.")
        .def_readonly("confidence", &Message::confidence,
                      "0 to 1: how sure the receiver is that the frame was sent as received.")
        .def_readonly("snr_db", &Message::snrDb, "Signal over noise power on a 0-4 kHz band, in dB.")
        .def_readonly("rate_ratio", &Message::rateRatio,
                      "The sender's bit rate over 50 baud: 1.01 is a clock 1 % fast against the recorder's.")
        .def_readonly("channel", &Message::channel, "The channel it was heard best in, from 0.")
        .def_readonly("tone_level_dbfs", &Message::toneLevelDbfs, "The tones' level, dB relative to full scale.")
        .def_readonly("mean_margin", &Message::meanMargin, "The bit decisions' mean margin, 0 to 1.")
        .def_readonly("min_margin", &Message::minMargin, "The bit decisions' smallest margin, 0 to 1.")
        .def_readonly("start_frame", &Message::startFrame, "The start byte's first sample frame.")
        .def_readonly("end_frame", &Message::endFrame, "One past the end byte's last sample frame.")
        .def("__repr__", &MessageRepr)
        .def("__eq__", [](const Message& a, const py::object& b) -> py::object {
            // NotImplemented is returned, not raised: Python then tries the other operand and
            // falls back to identity, so comparing a message with a string gives False instead of
            // an error. It is a borrowed reference, hence reinterpret_borrow; stealing it would
            // drop a count this code does not own.
            if (!py::isinstance<Message>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            // The type test above must come first, as this cast throws for an object that is not a
            // Message. Casting to a reference compares the held object without copying it.
            return py::bool_(SameMessage(a, b.cast<const Message&>()));
        })
        .attr("__hash__") = py::none();
}

void BindReceiver(py::module_& module) {
    // The int64_t arguments let a negative number reach the constructor; with unsigned ones
    // pybind11 would refuse -1 with a TypeError of its own. No call_guard is given, so Push and
    // Flush are entered with the GIL held and have to release it themselves.
    py::class_<StreamReceiver>(module, "Receiver", ReceiverDoc)
        .def(py::init<int64_t, int64_t>(), py::arg("rate"), py::arg("channels") = 1)
        .def("push", &StreamReceiver::Push, py::arg("samples"), PushDoc)
        .def("flush", &StreamReceiver::Flush, FlushDoc)
        .def_property_readonly("rate", &StreamReceiver::sampleRate, "The stream's sample rate, in Hz.")
        .def_property_readonly("channels", &StreamReceiver::channels, "The stream's channel count.");
}

}  // namespace

// The name here must match the extension's file name, since the import looks for an init function
// made from it. The body runs at import.
PYBIND11_MODULE(_quorveltext2wav, module) {
    module.doc() = ModuleDoc;
    module.attr("__version__") = QUORVEL_VERSION;
    module.attr("SAMPLE_RATE") = quorvel::SampleRate;
    // The same constant that MessageUnits checks against, and inclusive: a message of exactly this
    // many UTF-8 bytes is accepted.
    module.attr("LONGEST_MESSAGE_BYTES") = quorvel::host::LongestMessageBytes;
    // Encode takes py::str, so pybind11 itself turns down other argument types with TypeError;
    // Decode below takes any object and sorts paths from content itself.
    module.def("encode", &Encode, py::arg("text"), EncodeDoc);
    module.def("encode_samples", &EncodeSamples, py::arg("text"), EncodeSamplesDoc);
    module.def("decode", &Decode, py::arg("source"), DecodeDoc);
    // pybind11 can convert a C++ Message to a Python object only once its type is registered, so
    // this has to happen before a call returns one.
    BindMessage(module);
    BindReceiver(module);
    // The argument order differs from the class: samples come first here, and there is no channel
    // argument. The py::arg names are public, as callers may pass them as keywords.
    module.def("receive", &ReceiveSamples, py::arg("samples"), py::arg("rate"), ReceiveDoc);
    module.def("receive_file", &ReceiveFile, py::arg("path"), ReceiveFileDoc);
}
