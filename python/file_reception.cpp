#include "python/file_reception.h"

#include <string>
#include <vector>

#include "host/sound_input.h"
#include "host/sound_reception.h"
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

// Run without the GIL.
FileReception ReceiveFromFile(const std::string& path) {
    FileReception reception{Failure{}, {}};
    quorvel::host::SoundInput input;
    if (!quorvel::host::OpenSoundInput(path, input, reception.failure)) return reception;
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

}  // namespace

py::list ReceiveFile(const py::object& path) {
    const py::object os = py::module_::import("os");
    const py::object name = os.attr("fspath")(path);
    const std::string narrow = os.attr("fsencode")(name).cast<py::bytes>();
    if (narrow.find('\0') != std::string::npos) RaiseValueError("embedded null byte in the path");
    // "-" is the host's name for standard input; here it is a file's name.
    const std::string opened = narrow == "-" ? "./-" : narrow;
    FileReception reception;
    {
        py::gil_scoped_release unlocked;
        reception = ReceiveFromFile(opened);
    }
    const Failure& failure = reception.failure;
    // The file's opening or reading is an OSError; the rest is about what
    // the file holds.
    if (failure.kind == FailureKind::System) RaiseOsError(failure.error, failure.words, name);
    if (failure.kind != FailureKind::None) RaiseValueError(py::str(name).cast<std::string>() + ": " + failure.words);
    return MessageList(reception.messages);
}

}  // namespace quorvel_python
