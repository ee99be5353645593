#!/usr/bin/env bash
# Installs the python component alone into a scratch prefix and imports the
# package from there, away from the build folder, with only the installed
# folder on the interpreter's path.
# Then checks that the folder the build installs into under its own prefix
# is one the interpreter searches by itself, so that `cmake --install` to
# that prefix leaves a package that imports with no PYTHONPATH.
# Usage: installed_test.sh BUILD_DIR PYTHON INSTALL_DIR PREFIX
set -euo pipefail
build=$1
python=$2
folder=$3
prefix=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --component python --prefix "$work/prefix" >/dev/null
case "$folder" in
    /*) package="$folder/quorveltext2wav" ;;
    *) package="$work/prefix/$folder/quorveltext2wav" ;;
esac
for file in __init__.py __init__.pyi py.typed; do
    [ -f "$package/$file" ] || { echo "not installed: $package/$file"; exit 1; }
done
ls "$package"/_quorveltext2wav.*.so >/dev/null
# Nothing else comes with the component.
[ "$(find "$work/prefix" -type f | wc -l)" -eq 4 ] || { find "$work/prefix" -type f; exit 1; }
cd "$work"
PYTHONPATH="$(dirname "$package")" "$python" -c '
import sys, quorveltext2wav as q
assert q.__file__.startswith(sys.argv[1]), q.__file__
assert q.decode(q.encode("installed")) == "installed"
' "$package"
case "$folder" in
    /*) target=$folder ;;
    *) target=$prefix/$folder ;;
esac
env -u PYTHONPATH "$python" -c '
import os, sys
target = os.path.normpath(sys.argv[1])
assert target in [os.path.normpath(p) for p in sys.path if p], (target, sys.path)
' "$target"
echo "installed module: passed ($target is on the interpreter's path)"
