// The entry point of the live sound module: the back ends this build has
// (QUORVEL_SOUND_PULSE, QUORVEL_SOUND_ALSA), for the program of the same
// build (QUORVEL_VERSION).
#include "cli/audio/sound_module.h"

namespace text2wav {
namespace {

#ifdef QUORVEL_SOUND_PULSE
const SoundBackendCalls PulseCalls{PulseAnswers, OpenPulseSource, OpenPulseSink, ListPulseDevices};
const SoundBackendCalls* const Pulse = &PulseCalls;
#else
const SoundBackendCalls* const Pulse = nullptr;
#endif
#ifdef QUORVEL_SOUND_ALSA
const SoundBackendCalls AlsaCalls{nullptr, OpenAlsaSource, OpenAlsaSink, ListAlsaDevices};
const SoundBackendCalls* const Alsa = &AlsaCalls;
#else
const SoundBackendCalls* const Alsa = nullptr;
#endif

const SoundBackendTable Table{QUORVEL_VERSION, Pulse, Alsa};

}  // namespace
}  // namespace text2wav

extern "C" __attribute__((visibility("default"))) const text2wav::SoundBackendTable* text2wav_sound_backends_1() {
    return &text2wav::Table;
}
