"""The wheel's extension, tarvelon._tarvelon, built by the project's CMake.

There is one build description, CMakeLists.txt: this runs it for the
interpreter that runs pip (Python_EXECUTABLE), builds the module's target
only, and puts it where setuptools packs the wheel. TARVELON_CMAKE_ARGS in
the environment adds arguments to its configure step. Metadata:
pyproject.toml.
"""
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        package = Path(self.get_ext_fullpath(ext.name)).resolve().parent.parent
        # One level below the source tree, as the README's build/ is: with
        # ccache's paths taken relative to the compile's folder
        # (CCACHE_BASEDIR), a build at the same depth hits that one's compiles.
        build = ROOT / "build-pip-cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build),
                        "-DCMAKE_BUILD_TYPE=Release",
                        f"-DPython_EXECUTABLE={sys.executable}",
                        "-DTARVELON_PYTHON=ON", "-DTARVELON_TESTS=OFF", "-DTARVELON_BENCH=OFF",
                        f"-DTARVELON_PYTHON_OUTPUT_DIR={package}",
                        *shlex.split(os.environ.get("TARVELON_CMAKE_ARGS", ""))], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "tarvelon_python", "-j", jobs],
                       check=True)


def version():
    """The project's one version, from its project() call."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(tarvelon VERSION ([0-9.]+)", text).group(1)


setup(version=version(), ext_modules=[CMakeExtension("tarvelon._tarvelon")], cmdclass={"build_ext": CMakeBuild},
      # Not build/: that is the CMake build folder of the README.
      options={"build": {"build_base": "build-pip"}})
