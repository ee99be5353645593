#!/usr/bin/env bash
# Builds text2wav, encodes a message into a WAV file and decodes it back,
# printing both ends. Usage: tools/demo.sh ["MESSAGE"]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_prerequisites.sh cmake make g++
message=${1:-"héllo, wörld"}
build=build/demo
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target text2wav >/dev/null
wav="$build/message.wav"
"$build/cli/text2wav" encode "$message" "$wav"
echo "sent:     $message"
echo "wav file: $wav ($(wc -c <"$wav") bytes)"
echo "received: $("$build/cli/text2wav" decode "$wav")"
