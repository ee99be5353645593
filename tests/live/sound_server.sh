#!/usr/bin/env bash
# A private PulseAudio server for the live tests and measurements, in a
# folder of its own, with no session, no D-Bus and no sound card: one null
# sink "air" at 48 kHz (its monitor "air.monitor" hears exactly what is
# played into it), reached only through DIR/native. A silent stream keeps
# the sink running, as an idle null sink hands its monitor's samples out
# late and in bursts.
#
#   sound_server.sh start DIR   starts it; prints PULSE_SERVER=unix:DIR/native
#   sound_server.sh stop DIR    stops the silent stream and the server by their pids
#
# As root (CI) PulseAudio warns that it is meant for --system but runs as a
# user's server all the same once HOME and XDG_RUNTIME_DIR are private
# folders it can write; --system would need the pulse user and its folders.
# Exits 77 (skip) when pulseaudio or pacat is not installed.
set -euo pipefail
action=${1:?start or stop}
dir=${2:?a folder}

stop() {
    local pidfile pid
    # The silent stream needs no goodbye; the server is asked to end.
    [ -s "$dir/silence.pid" ] && kill -9 "$(cat "$dir/silence.pid")" 2>/dev/null || true
    for pidfile in "$dir/silence.pid" "$dir/pulse/pid"; do
        [ -s "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$pidfile"
    done
}

start() {
    command -v pulseaudio >/dev/null && command -v pacat >/dev/null || { echo "pulseaudio or pacat is missing" >&2; exit 77; }
    mkdir -p "$dir"
    export HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_SERVER=unix:$dir/native
    unset PULSE_COOKIE DBUS_SESSION_BUS_ADDRESS
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes --disallow-exit \
        --log-target="file:$dir/server.log" \
        --load="module-null-sink sink_name=air rate=48000" \
        --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1"
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl set-default-sink air
    pactl set-default-source air.monitor
    pacat --playback --raw --rate=48000 --channels=1 --format=s16le --latency-msec=20 </dev/zero >/dev/null 2>&1 &
    echo $! >"$dir/silence.pid"
    # Ready once the silent stream plays: until then the first stream sets
    # the sink's latency by itself.
    for _ in $(seq 50); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.1; done
    # The first stream played into a fresh server drains some two seconds
    # late; a moment of silence takes that delay here, not in a test.
    head -c 160 /dev/zero | pacat --playback --raw --rate=8000 --channels=1 --format=s16le
    echo "PULSE_SERVER=$PULSE_SERVER"
}

case "$action" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: sound_server.sh start|stop DIR" >&2; exit 2 ;;
esac
