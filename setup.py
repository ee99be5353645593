"""Builds the Python module's extension with the project's own CMake build.

pyproject.toml holds the package's metadata; this file adds what setuptools
cannot say there: the version, which is the project's one version (the
project() line of CMakeLists.txt), and a build step that configures the
project with CMake, builds the extension's target alone and takes the
module it makes. The interpreter running the build is the one the extension
is built for, so the wheel's tags are that interpreter's.

QUORVEL_PYTHON_BUILD_DIR names the CMake build folder (default: one under
setuptools' own build folder); QUORVEL_PYTHON_JOBS the parallel jobs.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
BUILD_BASE = "build/python-package"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*QuorvelText2WAV\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.group(1)


class CMakeExtension(Extension):
    """The extension CMake builds: no sources of setuptools' own."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(os.environ.get("QUORVEL_PYTHON_BUILD_DIR") or Path(self.build_temp) / "cmake").resolve()
        jobs = os.environ.get("QUORVEL_PYTHON_JOBS") or str(os.cpu_count() or 1)
        subprocess.check_call([
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_TESTING=OFF",
            "-DQUORVEL_INSTALL=OFF",
            "-DQUORVEL_BUILD_PYTHON=ON",
            "-DPython3_EXECUTABLE=" + sys.executable,
        ])
        subprocess.check_call(["cmake", "--build", str(build), "--target", ext.target, "-j", jobs])
        built = sorted((build / "python" / "quorveltext2wav").glob("_quorveltext2wav*.so"))
        if len(built) != 1:
            raise RuntimeError("the CMake build made no single extension module: %s" % built)
        destination = Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], destination)


# setuptools wants its folders to exist before it writes into them.
os.makedirs(BUILD_BASE, exist_ok=True)

setup(
    version=project_version(),
    ext_modules=[CMakeExtension("quorveltext2wav._quorveltext2wav", "quorveltext2wav_extension")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
