#include "python/file_reception.h"

#include <string>
#include <vector>

#include "host/sound_input.h"
#include "host/sound_reception.h"
#include "python/content_view.h"
#include "python/python_errors.h"
#include "python/stream_receiver.h"

namespace py = pybind11;

namespace quorvel_python {
namespace {

using quorvel::host::Failure;
using quorvel::host::FailureKind;

struct FileReception {
    Failure failure;  // of the opening, or of the reception
    std::vector<Message> messages;
};

// Run without the GIL: the file at `path`, or when `bytes` is not null the
// file that its `count` bytes are.
FileReception ReceiveFromFile(const std::string& path, const uint8_t* bytes, std::size_t count) {
    FileReception reception{Failure{}, {}};
    quorvel::host::SoundInput input;
    const bool opened = bytes != nullptr ? quorvel::host::OpenSoundMemory(bytes, count, input, reception.failure)
                                         : quorvel::host::OpenSoundInput(path, input, reception.failure);
    if (!opened) return reception;
    const uint32_t sampleRate = input.format.sampleRate;
    const quorvel::host::ReceptionOutcome outcome = quorvel::host::ReceiveSound(
        input,
        [&](const QuorvelReceivedMessage& message) {
            reception.messages.push_back(MessageOf(message, sampleRate));
            return true;
        },
        nullptr);
    quorvel::host::CloseSoundInput(input);
    reception.failure = outcome.why;
    return reception;
}

// Raises for a reception that failed; `name` is the path, or None for bytes.
void RaiseForFailure(const Failure& failure, const py::object& name) {
    // The file's opening or reading is an OSError; the rest is about what
    // the file holds.
    if (failure.kind == FailureKind::System) RaiseOsError(failure.error, failure.words, name);
    if (failure.kind == FailureKind::None) return;
    if (name.is_none()) RaiseValueError(failure.words);
    RaiseValueError(py::str(name).cast<std::string>() + ": " + failure.words);
}

}  // namespace

py::list ReceiveFile(const py::object& path) {
    FileReception reception;
    // Bytes are a file's content, as decode() takes them; a path is str or
    // os.PathLike.
    if (PyObject_CheckBuffer(path.ptr())) {
        const ContentView view(path);
        {
            py::gil_scoped_release unlocked;
            reception = ReceiveFromFile("", view.bytes(), view.count());
        }
        RaiseForFailure(reception.failure, py::none());
        return MessageList(reception.messages);
    }
    const py::object os = py::module_::import("os");
    const py::object name = os.attr("fspath")(path);
    const std::string narrow = os.attr("fsencode")(name).cast<py::bytes>();
    if (narrow.find('\0') != std::string::npos) RaiseValueError("embedded null byte in the path");
    // "-" is the host's name for standard input; here it is a file's name.
    const std::string opened = narrow == "-" ? "./-" : narrow;
    {
        py::gil_scoped_release unlocked;
        reception = ReceiveFromFile(opened, nullptr, 0);
    }
    RaiseForFailure(reception.failure, name);
    return MessageList(reception.messages);
}

}  // namespace quorvel_python
