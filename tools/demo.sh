#!/usr/bin/env bash
# Builds text2wav, encodes a message into a WAV file and decodes it back,
# printing both ends; then makes a degraded copy of the sound, as a real
# recording would be (resampled to 44.1 kHz, played 1 % fast, with hiss), and
# shows what `receive` finds in it and what `inspect` reports of it.
# Usage: tools/demo.sh ["MESSAGE"]
set -euo pipefail
cd "$(dirname "$0")/.."
# libsndfile and the JSON library give text2wav its receive and inspect
# commands; sox makes the degraded copy.
bash tools/install_prerequisites.sh cmake make g++ libsndfile1-dev nlohmann-json3-dev sox
message=${1:-"héllo, wörld"}
build=build/demo
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target text2wav >/dev/null
text2wav="$build/cli/text2wav"
wav="$build/message.wav"
"$text2wav" encode "$message" "$wav"
echo "sent:     $message"
echo "wav file: $wav ($(wc -c <"$wav") bytes)"
echo "received: $("$text2wav" decode "$wav")"

# The same sound as a recorder might have caught it (sox -R: the same hiss
# every run).
played="$build/played.wav" hiss="$build/hiss.wav" recording="$build/recording.wav"
sox -R "$wav" -r 44100 -b 16 "$played" speed 1.01 vol 0.5 pad 0.4 0.4
sox -R -n -r 44100 -b 16 "$hiss" synth "$(soxi -D "$played")" whitenoise vol 0.1
sox -R -m "$played" "$hiss" "$recording"
echo
echo "degraded copy: $recording (44.1 kHz, 1 % fast, hiss)"
echo "decode says:   $("$text2wav" decode "$recording" 2>&1 || true)"
echo "receive finds: $("$text2wav" receive "$recording")"
echo
echo "\$ text2wav inspect $recording"
"$text2wav" inspect "$recording"
