/*
 * Turns the client library's asynchronous callbacks into blocking calls with a time limit.
 * Callbacks run on the loop's thread, store what they learn in a struct the waiting thread owns,
 * and signal; the waiting thread holds the loop's lock, checks its condition and sleeps until the
 * next signal. A repeating timer signals as well, so a silent server can't keep a waiter asleep
 * past its deadline. ConnectPulse must succeed before a lookup, and DisconnectPulse must follow it
 * even when it failed, since a failed connection keeps what was already made.
 */
#include "cli/audio/pulse/pulse_connection.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <pulse/rtclock.h>

#include "cli/audio/sound_device.h"
#include "host/terminal_text.h"

namespace text2wav {

using namespace quorvel::host;
namespace {

// Widened to pa_usec_t before the multiplication, so the product is not computed in a narrower
// type.
constexpr pa_usec_t TickMicroseconds = pa_usec_t{SourceWaitMilliseconds} * 1000;

// The 0 means the loop's thread doesn't pause until a waiter has taken note. Waiters test their
// own condition after waking, so a signal meant for another one does no harm.
void SignalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

void OnContextState(pa_context*, void* loop) { SignalLoop(static_cast<pa_threaded_mainloop*>(loop)); }

// A time event fires once, so each call arms the next one. The wait on a threaded main loop has no
// timeout of its own: if this stopped re-arming, WaitForAnswer could sleep through its deadline.
// `data` is the address of the PulseConnection itself, which is why that struct may not move while
// connected.
void OnTick(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void* data) {
    auto* connection = static_cast<PulseConnection*>(data);
    pa_context_rttime_restart(connection->context, event, pa_rtclock_now() + TickMicroseconds);
    SignalLoop(connection->loop);
}

// Sets `failed` afresh at each call. While the context is still connecting or authorizing, both
// the result and `failed` are false, which tells the caller to go on waiting.
bool Connected(pa_context* context, bool& failed) {
    const pa_context_state_t state = pa_context_get_state(context);
    failed = !PA_CONTEXT_IS_GOOD(state);
    return state == PA_CONTEXT_READY;
}

// What a device lookup found.
struct Lookup {
    // Lives on the stack of the thread that asks and is written by OnDeviceInfo under the loop's
    // lock, so no callback may be left outstanding when the asking function returns.
    pa_threaded_mainloop* loop;
    bool done;
    bool found;
    pa_sample_spec sampleFormat;
};

// The library calls this with the device and `last` at 0, then once more with no device and `last`
// positive; an error, such as an unknown name, gives a negative `last` alone. Both endings set
// `done`, so only `found` tells them apart.
template <typename Info>
void OnDeviceInfo(pa_context*, const Info* info, int last, void* data) {
    auto* lookup = static_cast<Lookup*>(data);
    if (info != nullptr) {
        lookup->found = true;
        // Copied here because `info` belongs to the library and is valid only during the callback.
        lookup->sampleFormat = info->sample_spec;
    }
    if (last != 0) lookup->done = true;
    SignalLoop(lookup->loop);
}

// Waits for a lookup's answer; the operation is released on every path.
bool AwaitLookup(PulseConnection& connection, pa_operation* operation, Lookup& lookup, const std::string& device,
                 const char* kind, std::string& why) {
    // No operation means the request was never sent: no callback will come and there is nothing to
    // release.
    if (operation == nullptr) {
        why = device + ": " + PulseErrorWords(connection);
        return false;
    }
    const bool answered = WaitForAnswer(connection, [&lookup] { return lookup.done; });
    // After a timeout the answer could still arrive and write to `lookup`, which is about to go
    // out of scope. Cancelling, with the lock still held, rules that out; dropping the reference
    // alone would not.
    if (!answered) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!answered) {
        why = device + ": " + PulseServerName() + " gave no answer within " +
              std::to_string(PulseAnswerMilliseconds / 1000) + " s";
    } else if (!lookup.found) {
        why = device + ": no such " + kind + " on " + PulseServerName() + " (pactl list short " + kind +
              "s lists them)";
    }
    return answered && lookup.found;
}

}  // namespace

// An empty PULSE_SERVER counts as unset. The value comes from the environment, so it goes through
// EscapeControls before it reaches a message.
std::string PulseServerName() {
    const char* server = std::getenv("PULSE_SERVER");
    if (server != nullptr && *server != '\0') return std::string("the sound server ") + EscapeControls(server);
    return "the sound server";
}

namespace {

// Folds unset and empty into null, so callers need one test. The pointer refers to the
// environment's own storage and is not to be freed.
const char* NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The machine's id, as the client library names a user's runtime folder
// when XDG_RUNTIME_DIR is not set; empty when the machine has none.
std::string MachineId() {
    // A file that is absent or whose first line is empty falls through to the next path.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream file(path);
        std::string id;
        if (std::getline(file, id) && !id.empty()) return id;
    }
    return "";
}

// The user's server socket the client library tries when no server is
// named, where it looks for it: PULSE_RUNTIME_PATH, else XDG_RUNTIME_DIR's
// pulse/, else a folder under ~/.config/pulse named by the machine's id.
std::string UserSocket() {
    // Used for messages only: ConnectPulse leaves the search to the library. With XDG_RUNTIME_DIR
    // at /run/user/1000 and no PULSE_RUNTIME_PATH, the result is /run/user/1000/pulse/native.
    if (const char* runtime = NonEmptyVariable("PULSE_RUNTIME_PATH")) return std::string(runtime) + "/native";
    if (const char* runtime = NonEmptyVariable("XDG_RUNTIME_DIR")) return std::string(runtime) + "/pulse/native";
    const char* home = NonEmptyVariable("HOME");
    const std::string id = MachineId();
    // The last choice needs both the home folder and the id; without either, the empty result
    // makes SoughtServer say that there is no folder.
    if (home == nullptr || id.empty()) return "";
    return std::string(home) + "/.config/pulse/" + id + "-runtime/native";
}

// Where the connection was sought, for the words of a failure: the server
// PULSE_SERVER names, or the two sockets tried without it (the user's
// server, then the system-wide one).
std::string SoughtServer() {
    if (NonEmptyVariable("PULSE_SERVER") != nullptr) return PulseServerName();
    const std::string user = UserSocket();
    return "the sound server (tried " +
           (user.empty() ? std::string("the user's socket, which has no folder here (XDG_RUNTIME_DIR is not set)")
                         : "unix:" + EscapeControls(user)) +
           " and the system's unix:/var/run/pulse/native; PULSE_SERVER names another server)";
}

}  // namespace

// Needs a context that was made. The error is the context's latest, so read it before another call
// on the same context replaces it.
std::string PulseErrorWords(const PulseConnection& connection) {
    return pa_strerror(pa_context_errno(connection.context));
}

// The wait gives up the lock while it sleeps and holds it again on return, so `done` may read what
// callbacks write. The condition is tested before the clock, so an answer that arrives right at
// the deadline still counts. Since the clock is read only after a wake-up, the timeout can run
// over by about one tick.
bool WaitForAnswer(PulseConnection& connection, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PulseAnswerMilliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pa_threaded_mainloop_wait(connection.loop);
    }
    return true;
}

bool ConnectPulse(PulseConnection& connection, std::string& why) {
    // The start of the sentence is put together first, each failure below adds its reason, and
    // success clears it.
    why = "cannot reach " + SoughtServer() + ": ";
    connection.loop = pa_threaded_mainloop_new();
    if (connection.loop == nullptr) {
        why += "no main loop could be made";
        return false;
    }
    connection.context = pa_context_new(pa_threaded_mainloop_get_api(connection.loop), "text2wav");
    if (connection.context == nullptr) {
        why += "no client could be made";
        return false;
    }
    pa_context_set_state_callback(connection.context, OnContextState, connection.loop);
    // The null server name leaves the search to the library, and the flag keeps it from starting a
    // server when none is found.
    if (pa_context_connect(connection.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        why += PulseErrorWords(connection);
        return false;
    }
    // Locked before the thread starts, so no callback runs until WaitForAnswer gives the lock up.
    // By then the tick exists and its pointer is stored.
    pa_threaded_mainloop_lock(connection.loop);
    if (pa_threaded_mainloop_start(connection.loop) < 0) {
        pa_threaded_mainloop_unlock(connection.loop);
        why += "the main loop did not start";
        return false;
    }
    connection.tick = pa_context_rttime_new(connection.context, pa_rtclock_now() + TickMicroseconds, OnTick, &connection);
    bool failed = false;
    // Stops on a refusal as well as on success, so a server that turns the client away is reported
    // at once and not after the full 3 seconds. `ready` is false only on a timeout.
    const bool ready = WaitForAnswer(connection, [&] { return Connected(connection.context, failed) || failed; });
    pa_threaded_mainloop_unlock(connection.loop);
    if (ready && !failed) {
        why.clear();
        return true;
    }
    why += failed ? PulseErrorWords(connection)
                  : "no answer within " + std::to_string(PulseAnswerMilliseconds / 1000) + " s";
    return false;
}

// The loop pointer is set to null at the end, so a second call does nothing. A stream made on the
// context has to be released by its owner before this is called.
void DisconnectPulse(PulseConnection& connection) {
    if (connection.loop == nullptr) return;
    pa_threaded_mainloop_lock(connection.loop);
    if (connection.tick != nullptr) {
        pa_threaded_mainloop_get_api(connection.loop)->time_free(connection.tick);
        connection.tick = nullptr;
    }
    if (connection.context != nullptr) {
        // Removed first, so that the state change caused by disconnecting calls nothing back.
        pa_context_set_state_callback(connection.context, nullptr, nullptr);
        pa_context_disconnect(connection.context);
        pa_context_unref(connection.context);
        connection.context = nullptr;
    }
    // Stopping waits for the loop's thread to end, and that thread needs the lock to get there;
    // stopping with the lock held would deadlock.
    pa_threaded_mainloop_unlock(connection.loop);
    pa_threaded_mainloop_stop(connection.loop);
    pa_threaded_mainloop_free(connection.loop);
    connection.loop = nullptr;
}

// `name` is what the server is asked for, while `device` only appears in messages. `sampleFormat`
// is overwritten on failure too, with zeros if no device was found.
bool FindPulseSource(PulseConnection& connection, const std::string& name, const std::string& device,
                     pa_sample_spec& sampleFormat, std::string& why) {
    Lookup lookup{connection.loop, false, false, pa_sample_spec{}};
    pa_threaded_mainloop_lock(connection.loop);
    pa_operation* operation = pa_context_get_source_info_by_name(connection.context, name.c_str(),
                                                                 OnDeviceInfo<pa_source_info>, &lookup);
    const bool found = AwaitLookup(connection, operation, lookup, device, "source", why);
    pa_threaded_mainloop_unlock(connection.loop);
    sampleFormat = lookup.sampleFormat;
    return found;
}

// Asks only whether the sink exists; the sample format the shared callback stores is dropped.
bool FindPulseSink(PulseConnection& connection, const std::string& name, const std::string& device,
                   std::string& why) {
    Lookup lookup{connection.loop, false, false, pa_sample_spec{}};
    pa_threaded_mainloop_lock(connection.loop);
    pa_operation* operation = pa_context_get_sink_info_by_name(connection.context, name.c_str(),
                                                               OnDeviceInfo<pa_sink_info>, &lookup);
    const bool found = AwaitLookup(connection, operation, lookup, device, "sink", why);
    pa_threaded_mainloop_unlock(connection.loop);
    return found;
}

}  // namespace text2wav
