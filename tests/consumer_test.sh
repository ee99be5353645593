#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs the tiny
# consumer against it twice: through the CMake package and through
# pkg-config; last, builds it with the library as a subproject.
# Usage: consumer_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in include/QuorvelText2WAV/exports.h include/QuorvelText2WAV/receiver.h bin/text2wav; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
[ -e "$prefix/share/bash-completion/completions/text2wav" ] || { echo "not installed: the completion"; exit 1; }
if [ -e "$build/man/text2wav.1" ]; then
    [ -e "$prefix/share/man/man1/text2wav.1" ] || { echo "not installed: text2wav(1)"; exit 1; }
fi
# The library folder: lib, lib64 or a multiarch one (lib/x86_64-linux-gnu).
libdir=$(dirname "$(find "$prefix" -name libQuorvelText2WAV.so.1.0.0.1 | head -n 1)")
ls "$libdir"/libQuorvelText2WAV.so.1.0.0.1 "$libdir"/libQuorvelText2WAV.so.1 \
   "$libdir"/libQuorvelText2WAV.so "$libdir"/libQuorvelText2WAVReceiver.so.1 >/dev/null

# The installed host runs from where it lies.
"$prefix/bin/text2wav" encode "installed" "$work/installed.wav"
[ "$("$prefix/bin/text2wav" decode "$work/installed.wav")" = "installed" ]
# So do its live commands, with the module installed beside the libraries
# (ALSA's null device: no sound server needed).
if [ -n "$(find "$build" -name sound-backends.so -print -quit)" ]; then
    [ -n "$(find "$prefix" -path '*/text2wav/sound-backends.so' -print -quit)" ] || {
        echo "not installed: the live sound module"; exit 1; }
fi
if grep -q '^QUORVEL_HAVE_ALSA:INTERNAL=ON$' "$build/CMakeCache.txt"; then
    printf 'pcm.nothing { type null hint.description "no sound" }\n' >"$work/asound.conf"
    ALSA_CONFIG_PATH="$work/asound.conf" "$prefix/bin/text2wav" play --backend alsa --device nothing "installed"
fi

# CMake package.
cmake -S "$source/tests/consumer" -B "$work/cmake-consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
LD_LIBRARY_PATH="$libdir" \
    "$work/cmake-consumer/consumer" "$work/cmake.wav"
LD_LIBRARY_PATH="$libdir" "$work/cmake-consumer/receiver_consumer"

# pkg-config.
export PKG_CONFIG_PATH
PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion quorveltext2wav)" = "1.0.0.1" ]
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -pedantic -Werror "$source/tests/consumer/consumer.c" -o "$work/pc-consumer" \
    $(pkg-config --cflags --libs quorveltext2wav)
LD_LIBRARY_PATH="$(pkg-config --variable=libdir quorveltext2wav)" "$work/pc-consumer" "$work/pc.wav"
[ "$(pkg-config --modversion quorveltext2wav-receiver)" = "1.0.0.1" ]
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror "$source/tests/consumer/receiver_consumer.c" -o "$work/pc-receiver" \
    $(pkg-config --cflags --libs quorveltext2wav-receiver) -lm
LD_LIBRARY_PATH="$(pkg-config --variable=libdir quorveltext2wav-receiver)" "$work/pc-receiver"
# Subproject through add_subdirectory: no tests or install of ours come along.
cmake -S "$source/tests/consumer/subproject" -B "$work/subproject" -DQUORVEL_SOURCE_DIR="$source" >/dev/null
cmake --build "$work/subproject" -j "$(nproc)" >/dev/null
[ ! -e "$work/subproject/quorvel/tests" ] || { echo "a subproject build made our tests"; exit 1; }
"$work/subproject/consumer" "$work/subproject.wav"
echo "consumer test: passed"
