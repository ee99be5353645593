/* Compiled only: the public header is valid strict C. */
#include <QuorvelText2WAV/exports.h>

int32_t (*const encode_call)(const Text2WavChar*, const Text2WavChar*) = Text2Sound;
const Text2WavChar* (*const decode_call)(const Text2WavChar*) = Sound2Text;
