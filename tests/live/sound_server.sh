#!/usr/bin/env bash
# A private sound server for the live tests and measurements, in a folder
# of its own, with no user session and no sound card: one null sink "air"
# at 48 kHz (its monitor "air.monitor" hears exactly what is played into
# it), the defaults, reached only through DIR/native. A silent stream keeps
# the sink running, as an idle null sink hands its monitor's samples out
# late and in bursts.
#
#   sound_server.sh start DIR [KIND]   starts it; prints PULSE_SERVER=unix:DIR/native
#   sound_server.sh stop DIR           stops what start started, each by its pid
#
# KIND is
#   pulseaudio      PulseAudio itself (the default)
#   pipewire        PipeWire with its session manager (WirePlumber) and its
#                   PulseAudio service, on a D-Bus session bus of its own,
#                   the null sink loaded through pactl
#   pipewire-bare   the same without the session manager: it takes streams
#                   and never runs them, and keeps no defaults
#
# As root (CI) PulseAudio warns that it is meant for --system but runs as a
# user's server all the same once HOME and XDG_RUNTIME_DIR are private
# folders it can write; --system would need the pulse user and its folders.
# Exits 77 (skip) when the programs of KIND or pacat are not installed.
set -euo pipefail
action=${1:?start or stop}
dir=${2:?a folder}
kind=${3:-pulseaudio}

# Each program started is remembered in DIR/pids, last started last.
remember() { echo "$1" >>"$dir/pids"; }

# Whether the process still runs: one that has ended but is not yet
# reaped by whoever inherited it counts as ended.
running() { [ -n "$(ps -o stat= -p "$1" 2>/dev/null | grep -v '^Z')" ]; }

stop() {
    local pid
    [ -s "$dir/pids" ] || return 0
    # The last started ends first (the silent stream before the servers).
    for pid in $(tac "$dir/pids"); do
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 100); do running "$pid" || break; sleep 0.05; done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -f "$dir/pids"
}

# Waits until the PulseAudio service answers.
await_server() {
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.05; done
    echo "the $kind server did not answer" >&2
    return 1
}

start_pulseaudio() {
    command -v pulseaudio >/dev/null || { echo "pulseaudio is missing" >&2; exit 77; }
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes --disallow-exit \
        --log-target="file:$dir/server.log" \
        --load="module-null-sink sink_name=air rate=48000" \
        --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1"
    for _ in $(seq 50); do [ -s "$dir/pulse/pid" ] && break; sleep 0.1; done
    remember "$(cat "$dir/pulse/pid")"
    await_server
}

start_pipewire() {
    local program bus
    for program in dbus-daemon pipewire pipewire-pulse; do
        command -v "$program" >/dev/null || { echo "$program is missing" >&2; exit 77; }
    done
    [ "$kind" = pipewire-bare ] || command -v wireplumber >/dev/null || { echo "wireplumber is missing" >&2; exit 77; }
    # A session bus of its own: the session manager and the PulseAudio
    # service look for one.
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
    remember "${bus##*$'\n'}"
    pipewire >"$dir/pipewire.log" 2>&1 &
    remember $!
    for _ in $(seq 100); do [ -S "$dir/pipewire-0" ] && break; sleep 0.05; done
    if [ "$kind" = pipewire ]; then
        wireplumber >"$dir/wireplumber.log" 2>&1 &
        remember $!
    fi
    pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
    remember $!
    for _ in $(seq 100); do [ -S "$dir/pulse/native" ] && break; sleep 0.05; done
    ln -sf "$dir/pulse/native" "$dir/native"
    await_server
    pactl load-module module-null-sink sink_name=air rate=48000 >/dev/null
}

start() {
    command -v pacat >/dev/null && command -v pactl >/dev/null || { echo "pacat or pactl is missing" >&2; exit 77; }
    mkdir -p "$dir"
    export HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_SERVER=unix:$dir/native
    unset PULSE_COOKIE DBUS_SESSION_BUS_ADDRESS
    case "$kind" in
        pulseaudio) start_pulseaudio ;;
        pipewire | pipewire-bare) start_pipewire ;;
        *) echo "unknown kind of server: $kind" >&2; exit 2 ;;
    esac
    if [ "$kind" != pipewire-bare ]; then
        # PipeWire keeps the defaults in its session manager's metadata,
        # which takes a moment to appear ("Not supported" until then).
        for _ in $(seq 200); do
            pactl set-default-sink air 2>/dev/null && pactl set-default-source air.monitor 2>/dev/null &&
                [ "$(pactl get-default-sink)" = air ] && [ "$(pactl get-default-source)" = air.monitor ] && break
            sleep 0.05
        done
        [ "$(pactl get-default-sink)" = air ] || { echo "the $kind server did not take air as its default" >&2; exit 1; }
        pacat --playback --raw --rate=48000 --channels=1 --format=s16le --latency-msec=20 </dev/zero >/dev/null 2>&1 &
        remember $!
        # Ready once the silent stream plays: until then the first stream
        # sets the sink's latency by itself.
        for _ in $(seq 50); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.1; done
        # The first stream played into a fresh server drains some two
        # seconds late; a moment of silence takes that delay here, not in a test.
        head -c 160 /dev/zero | pacat --playback --raw --rate=8000 --channels=1 --format=s16le
    fi
    echo "PULSE_SERVER=$PULSE_SERVER"
}

case "$action" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: sound_server.sh start DIR [pulseaudio|pipewire|pipewire-bare] | stop DIR" >&2; exit 2 ;;
esac
