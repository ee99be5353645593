// Why something a host asked for did not happen: its kind, for a caller to
// act on (Python raises OSError for a system error, ValueError for the
// rest), and its words, for a person.
#ifndef QUORVEL_HOST_FAILURE_H
#define QUORVEL_HOST_FAILURE_H

#include <string>
#include <utility>

namespace quorvel {
namespace host {

enum class FailureKind {
    None,
    System,       // the system refused: opening or reading failed (`error` holds errno when known)
    NotSound,     // bytes that are no sound the reader knows
    Unsupported,  // a sound, but of a rate or channel count that cannot be taken
    NoMemory,
    Receiver,     // the receiver refused a call (its status in words)
};

struct Failure {
    FailureKind kind = FailureKind::None;
    int error = 0;      // errno for a system error; 0 when not known
    std::string words;  // "" when kind is None
};

inline Failure Failed(FailureKind kind, std::string words, int error = 0) {
    return Failure{kind, error, std::move(words)};
}

}  // namespace host
}  // namespace quorvel

#endif
