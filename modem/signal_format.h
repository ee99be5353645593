// The acoustic message format: its constants, the blocks that carry a signal
// through the modem, and the byte frame around a text.
//
// A text of L bytes travels as the frame 0x02, the text bytes unchanged, 0x03.
// Every frame byte is sent most significant bit first, one 160-sample burst
// per bit (20 ms at 8000 samples per second): 1200 Hz for a 1, 600 Hz for a 0,
// amplitude 20000, the phase restarting at zero in every slot. There is no
// preamble, no synchronisation and no error detection: the first slot starts
// at the first sample.
#ifndef QUORVEL_MODEM_SIGNAL_FORMAT_H
#define QUORVEL_MODEM_SIGNAL_FORMAT_H

#include <cstdint>

namespace quorvel {

constexpr uint32_t SampleRate = 8000;
constexpr uint32_t SamplesPerBit = 160;
constexpr double MarkFrequency = 1200.0;
constexpr double SpaceFrequency = 600.0;
constexpr double ToneAmplitude = 20000.0;
constexpr uint8_t FrameStart = 0x02;
constexpr uint8_t FrameEnd = 0x03;

// 2 pi / 8000 and 2 pi as stored doubles, so the tones never depend on how a
// compiler would derive them.
constexpr double PhaseStepFactor = 0.0007853981633974483;
constexpr double FullTurn = 6.283185307179586;

// Bits in transmission order, one 32-bit integer per bit; any non-zero
// element is a 1. The block is a heap block owned by whoever holds it.
struct BitArray {
    int32_t* values;
    uint32_t count;
};

// Signed 16-bit PCM samples in host byte order; a heap block as above.
struct SampleBuffer {
    int16_t* values;
    uint32_t count;
};

// A heap block of length + 2 bytes: FrameStart, the text, FrameEnd. Null when
// memory runs out or length + 2 does not fit a count.
uint8_t* FrameMessage(const char* text, uint32_t length);

// Finds the payload of the first frame in bytes from the demodulator: the
// bytes after the first FrameStart up to the next FrameEnd, or to the end of
// the array when none follows. False when there is no FrameStart or the frame
// is empty.
bool FindPayload(const uint8_t* bytes, uint32_t count, uint32_t& offset, uint32_t& length);

}  // namespace quorvel

#endif
