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

// Run without the GIL: the file at `path`, or when `bytes` is not null the
// file that its `count` bytes are.
FileReception ReceiveFromFile(const std::string& path, const char* bytes, std::size_t count) {
    FileReception reception{false, 0, "", text2wav::ReceptionOutcome{false, "", false, {}}, {}};
    text2wav::SoundInput input;
    errno = 0;
    reception.opened = bytes != nullptr ? text2wav::OpenSoundMemory(reinterpret_cast<const uint8_t*>(bytes), count, input, reception.why)
                                        : text2wav::OpenSoundInput(path, input, reception.why);
    reception.error = bytes != nullptr ? 0 : errno;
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

namespace {

// The content of a bytes-like object, which must be one contiguous block.
class ContentView {
public:
    explicit ContentView(const py::object& content) {
        if (PyObject_GetBuffer(content.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    }
    ~ContentView() { PyBuffer_Release(&view_); }
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;
    const char* bytes() const { return static_cast<const char*>(view_.buf); }
    std::size_t count() const { return static_cast<std::size_t>(view_.len); }

private:
    Py_buffer view_{};
};

// A file's bytes: the words name no file.
py::list ReceiveContent(const py::object& content) {
    const ContentView view(content);
    FileReception reception;
    {
        py::gil_scoped_release unlocked;
        reception = ReceiveFromFile("", view.bytes(), view.count());
    }
    const std::string& why = reception.opened ? reception.outcome.why : reception.why;
    if (!why.empty()) RaiseValueError(why);
    return MessageList(reception.messages);
}

}  // namespace

py::list ReceiveFile(const py::object& path) {
    // Bytes are a file's content, as decode() takes them; a path is str or
    // os.PathLike.
    if (PyObject_CheckBuffer(path.ptr())) return ReceiveContent(path);
    const py::object os = py::module_::import("os");
    const py::object name = os.attr("fspath")(path);
    const std::string narrow = os.attr("fsencode")(name).cast<py::bytes>();
    if (narrow.find('\0') != std::string::npos) RaiseValueError("embedded null byte in the path");
    // "-" is the host's name for standard input; here it is a file's name.
    const std::string opened = narrow == "-" ? "./-" : narrow;
    FileReception reception;
    {
        py::gil_scoped_release unlocked;
        reception = ReceiveFromFile(opened, nullptr, 0);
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
