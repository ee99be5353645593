// A stream (standard input, a FIFO, a device) read once, as it comes: a
// thread copies it into a pipe that libsndfile reads, and keeps its first
// bytes, so that the exact decoder, which reads a whole file, can be given
// a short stream too. Nothing goes to disk, and what is kept is bounded,
// however long the stream runs.
#ifndef QUORVEL_CLI_SURVEY_STREAM_TEE_H
#define QUORVEL_CLI_SURVEY_STREAM_TEE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace text2wav {

struct TeeState;

struct StreamTee {
    int readEnd = -1;  // what libsndfile reads
    std::shared_ptr<TeeState> state;
};

// Starts copying `source` (which stays the caller's) and keeping its first
// `keepBytes` bytes. False with `why` when no pipe or thread can be had.
bool StartStreamTee(int source, std::size_t keepBytes, StreamTee& tee, std::string& why);

// Stops the copying, wherever it is, and closes the pipe. True with the
// stream's bytes in `head` when the stream ended within `keepBytes` and was
// read without error; false otherwise (`head` empty).
bool StopStreamTee(StreamTee& tee, std::vector<char>& head);

}  // namespace text2wav

#endif
