#!/usr/bin/env bash
# The receiver's benchmarks: its throughput at 8000 Hz mono and 48000 Hz
# stereo, its peak memory on recordings of 1, 10 and 60 minutes, and
# `text2wav receive` beside minimodem (a general-purpose software modem,
# `minimodem --rx 50 -M 1200 -S 600`) on the same 10-minute 48 kHz stereo
# recording, in the same run. Prints Markdown tables.
# Usage: tools/compare_minimodem.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_prerequisites.sh cmake make g++ pkgconf libbenchmark-dev libsndfile1-dev nlohmann-json3-dev \
    minimodem sox python3
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF \
    -DQUORVEL_INSTALL=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/quorvel_receiver_benchmarks" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/times.json" --benchmark_out_format=json >&2

peak="$build/bench/quorvel_receiver_peak_memory"
baseline=$("$peak" baseline 48000 2 1)
peaks=()
for minutes in 1 10 60; do peaks+=("$("$peak" receive 48000 2 "$minutes")"); done

# The recording: 60 periods of 10 s, each a 34-byte message 1 s in, made by
# the encoder and resampled to 48 kHz stereo by sox. minimodem takes one
# channel only: it gets the left channel of the same file.
text="Thirty-two bytes, sent as sound!"
"$build/cli/text2wav" encode "$text" "$work/message.wav"
sox "$work/message.wav" -r 48000 -c 2 "$work/period.wav" pad 1.0 3.56
sox "$work/period.wav" "$work/recording.wav" repeat 59
sox "$work/recording.wav" "$work/left.wav" remix 1

python3 - "$work" "$build/cli/text2wav" "$text" "$baseline" "${peaks[@]}" <<'PY'
import json, os, resource, subprocess, sys, time
work, text2wav, text = sys.argv[1], sys.argv[2], sys.argv[3]
baseline, peaks = int(sys.argv[4]), [int(v) for v in sys.argv[5:8]]
runs = {b["run_name"]: b for b in json.load(open(f"{work}/times.json"))["benchmarks"] if b.get("aggregate_name") == "median"}
print("| receiver benchmark (1 min of sound) | median | sample frames/s | times real time |")
print("|---|---|---|---|")
for name in ("ReceiveMinute8000Mono", "ReceiveMinute48000Stereo"):
    r = runs[name]
    print(f"| {name} | {r['real_time']:.1f} ms | {r['items_per_second'] / 1e6:.1f} M | {r['realtime']:.0f} |")
print()
print("| recording, 48 kHz stereo | receiver's peak memory above the process's baseline |")
print("|---|---|")
for minutes, peak in zip((1, 10, 60), peaks):
    print(f"| {minutes} min | {(peak - baseline) / 1e6:.2f} MB |")
print(f"\nbaseline peak of the process: {baseline / 1e6:.2f} MB")

def run(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, after.ru_maxrss * 1024, done.stdout.decode("utf-8", "replace")

receive = run([text2wav, "receive", f"{work}/recording.wav"])
minimodem = run(["minimodem", "--rx", "50", "-M", "1200", "-S", "600", "-f", f"{work}/left.wav"])
print()
print("| 10 min, 48 kHz stereo, 60 messages | wall time | CPU time | messages intact | speed-up |")
print("|---|---|---|---|---|")
for name, (wall, cpu, _, out), speed in (("text2wav receive", receive, minimodem[0] / receive[0]),
                                          ("minimodem --rx 50 -M 1200 -S 600 (left channel)", minimodem, 1.0)):
    intact = out.count(text)
    print(f"| {name} | {wall:.2f} s | {cpu:.2f} s | {intact} of 60 | {speed:.1f} |")
PY
