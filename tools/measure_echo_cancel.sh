#!/usr/bin/env bash
# Sends five messages through PulseAudio's module-echo-cancel in a private
# server (tests/live/sound_server.sh), wired as a voice call: the message is
# played into "air", whose monitor is the canceller's microphone, and its
# loudspeaker is a second null sink "far". Records the canceller's source
# as it comes out (32 kHz mono) into OUT/heard.wav, then prints what each
# given text2wav receives in it: text and confidence, one message a field.
# Usage: tools/measure_echo_cancel.sh OUT METHOD "ARGS" TEXT2WAV...
#   e.g. tools/measure_echo_cancel.sh out/speex speex "agc=1 denoise=1" build/release/cli/text2wav
set -euo pipefail
cd "$(dirname "$0")/.."
out=$1 method=$2 args=$3
shift 3
play=$1
mkdir -p "$out"
folder=$(mktemp -d -t text2wav-echo-XXXXXX)
trap 'bash tests/live/sound_server.sh stop "$folder"; cp "$folder/server.log" "$out/server.log"; rm -rf "$folder"' EXIT
bash tests/live/sound_server.sh start "$folder" >/dev/null
export PULSE_SERVER="unix:$folder/native"
pactl load-module module-null-sink sink_name=far rate=48000 >/dev/null
pactl load-module module-echo-cancel aec_method="$method" aec_args="\"$args\"" \
    source_master=air.monitor sink_master=far source_name=voice sink_name=voice_far >/dev/null

parecord --device=voice --rate=32000 --channels=1 --format=s16le --file-format=wav "$out/heard.wav" &
recorder=$!
until [ -n "$(pactl list short source-outputs)" ]; do sleep 0.05; done
# The canceller adapts over its first seconds from when its source starts.
sleep 3
for message in "ok 42" "hi" "meet at noon" "the quick brown fox jumps over the lazy dog 0123" \
    "Meet 04:36 at gate ✓ 867, bring the blue folder"; do
    "$play" play --device air "$message"
    sleep 0.7
done
sleep 1.5
kill -INT "$recorder"
wait "$recorder" || true
for text2wav in "$@"; do
    echo "$text2wav: $("$text2wav" receive --json "$out/heard.wav" 2>&1 |
        sed -E 's/.*"text":("[^"]*").*"confidence":([0-9.]+).*/\1 \2/' | paste -sd'|')"
done
