#!/usr/bin/env bash
# Builds the library and runs the whole test suite, installing whatever the
# machine lacks first (Debian packages). Each stage builds everything the
# project's CMake builds for its target and runs every test CTest knows:
#   release      the tests on this machine's own build (the benchmarks built, not run)
#   clang        the same build and tests with Debian's clang instead of gcc
#   asan         the tests under AddressSanitizer + UndefinedBehaviorSanitizer, leaks checked
#   tsan         the tests under ThreadSanitizer
#   x86-32       the tests built for 32-bit x86, run natively
#   s390x        the tests built for big-endian 64-bit IBM Z, run under qemu-user
#   armhf        the tests built for 32-bit ARM with hard-float, run under qemu-user
#   windows      the x86-64 DLL cross-built with mingw-w64, its tests run under 64-bit Wine
#   windows-x86  the 32-bit x86 DLL cross-built with mingw-w64, its tests run under 32-bit Wine
#   fuzz         each libFuzzer target for QUORVEL_FUZZ_SECONDS (default 60)
#   web          the web page built with emscripten, tested in headless Chromium;
#                its npm package installed offline and tested in Node
#   debian       the Debian packages built from a clean clone (their build runs
#                the tests), lintian, installed, used and purged again
#                (tools/debian_stage.sh; as root; last, as it installs and purges)
# Every requested stage runs, whatever the earlier ones gave; the run ends
# with a line per stage and "stages: N passed, M failed", and exits non-zero
# when any stage failed.
# Usage: tools/run_tests.sh [STAGE...]   (all stages by default)
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(release clang asan tsan x86-32 s390x armhf windows windows-x86 fuzz web debian)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
jobs=$(nproc)
gtest_source=/usr/src/googletest

# The host's sound files and JSON (receive, inspect), what the inspect
# tests check its pictures with, the Python module's build and tests, what
# writes and reads the manual page and drives the completion, the
# PulseAudio client library and ALSA's (play, listen, devices), and what
# their tests run privately: PulseAudio and its tools (the server's package
# brings the echo canceller's module, with its speex and webrtc methods,
# that one of them loads), PipeWire with its session manager, PulseAudio
# service and a D-Bus of their own, and ALSA's plugins (the pulse plugin);
# sox remakes the documentation's sample
# recordings; ffmpeg and sox's AMR-NB are the codecs that the codec trials
# send messages through.
packages=(cmake make g++ libgtest-dev libgmock-dev googletest binutils pkgconf libbenchmark-dev sox
    libsndfile1-dev nlohmann-json3-dev libxml2-utils librsvg2-bin fonts-dejavu-core
    python3-dev pybind11-dev python3-numpy python3-pytest
    python3-venv python3-setuptools python3-wheel python3-build
    help2man man-db bash-completion
    libpulse-dev pulseaudio pulseaudio-utils
    libasound2-dev libasound2-plugins pipewire pipewire-pulse wireplumber dbus
    ffmpeg libsox-fmt-base)
for stage in "${stages[@]}"; do
    case "$stage" in
        x86-32) packages+=(libc6-dev-i386 lib32stdc++-12-dev lib32gcc-12-dev) ;;
        s390x) packages+=(g++-s390x-linux-gnu qemu-user-static) ;;
        armhf) packages+=(g++-arm-linux-gnueabihf qemu-user-static) ;;
        windows) packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64) ;;
        windows-x86) packages+=(g++-mingw-w64-i686-posix mingw-w64-tools wine wine32:i386) ;;
        clang) packages+=(clang) ;;
        fuzz) packages+=(clang libclang-rt-14-dev) ;;
        debian) packages+=(git dpkg-dev debhelper lintian) ;;
        # Node and its npm come with the machine (Debian's npm is not wanted).
        web) packages+=(emscripten chromium sox libsox-fmt-base) ;;
        release|asan|tsan) ;;
        *) echo "unknown stage: $stage (stages: ${all_stages[*]})" >&2; exit 2 ;;
    esac
done
bash tools/install_prerequisites.sh "${packages[@]}"

sanitized() {  # build directory, sanitizer flags
    local flags=$2
    cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_INSTALL=OFF \
        -DQUORVEL_GTEST_SOURCE_DIR="$gtest_source" \
        "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
        "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" "-DCMAKE_MODULE_LINKER_FLAGS=$flags"
}

run_ctest() {  # build directory, then ctest's own options
    local build=$1
    shift
    cmake --build "$build" -j "$jobs"
    # The live tests play through real sound servers beside every other test
    # on a busy machine, where a server can stall for a moment: a test that
    # fails is run once more (the same for the package build's tests).
    ctest --test-dir "$build" -j "$jobs" --output-on-failure --repeat until-pass:2 "$@"
}

# The receiver's long statistical runs (label "slow": frames in noise, the
# longest frame, rooms) are arithmetic on one thread: the native builds and
# the sanitizers run them; under ThreadSanitizer and qemu they would only
# take long.
cross() {  # build directory, toolchain file, then ctest's own options
    local build=$1 toolchain=$2
    shift 2
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUORVEL_GTEST_SOURCE_DIR="$gtest_source"
    run_ctest "$build" "$@"
}

# A Windows stage through its presets (CMakePresets.json), in a Wine prefix
# of its own that it makes afresh: a prefix left by an earlier run may come
# from before wine32 was installed (no 32-bit system DLLs) or be of the other
# word size, and Wine fails in either. The test preset points every test at
# this prefix.
windows() {  # preset, Wine architecture (win64, win32)
    local preset=$1 prefix="$PWD/build/$1/wine-prefix"
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    rm -rf "$prefix"
    echo "making the $2 Wine prefix"
    WINEPREFIX="$prefix" WINEARCH=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= wineboot --init
    WINEPREFIX="$prefix" wineserver --wait
    ctest --preset "$preset" -j "$jobs"
}

fuzz() {
    local build=build/fuzz seconds=${QUORVEL_FUZZ_SECONDS:-60}
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQUORVEL_BUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DQUORVEL_BUILD_HOST=OFF -DQUORVEL_INSTALL=OFF \
        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all"
    cmake --build "$build" -j "$jobs"
    for target in wav_reader_fuzz sound2text_fuzz narrow_text_fuzz receiver_fuzz; do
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

# The web page: the site as tools/build_web.sh writes it, the native
# text2wav to compare its files with, and the browser tests (puppeteer-core
# from npm, driving the system's chromium; no browser is downloaded). The
# test serves the site on 127.0.0.1 itself. Then the npm package of the
# same module, in Node.
web() {
    local site=build/web-site
    command -v npm >/dev/null || { echo "the web stage needs Node's npm on PATH" >&2; return 1; }
    rm -rf "$site"
    bash tools/build_web.sh "$site"
    cmake -S . -B build/web-host -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVEL_INSTALL=OFF
    cmake --build build/web-host --target text2wav -j "$jobs"
    (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
    QUORVEL_WEB_SITE="$site" QUORVEL_TEXT2WAV=build/web-host/cli/text2wav \
        QUORVEL_WEB_SCREENSHOT=build/web-page.png CHROMIUM=/usr/bin/chromium \
        node --test tests/web/web_page_test.mjs
    # The npm package: its tarball installed offline into a fresh folder and
    # checked against the native text2wav by Node's own test runner; a
    # user's code bundled (esbuild) and type-checked (typescript) against it.
    rm -rf build/npm
    bash tools/build_npm.sh build/npm
    (cd tests/npm && npm ci --no-audit --no-fund)
    QUORVEL_NPM_TARBALL="$(ls build/npm/*.tgz)" QUORVEL_TEXT2WAV=build/web-host/cli/text2wav \
        node --test tests/npm/package_test.mjs
}

run_stage() {
    case "$1" in
        release)
            # The benchmarks are built so that they never rot, but not run.
            cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCHMARKS=ON
            run_ctest build/release ;;
        clang)
            # Every target with clang's warnings, which differ from gcc's, as
            # errors; the slow statistical runs stay on the gcc stages.
            cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCHMARKS=ON \
                -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
            run_ctest build/clang -LE slow ;;
        asan)
            sanitized build/asan "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
            ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 run_ctest build/asan ;;
        tsan)
            sanitized build/tsan "-fsanitize=thread"
            # libpulse is not built with ThreadSanitizer: its own atomics
            # would show as races (see the suppressions file), also where
            # ALSA's pulse plugin runs it inside text2wav.
            TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/live/libpulse.tsan-suppressions" \
                run_ctest build/tsan -LE slow ;;
        x86-32) cross build/x86-32 cmake/toolchains/linux-x86-32.cmake ;;
        s390x) cross build/s390x cmake/toolchains/linux-s390x.cmake -LE slow ;;
        armhf) cross build/armhf cmake/toolchains/linux-armhf.cmake -LE slow ;;
        windows) windows windows-x64 win64 ;;
        windows-x86) windows windows-x86 win32 ;;
        fuzz) fuzz ;;
        debian) bash tools/debian_stage.sh build/debian "$jobs" ;;
        web) web ;;
    esac
}

passed=0
failed=0
summary=()
for stage in "${stages[@]}"; do
    echo "=== $stage"
    start=$SECONDS
    # Each stage runs in a subshell of its own that stops at its first
    # failing command; the run goes on with the next stage.
    set +e
    (set -e; run_stage "$stage")
    status=$?
    set -e
    seconds=$((SECONDS - start))
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
        summary+=("stage $stage: passed in $seconds s")
    else
        failed=$((failed + 1))
        summary+=("stage $stage: FAILED (exit $status) after $seconds s")
    fi
    echo "=== ${summary[-1]}"
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
