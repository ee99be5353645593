#!/usr/bin/env bash
# The Debian packages as a user meets them: built from a clean clone of the
# committed tree with dpkg-buildpackage (which runs the test suite), checked
# by lintian, installed with apt-get, used where they were installed, and
# purged again, leaving nothing behind. The packaged library must write the
# same bytes as the project's own Release build of the same clone.
# Run as root, on Debian 12; the packages are purged on every way out.
# Usage: tools/debian_stage.sh BUILD_DIR JOBS
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "the debian stage installs and purges packages: run it as root" >&2; exit 1; }
source_tree=$PWD
root=$(realpath -m "$1")
jobs=$2
packages=(libquorveltext2wav1 libquorveltext2wavreceiver1 libquorveltext2wav-dev text2wav python3-quorveltext2wav)

purge() {
    local installed=()
    for package in "${packages[@]}" "${packages[@]/%/-dbgsym}"; do
        dpkg -s "$package" >/dev/null 2>&1 && installed+=("$package")
    done
    if [ ${#installed[@]} -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 purge -y "${installed[@]}" >/dev/null
    fi
}
purge
trap purge EXIT

rm -rf "$root"
mkdir -p "$root"
git clone -q "$source_tree" "$root/src"
cd "$root/src"
echo "--- building the packages"
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 build-dep -y --no-install-recommends ./ >/dev/null
dpkg-buildpackage -us -uc -b -j"$jobs" >"$root/build.log" 2>&1 || { tail -n 80 "$root/build.log"; exit 1; }
grep -E '^[0-9]+% tests passed' "$root/build.log"
cd "$root"
ls ./*.deb

echo "--- lintian"
lintian --fail-on error,warning --pedantic --display-info ./*.changes

echo "--- apt-get install"
for deb in ./*.deb; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$'
done | sort -u >"$root/contents.txt"
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends ./*.deb >/dev/null
work=$root/use
mkdir -p "$work"

echo "--- /usr/bin/text2wav"
[ "$(command -v text2wav)" = /usr/bin/text2wav ]
text2wav --version
/usr/bin/text2wav encode "héllo from the package" "$work/m.wav"
[ "$(/usr/bin/text2wav decode "$work/m.wav")" = "héllo from the package" ]
[ "$(/usr/bin/text2wav receive "$work/m.wav")" = "héllo from the package" ]
[ "$(/usr/bin/text2wav receive - <"$work/m.wav")" = "héllo from the package" ]
/usr/bin/text2wav inspect --svg "$work/m.svg" "$work/m.wav" | grep -q 'héllo from the package'

echo "--- live sound through ALSA, as packaged"
# The package depends on the sound libraries it links (from shlibs).
dpkg-query -W -f '${Depends}\n' text2wav | tee "$work/depends.txt"
grep -q 'libasound2' "$work/depends.txt"
grep -q 'libpulse0' "$work/depends.txt"
# play into a WAV file through ALSA's file plugin, no server answering.
cat >"$work/asound.conf" <<EOF
defaults.namehint.showall on
pcm.tofile { type file slave.pcm { type null } file "$work/played.wav" format wav hint.description "a file" }
EOF
ALSA_CONFIG_PATH="$work/asound.conf" PULSE_SERVER=unix:/nonexistent/native \
    /usr/bin/text2wav devices | grep -q $'^output\ttofile\t'
ALSA_CONFIG_PATH="$work/asound.conf" PULSE_SERVER=unix:/nonexistent/native \
    /usr/bin/text2wav play --device tofile "héllo from the package"
[ "$(/usr/bin/text2wav receive "$work/played.wav")" = "héllo from the package" ]

echo "--- the Python module"
/usr/bin/python3 - "$work/m.wav" <<'PYTHON'
import sys
import quorveltext2wav as q
wav = open(sys.argv[1], "rb").read()
assert q.encode("héllo from the package") == wav
assert q.decode(wav) == "héllo from the package"
assert [m.text for m in q.receive_file(sys.argv[1])] == ["héllo from the package"]
PYTHON

echo "--- the same bytes as the project's own Release build"
cmake -S "$root/src" -B "$root/plain" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUORVEL_INSTALL=OFF >/dev/null
cmake --build "$root/plain" -j "$jobs" --target text2wav >/dev/null
long=$(head -c 1999 /dev/zero | tr '\0' 'x')
for message in "hi" "héllo, wörld 😀" "$long"; do
    /usr/bin/text2wav encode "$message" "$work/packaged.wav"
    "$root/plain/cli/text2wav" encode "$message" "$work/plain.wav"
    cmp "$work/packaged.wav" "$work/plain.wav"
done
echo "3 messages: the same bytes"

echo "--- man page and completion"
man -w text2wav
bash "$root/src/tests/man_page_test.sh" /usr/bin/text2wav /usr/share/man/man1/text2wav.1.gz
bash "$root/src/tests/completion_test.sh" /usr/bin/text2wav \
    /usr/share/bash-completion/completions/text2wav /usr/share/bash-completion/bash_completion
# bash-completion finds the file by the command's name, as on Tab.
bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion text2wav && complete -p text2wav'

echo "--- consumers of the development package"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -pedantic -Werror "$root/src/tests/consumer/consumer.c" -o "$work/pc-consumer" \
    $(pkg-config --cflags --libs quorveltext2wav)
"$work/pc-consumer" "$work/pc.wav"
"$root/plain/cli/text2wav" encode hi "$work/hi.wav"
cmp "$work/pc.wav" "$work/hi.wav"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror "$root/src/tests/consumer/receiver_consumer.c" -o "$work/pc-receiver" \
    $(pkg-config --cflags --libs quorveltext2wav-receiver) -lm
"$work/pc-receiver"
cmake -S "$root/src/tests/consumer" -B "$work/cmake-consumer" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer" "$work/cmake.wav"
"$work/cmake-consumer/receiver_consumer"

echo "--- purge"
purge
trap - EXIT
for package in "${packages[@]}"; do
    if dpkg-query -W -f '${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q .; then
        echo "dpkg still knows $package"
        exit 1
    fi
done
# Whatever the packages held and no other installed package owns must be gone.
left=0
while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    dpkg -S "$path" >/dev/null 2>&1 && continue
    echo "left behind: $path"
    left=$((left + 1))
done <"$root/contents.txt"
[ "$left" -eq 0 ]
echo "purged: nothing left behind"
