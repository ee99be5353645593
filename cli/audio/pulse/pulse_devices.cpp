// The sound server's sinks and sources, and whether a server answers at
// all (what the automatic choice of a back end asks).
#include <type_traits>
#include <utility>

#include "cli/audio/pulse/pulse_connection.h"
#include "cli/audio/sound_device.h"

namespace text2wav {
namespace {

// What the lists' answers gather, under the loop's lock.
struct Listing {
    // Stays on ListPulseDevices' stack while the callbacks fill it, so unanswered requests are
    // cancelled before it goes away.
    pa_threaded_mainloop* loop;
    int pending;  // answers still to come
    std::string defaultSink;
    std::string defaultSource;
    std::vector<SoundDeviceInfo> devices;
};

// Building a std::string from a null pointer is undefined, so an absent name becomes an empty one.
std::string Text(const char* text) { return text == nullptr ? "" : text; }

// Called once per request. A null `info` means the request failed; it still counts as an answer,
// and the default names stay empty.
void OnServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (info != nullptr) {
        listing->defaultSink = Text(info->default_sink_name);
        listing->defaultSource = Text(info->default_source_name);
    }
    listing->pending -= 1;
    pa_threaded_mainloop_signal(listing->loop, 0);
}

// One body serves both lists: the type of `Info` decides whether the entry is an input. The
// default flag starts false because it can be settled only once the server's own answer is in.
template <typename Info>
void OnDevice(pa_context*, const Info* info, int last, void* data) {
    auto* listing = static_cast<Listing*>(data);
    if (info != nullptr) {
        listing->devices.push_back(SoundDeviceInfo{std::is_same<Info, pa_source_info>::value, Text(info->name),
                                                   Text(info->description), info->sample_spec.rate,
                                                   info->sample_spec.channels, false});
    }
    // Nonzero at the end of the list and on an error alike, so each list lowers the count once,
    // however many devices it holds.
    if (last != 0) {
        listing->pending -= 1;
        pa_threaded_mainloop_signal(listing->loop, 0);
    }
}

}  // namespace

bool PulseAnswers(std::string& why) {
    PulseConnection connection;
    const bool answered = ConnectPulse(connection, why);
    // Needed after a failure too, as a failed connection still holds its loop.
    DisconnectPulse(connection);
    return answered;
}

// `devices` is left alone when the server can't be reached or doesn't answer; it is replaced, by
// an empty list, when the server has no devices.
bool ListPulseDevices(std::vector<SoundDeviceInfo>& devices, std::string& why) {
    PulseConnection connection;
    if (!ConnectPulse(connection, why)) {
        DisconnectPulse(connection);
        return false;
    }
    // The 3 must match the number of requests below: with a higher count the wait would run to its
    // deadline, with a lower one it would end early.
    Listing listing{connection.loop, 3, "", "", {}};
    pa_threaded_mainloop_lock(connection.loop);
    pa_operation* operations[] = {
        pa_context_get_server_info(connection.context, OnServerInfo, &listing),
        pa_context_get_sink_info_list(connection.context, OnDevice<pa_sink_info>, &listing),
        pa_context_get_source_info_list(connection.context, OnDevice<pa_source_info>, &listing),
    };
    // A request that could not be sent never lowers `pending`, so waiting is skipped if one of
    // them is null.
    bool asked = true;
    for (pa_operation* operation : operations) asked = asked && operation != nullptr;
    const bool answered = asked && WaitForAnswer(connection, [&listing] { return listing.pending == 0; });
    for (pa_operation* operation : operations) {
        if (operation == nullptr) continue;
        // Requests still open after a failure point at `listing`; cancelling keeps their callbacks
        // from writing to it after this function returns.
        if (!answered) pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    if (!asked) {
        // Read before DisconnectPulse, which releases the context that holds the error.
        why = PulseServerName() + ": " + PulseErrorWords(connection);
    } else if (!answered) {
        why = PulseServerName() + " gave no answer within " + std::to_string(PulseAnswerMilliseconds / 1000) + " s";
    }
    pa_threaded_mainloop_unlock(connection.loop);
    DisconnectPulse(connection);
    if (!answered) return false;
    // Done after all three answers, so it doesn't matter in which order they came. Sinks and
    // sources are compared with separate defaults.
    for (SoundDeviceInfo& device : listing.devices) {
        device.isDefault = device.name == (device.input ? listing.defaultSource : listing.defaultSink);
    }
    devices = std::move(listing.devices);
    if (devices.empty()) {
        why = PulseServerName() + " has no sink and no source";
        return false;
    }
    return true;
}

}  // namespace text2wav
