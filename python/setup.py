"""The setuptools build of the Python package tsdlx.

Its compiled files come from the repository's CMake build: the native part ``_native`` and,
so that the installed package needs nothing outside its own directory, the engine module
``tsdlxeng.so`` with the DLX API library it links (``libdlxapi64.so``, found by the module's
run path ``$ORIGIN``). CMake configures the tree one level up, builds those three targets and
installs the ``python`` component into a staging directory, from which the compiled files
are copied into the package. CMAKE_ARGS (blank-separated) adds arguments to the configure
step; CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def project_version():
    """The project's version, as CMakeLists.txt declares it."""
    if not os.path.isfile(os.path.join(ROOT, "CMakeLists.txt")):
        raise RuntimeError("tsdlx builds from the python/ directory of its repository: the native part and "
                           f"the engine module are built from the whole tree, which {ROOT} does not hold")
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)", f.read())
    if not found:
        raise RuntimeError("CMakeLists.txt declares no project version")
    return found.group(1)


class CMakeExtension(Extension):
    """The package's compiled files, made by CMake rather than by setuptools."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        package_dir = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        work = os.path.abspath(self.build_temp)
        build_dir = os.path.join(work, "cmake")
        stage = os.path.join(work, "stage")
        configure = ["cmake", "-S", ROOT, "-B", build_dir,
                     "-DCMAKE_BUILD_TYPE=Release",
                     "-DTSDLX_BUILD_TESTS=OFF",
                     "-DTSDLX_PYTHON=ON",
                     "-DTSDLX_PYTHON_SELF_CONTAINED=ON",
                     f"-DPython3_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja") and not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 2, 6))
        subprocess.check_call(configure)
        subprocess.check_call(["cmake", "--build", build_dir, "--parallel", jobs,
                               "--target", "tsdlx_native", "tsdlxeng", "dlxapi64"])
        if os.path.isdir(stage):
            shutil.rmtree(stage)
        subprocess.check_call(["cmake", "--install", build_dir, "--component", "python", "--prefix", stage])

        staged = os.path.join(stage, "lib", "python3", "dist-packages", "tsdlx")
        os.makedirs(package_dir, exist_ok=True)
        copied = []
        for name in sorted(os.listdir(staged)):
            if name.endswith(".py"):
                continue  # the Python files come from the source package itself
            shutil.copy2(os.path.join(staged, name), os.path.join(package_dir, name))
            copied.append(name)
        for wanted in ("tsdlxeng", "libdlxapi64", "_native"):
            if not any(name.startswith(wanted) for name in copied):
                raise RuntimeError(f"the CMake build installed no {wanted} into the package ({copied})")


setup(
    version=project_version(),
    packages=["tsdlx"],
    include_package_data=False,
    package_data={"tsdlx": ["py.typed"]},  # the package is typed
    ext_modules=[CMakeExtension("tsdlx._native")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
