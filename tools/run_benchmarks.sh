#!/usr/bin/env bash
# Builds and runs the benchmarks, then prints each call's time as a ratio to
# the floor that the format imposes, its samples per second, and the peak
# memory of a whole encoding and decoding beside the model.
# Usage: tools/run_benchmarks.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_prerequisites.sh cmake make g++ libbenchmark-dev python3
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF \
    -DQUORVEL_INSTALL=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
TMPDIR="$work" "$build/bench/quorvel_benchmarks" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$work/times.json" --benchmark_out_format=json "$@" >&2

peak="$build/bench/quorvel_peak_memory"
baseline=$("$peak" baseline "$work/none.wav")
encode=$("$peak" encode "$work/peak.wav")
decode=$("$peak" decode "$work/peak.wav")

python3 - "$work/times.json" "$baseline" "$encode" "$decode" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
baseline, encode, decode = (int(v) for v in sys.argv[2:5])
def ms(name): return runs[name]["real_time"]
def rate(name): return runs[name]["items_per_second"] / 1e6
print("| measure | median | ratio to floor | goal | samples/s |")
print("|---|---|---|---|---|")
for call, floor, goal in (("Text2SoundLongest", "EncodeFloorLongest", 1.2), ("Sound2TextLongest", "DecodeFloorLongest", 1.5)):
    ratio = ms(call) / ms(floor)
    print(f"| {call} | {ms(call):.2f} ms | {ratio:.2f} | {goal} {'met' if ratio <= goal else 'MISSED'} | {rate(call):.1f} M |")
for name in ("EncodeFloorLongest", "GenerateTonesLongest", "WriteWavFileLongest",
             "DecodeFloorLongest", "ReadWavFileLongest", "DemodulateBitsLongest"):
    print(f"| {name} | {ms(name):.2f} ms | | | {rate(name):.1f} M |")
print()
print("| whole call | peak above baseline | model | ratio | goal |")
print("|---|---|---|---|---|")
for name, peak, model in (("encoding", encode, 64032 + 5122560), ("decoding", decode, 2 * 5122560)):
    ratio = (peak - baseline) / model
    print(f"| {name} | {(peak - baseline) / 1e6:.2f} MB | {model / 1e6:.2f} MB | {ratio:.2f} | 1.3 {'met' if ratio <= 1.3 else 'MISSED'} |")
print(f"\nbaseline peak of the process: {baseline / 1e6:.2f} MB")
PY
