#!/usr/bin/env bash
# Builds the web page into DIR: index.html at its root, the page's scripts
# and styles, and the WebAssembly module of the encoder and the receiver
# with the npm package's calls over it (web/package/index.js)
# (Debian's emscripten, the `web` CMake preset). Nothing else is needed to
# serve it: any static file server will do, e.g.
#     python3 -m http.server --bind 127.0.0.1 --directory DIR 8000
# (the microphone needs the page from http://127.0.0.1 or https, not file://).
# Installs what it needs first (Debian packages).
# Usage: tools/build_web.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: tools/build_web.sh DIR" >&2; exit 2; }
site=$1
cd "$(dirname "$0")/.."
source=$PWD

bash tools/install_prerequisites.sh cmake make emscripten

# Debian's emscripten finds its Node modules (acorn, ...) there; its cache
# under /usr/share/emscripten is prebuilt and is used as it is.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
cmake --preset web
cmake --build --preset web -j "$(nproc)"

# The largest the whole site may be, in bytes.
limit=$((600 * 1024))
mkdir -p "$site"
cp "$source"/web/page/*.html "$source"/web/page/*.css "$source"/web/page/*.js "$site"/
cp "$source"/build/web/web/quorvel.js "$site"/
# The npm package's module, which the page imports under the package's name.
cp "$source"/web/package/index.js "$site"/quorveltext2wav.js
size=$(cat "$site"/* | wc -c)
echo "web page written to $site: $size bytes"
if [ "$size" -gt "$limit" ]; then
    echo "the site is $size bytes, over its limit of $limit" >&2
    exit 1
fi
