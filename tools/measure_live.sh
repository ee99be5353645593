#!/usr/bin/env bash
# Measures text2wav listen end to end through a private sound server's
# null sink (tests/live/sound_server.sh): how long after each play returns
# (its last slot played out) listen's line arrives through a pipe, and the
# CPU listen uses over the whole run, as a share of one core. KIND is the
# server (pulseaudio or pipewire); BACKEND is how listen hears it: pulse
# (as a client of the server) or alsa (through ALSA's pulse plugin, from a
# private ~/.asoundrc, listen itself told of no server).
# Usage: tools/measure_live.sh [TEXT2WAV] [MESSAGES] [KIND] [BACKEND]
#        (build/release/cli/text2wav, 5, pulseaudio, pulse)
set -euo pipefail
cd "$(dirname "$0")/.."
text2wav=${1:-build/release/cli/text2wav}
count=${2:-5}
kind=${3:-pulseaudio}
backend=${4:-pulse}
folder=$(mktemp -d /tmp/text2wav-measure-XXXXXX)
trap 'bash tests/live/sound_server.sh stop "$folder"; rm -rf "$folder"' EXIT
bash tests/live/sound_server.sh start "$folder" "$kind" >/dev/null
export PULSE_SERVER="unix:$folder/native"
listener=("$text2wav")
if [ "$backend" = alsa ]; then
    mkdir "$folder/home"
    printf 'pcm.air { type pulse server "%s" device "air.monitor" }\n' "$PULSE_SERVER" >"$folder/home/.asoundrc"
    listener=(env "HOME=$folder/home" PULSE_SERVER=unix:/nonexistent/native "$text2wav")
fi
listening=(listen --backend "$backend")
[ "$backend" = alsa ] && listening+=(--device air)

# listen through a pipe into a reader that stamps each line as it comes;
# the subshell's `times` gives listen's user and system CPU seconds.
started=$EPOCHREALTIME
( "${listener[@]}" "${listening[@]}" --count "$count"; times >"$folder/times" ) |
    while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$folder/heard" &
reader=$!
until [ -n "$(pactl list short source-outputs)" ]; do sleep 0.05; done

for i in $(seq "$count"); do
    "$text2wav" play "measured message $i"
    echo "$EPOCHREALTIME" >>"$folder/played"
done
wait "$reader"
ended=$EPOCHREALTIME

/usr/bin/python3 - "$folder" "$started" "$ended" "$kind server, listen through $backend" <<'PY'
import re, statistics, sys
folder, started, ended = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
played = [float(t) for t in open(f"{folder}/played").read().split()]
heard = [float(line.split(" ", 1)[0]) for line in open(f"{folder}/heard")]
if len(heard) != len(played):
    sys.exit(f"heard {len(heard)} of {len(played)} messages")
latencies = [1000 * (h - p) for h, p in zip(heard, played)]
# times: the shell's own line, then its children's ("0m0.012s 0m0.004s").
children = open(f"{folder}/times").read().splitlines()[1].split()
def seconds(t):
    m, s = re.fullmatch(r"(\d+)m([\d.]+)s", t).groups()
    return 60 * int(m) + float(s)
cpu = sum(seconds(t) for t in children)
wall = ended - started
print(f"{sys.argv[4]}: messages: {len(heard)}; line after play returned: median {statistics.median(latencies):.0f} ms, "
      f"max {max(latencies):.0f} ms")
print(f"listen's CPU: {cpu:.3f} s in {wall:.1f} s = {100 * cpu / wall:.2f} % of one core")
PY
