/*
 * Copies a stream into a pipe on a thread of its own and keeps the stream's first bytes in memory.
 * StartStreamTee makes a data pipe and a stop pipe and runs Copy, which passes each block it reads
 * through Keep and then WriteAll. StopStreamTee writes to the stop pipe, joins the thread and only
 * then closes the descriptors and looks at the shared TeeState, so no lock is needed. A started
 * tee must be stopped before its state is let go, as destroying a joinable std::thread ends the
 * program.
 */
#include "cli/survey/stream_tee.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace text2wav {

struct TeeState {
    int source = -1;
    int writeEnd = -1;
    int stopRead = -1;  // readable once the copying must stop
    int stopWrite = -1;
    std::size_t keepBytes = 0;
    std::vector<char> head;
    bool overflowed = false;  // more than keepBytes came
    bool ended = false;       // the stream's end was read
    std::thread copier;
};

namespace {

void CloseIfOpen(int& descriptor) {
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
}

// Waits until `descriptor` is ready for `events`; false when the copying
// must stop first.
bool WaitFor(const TeeState& t, int descriptor, short events) {
    // The stop pipe is tested first, so a stop wins even when data is ready too. Its byte is never
    // read out, so every later wait sees it as well.
    for (;;) {
        pollfd watched[2] = {{descriptor, events, 0}, {t.stopRead, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (watched[1].revents != 0) return false;
        // Hang-up and error also count as ready: the read or write that follows then meets the end
        // or the failure.
        if (watched[0].revents != 0) return true;
    }
}

bool WriteAll(const TeeState& t, const char* bytes, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        if (!WaitFor(t, t.writeEnd, POLLOUT)) return false;
        const ssize_t put = write(t.writeEnd, bytes + done, count - done);
        if (put < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (put <= 0) return false;  // the reader has gone
        done += static_cast<std::size_t>(put);
    }
    return true;
}

void Keep(TeeState& t, const char* bytes, std::size_t count) {
    // The head never outgrows keepBytes, so this cannot wrap below zero. With keepBytes 100 and 60
    // held, 40 more bytes fit exactly, while 41 drop the whole head, since a partial one is no
    // use.
    const std::size_t room = t.keepBytes - t.head.size();
    if (count > room) {
        t.overflowed = true;
        std::vector<char>().swap(t.head);
        return;
    }
    t.head.insert(t.head.end(), bytes, bytes + count);
}

void Copy(TeeState& t) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        if (!WaitFor(t, t.source, POLLIN)) break;
        const ssize_t got = read(t.source, buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            // Only a read of 0 bytes marks the end; an error or a stop leaves it false, and
            // StopStreamTee then returns no head.
            t.ended = got == 0;
            break;
        }
        if (!t.overflowed) Keep(t, buffer.data(), static_cast<std::size_t>(got));
        if (!WriteAll(t, buffer.data(), static_cast<std::size_t>(got))) break;
    }
    // The reader sees the end of the stream.
    CloseIfOpen(t.writeEnd);
}

}  // namespace

bool StartStreamTee(int source, std::size_t keepBytes, StreamTee& tee, std::string& why) {
    auto t = std::make_shared<TeeState>();
    t->source = source;
    t->keepBytes = keepBytes;
    int data[2], stop[2];
    if (pipe2(data, O_CLOEXEC) != 0) {
        why = "cannot make a pipe to read the stream through";
        return false;
    }
    if (pipe2(stop, O_CLOEXEC) != 0) {
        close(data[0]);
        close(data[1]);
        why = "cannot make a pipe to read the stream through";
        return false;
    }
    // The copier never blocks in a write: a stop must always reach it.
    fcntl(data[1], F_SETFL, fcntl(data[1], F_GETFL) | O_NONBLOCK);
    t->writeEnd = data[1];
    t->stopRead = stop[0];
    t->stopWrite = stop[1];
    try {
        // The thread gets a plain reference, not a share in the ownership.
        t->copier = std::thread(Copy, std::ref(*t));
    } catch (const std::exception&) {
        close(data[0]);
        CloseIfOpen(t->writeEnd);
        CloseIfOpen(t->stopRead);
        CloseIfOpen(t->stopWrite);
        why = "cannot start a thread to read the stream";
        return false;
    }
    tee.readEnd = data[0];
    tee.state = t;
    return true;
}

bool StopStreamTee(StreamTee& tee, std::vector<char>& head) {
    head.clear();
    if (!tee.state) return false;
    TeeState& t = *tee.state;
    const char stop = 1;
    while (write(t.stopWrite, &stop, 1) < 0 && errno == EINTR) {
    }
    t.copier.join();
    CloseIfOpen(t.writeEnd);
    CloseIfOpen(t.stopRead);
    CloseIfOpen(t.stopWrite);
    CloseIfOpen(tee.readEnd);
    const bool whole = t.ended && !t.overflowed;
    if (whole) head.swap(t.head);
    tee.state.reset();
    return whole;
}

}  // namespace text2wav
