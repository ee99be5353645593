/*
 * Builds a framed text as two-tone audio under hiss, and counts the messages a receiver finds in
 * such audio. RecordingPeriod is MessageRecording with a fixed text and length. ReceivePeriods
 * replays that one buffer, so a longer run needs no more sample memory, and makes and destroys a
 * receiver of its own.
 */
#include "bench/receiver_stream.h"

#include <cmath>
#include <cstring>
#include <random>

#include "receiver/receiver.h"

namespace quorvel_bench {

std::vector<int16_t> RecordingPeriod(uint32_t sampleRate, uint32_t channels) {
    // The lead of sampleRate frames is one second. 34 framed bytes are 272 bits of 20 ms, 5.44 s,
    // so the tones end at 6.44 s and hiss alone fills the rest.
    return MessageRecording("Thirty-two bytes, sent as sound!", sampleRate, channels, sampleRate,
                            static_cast<std::size_t>(PeriodSeconds * sampleRate));
}

std::vector<int16_t> MessageRecording(const char* text, uint32_t sampleRate, uint32_t channels, std::size_t lead,
                                      std::size_t frames) {
    std::vector<int> bits;
    const auto push = [&bits](unsigned byte) {
        for (int b = 7; b >= 0; --b) bits.push_back((byte >> b) & 1u);
    };
    push(0x02);
    for (std::size_t i = 0; i < std::strlen(text); ++i) push(static_cast<unsigned char>(text[i]));
    push(0x03);
    std::vector<int16_t> samples(frames * channels);
    std::mt19937 noise(1);
    for (std::size_t n = 0; n < frames; ++n) {
        double x = 0.0;
        if (n >= lead) {
            // Slot k from phase zero, 20 ms a bit, 1200 Hz a 1 and 600 Hz a 0.
            const double t = static_cast<double>(n - lead) / sampleRate;
            const auto slot = static_cast<std::size_t>(t * 50.0);
            if (slot < bits.size()) {
                const double frequency = bits[slot] != 0 ? 1200.0 : 600.0;
                // A slot holds 12 whole cycles of 600 Hz or 24 of 1200 Hz, so restarting the phase
                // in each slot leaves no jump between bits.
                x += 20000.0 * std::sin(6.283185307179586 * frequency * (t - static_cast<double>(slot) / 50.0));
            }
        }
        // Each channel has hiss of its own (about -50 dBFS), so that every
        // channel is heard: none is a copy of another.
        for (uint32_t c = 0; c < channels; ++c) {
            const double hiss = static_cast<double>(noise() % 201) - 100.0;
            samples[n * channels + c] = static_cast<int16_t>(x + hiss);
        }
    }
    return samples;
}

long ReceivePeriods(const std::vector<int16_t>& period, uint32_t sampleRate, uint32_t channels, long periods) {
    constexpr std::size_t Block = 4096;
    QuorvelReceiver* receiver = nullptr;
    if (QuorvelReceiverCreate(sampleRate, channels, &receiver) != QuorvelReceiverOk) return -1;
    const std::size_t frames = period.size() / channels;
    QuorvelReceivedMessage message;
    long found = 0;
    for (long p = 0; p < periods; ++p) {
        for (std::size_t done = 0; done < frames;) {
            const std::size_t n = frames - done < Block ? frames - done : Block;
            size_t used = 0;
            QuorvelReceiverPushInt16(receiver, period.data() + done * channels, n, &used);
            while (QuorvelReceiverTakeMessage(receiver, &message) == 1) ++found;
            // Advances by what the receiver took, which may be less than n; the rest is offered
            // again after the waiting messages have been taken out.
            done += used;
        }
    }
    QuorvelReceiverFlush(receiver);
    while (QuorvelReceiverTakeMessage(receiver, &message) == 1) ++found;
    QuorvelReceiverDestroy(receiver);
    return found;
}

}  // namespace quorvel_bench
