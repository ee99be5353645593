#!/usr/bin/env bash
# The package as a Python user installs it: from a copy of the source tree,
# pip installs it into a fresh virtual environment (which sees the system's
# numpy), and `python -m build` makes a wheel that installs into a second
# one. Each environment imports the package from its own site-packages,
# round-trips a message and receives a noisy recording. Nothing is fetched:
# pip runs with --no-index and without build isolation.
# Usage: pip_package_test.sh SOURCE_DIR PYTHON
set -euo pipefail
source=$1
python=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy, so that the in-tree builds of pip and build leave the tree as it is.
mkdir "$work/source"
# (Debian's package build works in obj-*/ inside the tree while the tests run.)
tar -C "$source" --exclude=./build --exclude='./obj-*' --exclude=./.git -cf - . | tar -C "$work/source" -xf -
export QUORVEL_PYTHON_BUILD_DIR=$work/cmake
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1
unset PYTHONPATH

check() {  # environment folder
    (cd "$work" && "$1/bin/python" - "$1" "$source/CMakeLists.txt" <<'PY'
import os, re, sys
import numpy as np
import quorveltext2wav as q

environment, cmake_lists = sys.argv[1], sys.argv[2]
package = os.path.dirname(q.__file__)
assert package.startswith(os.path.realpath(environment)) or package.startswith(environment), package
assert "site-packages" in package, package
for name in ("__init__.pyi", "py.typed"):
    assert os.path.isfile(os.path.join(package, name)), name
version = re.search(r"project\(\s*QuorvelText2WAV\s+VERSION\s+([0-9.]+)", open(cmake_lists).read()).group(1)
assert q.__version__ == version, (q.__version__, version)
assert q.decode(q.encode("pip: h\u00e9llo \U0001F600")) == "pip: h\u00e9llo \U0001F600"
samples = q.encode_samples("heard through noise").astype(np.float64)
noisy = np.concatenate([np.zeros(4000), samples, np.zeros(4000)])
noisy += np.random.default_rng(7).normal(0.0, 0.1, noisy.size)
messages = q.receive(noisy.astype(np.float32), 8000)
assert [m.text for m in messages] == ["heard through noise"], messages
print("imported from", package)
PY
    )
}

"$python" -m venv --system-site-packages "$work/pip-env"
"$work/pip-env/bin/python" -m pip install --quiet --no-build-isolation "$work/source"
check "$work/pip-env"

"$python" -m build --wheel --no-isolation --outdir "$work/dist" "$work/source" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
wheels=("$work"/dist/*.whl)
[ ${#wheels[@]} -eq 1 ] || { ls "$work/dist"; exit 1; }
# The wheel's tags are the interpreter's, and it carries the stubs and the licence.
"$python" - "${wheels[0]}" <<'PY'
import os, sys, sysconfig, zipfile
wheel = sys.argv[1]
tag = "cp%d%d" % sys.version_info[:2]
platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
name = os.path.basename(wheel)
assert name.endswith("-%s-%s-%s.whl" % (tag, tag, platform)), (name, tag, platform)
names = zipfile.ZipFile(wheel).namelist()
for wanted in ("quorveltext2wav/__init__.py", "quorveltext2wav/__init__.pyi", "quorveltext2wav/py.typed"):
    assert wanted in names, (wanted, names)
assert any(n.startswith("quorveltext2wav/_quorveltext2wav.") and n.endswith(".so") for n in names), names
assert any(n.endswith(".dist-info/LICENSE") for n in names), names
metadata = [n for n in names if n.endswith(".dist-info/METADATA")][0]
text = zipfile.ZipFile(wheel).read(metadata).decode()
assert "License: MIT" in text and "License :: OSI Approved :: MIT License" in text, text
print("wheel", name)
PY
"$python" -m venv --system-site-packages "$work/wheel-env"
"$work/wheel-env/bin/python" -m pip install --quiet "${wheels[0]}"
check "$work/wheel-env"
echo "pip package: passed"
