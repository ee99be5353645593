#!/usr/bin/env bash
# Builds the library and runs the whole test suite, installing whatever the
# machine lacks first (Debian packages):
#   release   the tests on this machine's own build (the benchmarks built, not run)
#   asan      the tests under AddressSanitizer + UndefinedBehaviorSanitizer, leaks checked
#   tsan      the tests under ThreadSanitizer
#   x86-32    the tests built for 32-bit x86
#   s390x     the tests built for big-endian IBM Z, run under qemu-user
#   windows   the DLL cross-built with mingw-w64, its host test run under Wine
#   fuzz      each libFuzzer target for QUORVEL_FUZZ_SECONDS (default 60)
# Usage: tools/run_tests.sh [STAGE...]   (all stages by default)
set -euo pipefail
cd "$(dirname "$0")/.."

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(release asan tsan x86-32 s390x windows fuzz)
jobs=$(nproc)
gtest_source=/usr/src/googletest

packages=(cmake make g++ libgtest-dev libgmock-dev googletest binutils pkgconf libbenchmark-dev)
for stage in "${stages[@]}"; do
    case "$stage" in
        x86-32) packages+=(libc6-dev-i386 lib32stdc++-12-dev lib32gcc-12-dev) ;;
        s390x) packages+=(g++-s390x-linux-gnu qemu-user-static) ;;
        windows) packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64) ;;
        fuzz) packages+=(clang libclang-rt-14-dev) ;;
        release|asan|tsan) ;;
        *) echo "unknown stage: $stage" >&2; exit 2 ;;
    esac
done
bash tools/install_prerequisites.sh "${packages[@]}"

sanitized() {  # build directory, sanitizer flags
    local flags=$2
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_INSTALL=OFF \
        -DQUORVEL_GTEST_SOURCE_DIR="$gtest_source" \
        "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
        "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags"
}

run_ctest() {
    cmake --build "$1" -j "$jobs"
    ctest --test-dir "$1" -j "$jobs" --output-on-failure
}

fuzz() {
    local build=build/fuzz seconds=${QUORVEL_FUZZ_SECONDS:-60}
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQUORVEL_BUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DQUORVEL_BUILD_HOST=OFF -DQUORVEL_INSTALL=OFF \
        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all"
    cmake --build "$build" -j "$jobs"
    for target in wav_reader_fuzz sound2text_fuzz narrow_text_fuzz; do
        local corpus="$build/corpus/$target"
        mkdir -p "$corpus"
        # Seeds: the files made by independent tools, and short texts.
        cp tests/fixtures/*.wav "$corpus/"
        printf '\001h\303\251llo \360\237\230\200' >"$corpus/text.bin"
        echo "fuzzing $target for $seconds s"
        if ! ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/$target-" \
            "$corpus" >"$build/$target.log" 2>&1; then
            tail -n 60 "$build/$target.log"
            echo "$target found a fault; the input is saved as $build/$target-*" >&2
            return 1
        fi
        grep -E '^(Done|stat::number_of_executed_units)' "$build/$target.log"
    done
}

for stage in "${stages[@]}"; do
    echo "=== $stage"
    case "$stage" in
        release)
            # The benchmarks are built so that they never rot, but not run.
            cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCHMARKS=ON
            run_ctest build/release ;;
        asan)
            sanitized build/asan "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
            ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 run_ctest build/asan ;;
        tsan)
            sanitized build/tsan "-fsanitize=thread"
            TSAN_OPTIONS=halt_on_error=1 run_ctest build/tsan ;;
        x86-32)
            cmake -S . -B build/x86-32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-x86-32.cmake \
                -DQUORVEL_GTEST_SOURCE_DIR="$gtest_source"
            run_ctest build/x86-32 ;;
        s390x)
            cmake -S . -B build/s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-s390x.cmake \
                -DQUORVEL_GTEST_SOURCE_DIR="$gtest_source"
            run_ctest build/s390x ;;
        windows)
            cmake --preset windows-x64
            cmake --build --preset windows-x64 -j "$jobs"
            ctest --preset windows-x64 ;;
        fuzz) fuzz ;;
    esac
done
echo "=== all stages passed: ${stages[*]}"
echo "stages: ${#stages[@]} passed, 0 failed"
