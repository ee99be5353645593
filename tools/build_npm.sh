#!/usr/bin/env bash
# Builds the npm package of the WebAssembly module (web/package/ beside the
# module the `web` CMake preset builds, Debian's emscripten) and writes its
# `npm pack` tarball into DIR. The package's version is the project's one
# version (CMakeLists.txt), as npm spells it: MAJOR.MINOR.PATCH, and a
# fourth number as semver's build part (1.0.0.1 is 1.0.0+1).
# Installs what it needs first (Debian packages).
# Usage: tools/build_npm.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: tools/build_npm.sh DIR" >&2; exit 2; }
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
source=$PWD

bash tools/install_prerequisites.sh cmake make emscripten
command -v npm >/dev/null || { echo "building the npm package needs Node's npm on PATH" >&2; exit 1; }

export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
cmake --preset web
cmake --build --preset web -j "$(nproc)"

version=$(tr '\n' ' ' <CMakeLists.txt | sed -n 's/.*project( *QuorvelText2WAV *VERSION \([0-9.]*\).*/\1/p')
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+(\.[0-9]+)?$ ]] || { echo "CMakeLists.txt names no project version" >&2; exit 1; }
IFS=. read -r major minor patch build <<<"$version"
npm_version=$major.$minor.$patch${build:++$build}

# The largest the tarball may be, in bytes.
limit=$((300 * 1024))
stage=$source/build/npm-package
rm -rf "$stage"
mkdir -p "$stage"
cp web/package/package.json web/package/index.js web/package/index.d.ts web/package/README.md LICENSE "$stage"/
cp build/web/web/quorvel.js "$stage"/
(cd "$stage" && npm pkg set "version=$npm_version")
tarball=$(cd "$stage" && npm pack --silent --pack-destination "$out")
size=$(wc -c <"$out/$tarball")
echo "npm package written to $out/$tarball: $size bytes"
if [ "$size" -gt "$limit" ]; then
    echo "the package is $size bytes, over its limit of $limit" >&2
    exit 1
fi
