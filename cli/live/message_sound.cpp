#include "cli/live/message_sound.h"

#include "cli/arguments.h"
#include "host/status_words.h"
#include "interface/encode_wav_text.h"
#include "interface/held_block.h"
#include "wav/wav_reader.h"

namespace text2wav {

using namespace quorvel::host;

std::string MessageSound(const std::string& text, std::vector<int16_t>& samples) {
    // The file that encode writes, made in memory and read back from there.
    uint8_t* file = nullptr;
    uint32_t bytes = 0;
    const int32_t status = quorvel::EncodeWavText(ToWide(text).c_str(), file, bytes);
    const quorvel::HeldBlock<uint8_t> heldFile(file);
    if (status != Text2SoundOk) return EncodeStatusWords(status);
    quorvel::SampleBuffer sound{nullptr, 0};
    uint32_t sampleRate = 0;
    const int32_t result = quorvel::ReadWavMemory(file, bytes, sound, sampleRate);
    if (result != quorvel::WavReadOk) return ReadResultWords(result);
    // The block is released however the copy ends.
    const quorvel::HeldBlock<int16_t> held(sound.values);
    samples.assign(sound.values, sound.values + sound.count);
    return std::string();
}

}  // namespace text2wav
