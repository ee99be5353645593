#!/usr/bin/env bash
# Builds the library and runs the whole test suite, installing whatever the
# machine lacks first (Debian packages). Usage: tools/run_tests.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_prerequisites.sh cmake make g++ libgtest-dev libgmock-dev binutils pkgconf

jobs=$(nproc)
build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure
