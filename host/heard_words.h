// What a receiver heard, in words, for a stream that gave no message.
#ifndef QUORVEL_HOST_HEARD_WORDS_H
#define QUORVEL_HOST_HEARD_WORDS_H

#include <cstdint>
#include <string>

#include "receiver/receiver.h"

namespace quorvel {
namespace host {

// One line: how long the sound was and, when it held tones, why they gave
// no frame ("no signal in 3.0 s of sound", "a signal but no frame: ...").
std::string WhatWasHeard(const QuorvelReceiverSummary& summary, uint32_t sampleRate);

}  // namespace host
}  // namespace quorvel

#endif
