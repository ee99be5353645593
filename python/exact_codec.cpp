#include "python/exact_codec.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>

#include "host/exact_decoding.h"
#include "host/library_text.h"
#include "host/status_words.h"
#include "interface/encode_wav_text.h"
#include "interface/held_block.h"
#include "python/content_view.h"
#include "python/python_errors.h"
#include "wav/wav_writer.h"

namespace py = pybind11;

namespace quorvel_python {
namespace {

using quorvel::host::WideText;

// The bytes of UTF-8 (the library's narrow text) for UTF-16 units, with an
// unpaired surrogate as U+FFFD's three.
std::size_t NarrowBytes(const WideText& units) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                          units[i + 1] <= 0xDFFF;
        if (pair) ++i;
        bytes += pair ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }
    return bytes;
}

// The message as the UTF-16 units the library's boundary takes: Python's
// lone surrogates pass through, and the library makes them U+FFFD.
WideText MessageUnits(const py::str& text) {
    const auto encoded = py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
    if (!encoded) throw py::error_already_set();
    const std::string bytes = encoded.cast<py::bytes>();
    WideText units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    if (units.find(u'\0') != WideText::npos) RaiseValueError("a message cannot hold a zero character (U+0000)");
    const std::size_t narrow = NarrowBytes(units);
    if (narrow > quorvel::host::LongestMessageBytes) {
        RaiseValueError(quorvel::host::MessageTooLongWords(narrow));
    }
    return units;
}

// The file's bytes for `text`, made in memory, in a block of the library's
// heap that goes with the object.
struct EncodedFile {
    quorvel::HeldBlock<uint8_t> block;
    uint32_t bytes = 0;
};

EncodedFile EncodeFile(const py::str& text) {
    const WideText message = MessageUnits(text);
    EncodedFile file;
    int32_t status;
    {
        py::gil_scoped_release unlocked;
        uint8_t* wav = nullptr;
        status = quorvel::EncodeWavText(message.c_str(), wav, file.bytes);
        file.block = quorvel::HeldBlock<uint8_t>(wav);
    }
    switch (status) {
        case Text2SoundOk: return file;
        case Text2SoundNoMemoryFrame:
        case Text2SoundNoMemoryBits:
        case Text2SoundNoMemorySamples: RaiseMemoryError(quorvel::host::EncodeStatusWords(status));
        default: RaiseValueError(quorvel::host::EncodeStatusWords(status));
    }
}

struct Decoding {
    quorvel::host::ExactText exact;
    bool folder;
    py::str text;
};

// The text of a decoding that gave it: valid UTF-8, as the decoder makes
// invalid bytes U+FFFD.
void TakeText(Decoding& decoding) {
    const std::string& utf8 = decoding.exact.text;
    PyObject* text = PyUnicode_DecodeUTF8(utf8.data(), static_cast<py::ssize_t>(utf8.size()), "surrogatepass");
    if (text == nullptr) throw py::error_already_set();
    decoding.text = py::reinterpret_steal<py::str>(text);
}

// The pipeline on the narrow `path`: run without the GIL, but for the text.
Decoding DecodePath(const std::string& path) {
    Decoding decoding{{}, false, py::str()};
    {
        py::gil_scoped_release unlocked;
        decoding.exact = quorvel::host::DecodeWavFile(path, false);
        struct stat status;
        decoding.folder = !decoding.exact.decoded && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    if (decoding.exact.decoded) TakeText(decoding);
    return decoding;
}

// The pipeline on a file's bytes in memory: run without the GIL, but for
// the text.
Decoding DecodeMemory(const char* bytes, std::size_t count) {
    Decoding decoding{{}, false, py::str()};
    {
        py::gil_scoped_release unlocked;
        decoding.exact = quorvel::host::DecodeWavMemory(reinterpret_cast<const uint8_t*>(bytes), count, false);
    }
    if (decoding.exact.decoded) TakeText(decoding);
    return decoding;
}

// Raises for a decoding without text; `name` is the path, or None for bytes.
[[noreturn]] void RaiseDecodeFailure(const Decoding& decoding, const py::object& name) {
    using quorvel::host::FailureKind;
    const quorvel::host::Failure& why = decoding.exact.why;
    if (decoding.folder) RaiseOsError(EISDIR, "a folder, not a WAV file", name);
    if (why.kind == FailureKind::NoMemory) RaiseMemoryError(why.words);
    if (why.kind == FailureKind::System) RaiseOsError(why.error, why.words, name);
    if (name.is_none()) RaiseValueError(why.words);
    RaiseValueError(py::str(name).cast<std::string>() + ": " + why.words);
}

py::str DecodeContent(const py::object& content) {
    const ContentView view(content);
    const Decoding decoding = DecodeMemory(reinterpret_cast<const char*>(view.bytes()), view.count());
    if (!decoding.exact.decoded) RaiseDecodeFailure(decoding, py::none());
    return decoding.text;
}

}  // namespace

py::bytes Encode(const py::str& text) {
    const EncodedFile file = EncodeFile(text);
    return py::bytes(reinterpret_cast<const char*>(file.block.Get()), file.bytes);
}

py::array_t<int16_t> EncodeSamples(const py::str& text) {
    const EncodedFile file = EncodeFile(text);
    const std::size_t count = (file.bytes - quorvel::WavHeaderBytes) / 2;
    py::array_t<int16_t> samples(static_cast<py::ssize_t>(count));
    int16_t* out = samples.mutable_data();
    const uint8_t* data = file.block.Get() + quorvel::WavHeaderBytes;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8));
    }
    return samples;
}

py::str Decode(const py::object& source) {
    if (PyObject_CheckBuffer(source.ptr())) return DecodeContent(source);
    const py::object path = py::module_::import("os").attr("fspath")(source);
    const std::string narrow = py::module_::import("os").attr("fsencode")(path).cast<py::bytes>();
    if (narrow.find('\0') != std::string::npos) RaiseValueError("embedded null byte in the path");
    const Decoding decoding = DecodePath(narrow);
    if (!decoding.exact.decoded) RaiseDecodeFailure(decoding, path);
    return decoding.text;
}

}  // namespace quorvel_python
