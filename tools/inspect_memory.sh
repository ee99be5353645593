#!/usr/bin/env bash
# inspect's memory at any length: its peak resident size on hours of
# silence, without and with --svg, and on an endless stream of silence that
# it reads until it is stopped, against its goals: 64 MB without the picture,
# 96 MB with it. Also checks that the endless stream leaves nothing on disk.
# Usage: tools/inspect_memory.sh [TEXT2WAV]   (HOURS=8 CHANNELS=8 by default;
# making 8 hours of 8 channels with sox takes about two minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
text2wav=${1:-build/release/cli/text2wav}
hours=${HOURS:-8}
channels=${CHANNELS:-8}
stream_seconds=${STREAM_SECONDS:-20}
bash tools/install_prerequisites.sh sox time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 8000 -c "$channels" -b 16 "$work/silence.flac" trim 0 "$hours:00:00"

# Peak resident size in kB of a command, which must succeed.
peak() {
    /usr/bin/time -o "$work/peak" -f %M "$@" >/dev/null
    cat "$work/peak"
}

plain=$(peak "$text2wav" inspect "$work/silence.flac")
picture=$(peak "$text2wav" inspect --svg "$work/picture.svg" "$work/silence.flac")

# An endless WAV stream: a header whose sizes say "unknown", then zeros.
mkdir "$work/tmp"
set +e
{ printf 'RIFF\xff\xff\xff\xffWAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00data\xff\xff\xff\xff'
  cat /dev/zero; } | TMPDIR="$work/tmp" /usr/bin/time -o "$work/peak" -f %M \
    timeout "$stream_seconds" "$text2wav" inspect - >/dev/null 2>&1
set -e
endless=$(tail -n 1 "$work/peak")
left=$(find "$work/tmp" -mindepth 1 | wc -l)

verdict() { if [ "$1" -le $(($2 * 1000)) ]; then echo met; else echo MISSED; fi; }
echo "| inspect on | peak | goal |"
echo "|---|---|---|"
echo "| ${hours} h of ${channels}-channel silence (FLAC) | $((plain / 1000)) MB | 64 MB $(verdict "$plain" 64) |"
echo "| the same, with --svg | $((picture / 1000)) MB | 96 MB $(verdict "$picture" 96) |"
echo "| an endless stream, stopped after ${stream_seconds} s | $((endless / 1000)) MB | 64 MB $(verdict "$endless" 64) |"
echo "| files the endless stream left in TMPDIR | $left | 0 $([ "$left" -eq 0 ] && echo met || echo MISSED) |"
