#include "python/file_reception.h"

#include <cerrno>
#include <string>
#include <vector>

#include "cli/sound_input.h"
#include "cli/sound_reception.h"
#include "python/python_errors.h"
#include "python/stream_receiver.h"

namespace py = pybind11;

namespace quorvel_python {
namespace {

struct FileReception {
    bool opened;
    int error;  // errno when the file could not be opened
    std::string why;
    text2wav::ReceptionOutcome outcome;
    std::vector<Message> messages;
};

// Run without the GIL.
FileReception ReceiveFromFile(const std::string& path) {
    FileReception reception{false, 0, "", text2wav::ReceptionOutcome{false, "", false, {}}, {}};
    text2wav::SoundInput input;
    errno = 0;
    reception.opened = text2wav::OpenSoundInput(path, input, reception.why);
    reception.error = errno;
    if (!reception.opened) return reception;
    const uint32_t sampleRate = input.format.sampleRate;
    reception.outcome = text2wav::ReceiveSound(
        input,
        [&](const QuorvelReceivedMessage& message) {
            reception.messages.push_back(MessageOf(message, sampleRate));
            return true;
        },
        nullptr);
    text2wav::CloseSoundInput(input);
    return reception;
}

// The host's words begin with what failed: the file's opening or reading
// is an OSError, the rest is about what the file holds.
bool IsSystemFailure(const std::string& why) {
    return why.rfind("cannot open the file", 0) == 0 || why.rfind("reading failed", 0) == 0 ||
           why.rfind("a folder", 0) == 0;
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
    const std::string& why = reception.opened ? reception.outcome.why : reception.why;
    if (!why.empty()) {
        const std::string shown = py::str(name).cast<std::string>();
        if (!IsSystemFailure(why)) RaiseValueError(shown + ": " + why);
        const int error = why.rfind("a folder", 0) == 0 ? EISDIR : reception.opened ? 0 : reception.error;
        RaiseOsError(error, why, name);
    }
    return MessageList(reception.messages);
}

}  // namespace quorvel_python
