"""The build of the package torvelin (see pyproject.toml): the extension
torvelin._torvelin and the libraries it needs come from the project's CMake
build, not from setuptools' compiler.

build_ext configures and builds the project with the module on (no tests,
tools or benchmarks) for the interpreter that runs pip, installs it into a
staging prefix laid out so that the module and the libraries share one
directory (its RPATH is then $ORIGIN), and copies into the package the
extension and each library under its SONAME (libTorvelinSolve.so.1,
libTorvelin.so.1 and the ROOT stand-in libTorvelinRootCore.so.1, which
libTorvelin.so.1 loads from its own directory).  The package then works
from any directory, with no LD_LIBRARY_PATH.

Environment: CMAKE (the cmake command, default cmake), CMAKE_BUILD_PARALLEL_LEVEL
(build jobs, default 4), TORVELIN_CMAKE_ARGS (more -D options, split on
white space).
"""
import glob
import os
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = Path(__file__).resolve().parent
# The package directory in the staging prefix, which is also its library
# directory: the installed module finds the libraries at $ORIGIN.
STAGED_PACKAGE = "wheel/torvelin"


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        cmake = os.environ.get("CMAKE", "cmake")
        build_dir = Path(self.build_temp).resolve() / "cmake"
        staging = Path(self.build_temp).resolve() / "staging"
        shutil.rmtree(staging, ignore_errors=True)
        configure = [
            cmake, "-S", str(TOP), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTORVELIN_BUILD_PYTHON=ON",
            "-DTORVELIN_BUILD_TESTS=OFF",
            "-DTORVELIN_BUILD_TOOLS=OFF",
            "-DTORVELIN_BUILD_BENCHMARKS=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-DCMAKE_INSTALL_LIBDIR={STAGED_PACKAGE}",
            f"-DTORVELIN_PYTHON_INSTALL_DIR={Path(STAGED_PACKAGE).parent}",
            *shlex.split(os.environ.get("TORVELIN_CMAKE_ARGS", "")),
        ]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(configure, check=True)
        subprocess.run([cmake, "--build", str(build_dir), "-j", jobs], check=True)
        subprocess.run([cmake, "--install", str(build_dir), "--prefix", str(staging)],
                       check=True, stdout=subprocess.DEVNULL)

        package = staging / STAGED_PACKAGE
        target = Path(self.get_ext_fullpath(extension.name)).parent
        target.mkdir(parents=True, exist_ok=True)
        modules = glob.glob(str(package / "_torvelin*.so"))
        if len(modules) != 1:
            raise RuntimeError(f"expected one extension module in {package}, found {modules}")
        shutil.copyfile(modules[0], self.get_ext_fullpath(extension.name))
        # Each library under its SONAME, the name the loader looks for (a
        # wheel holds no symbolic links).
        for library in ["libTorvelinSolve.so.1", "libTorvelin.so.1", "libTorvelinRootCore.so.1"]:
            shutil.copyfile(package / library, target / library)


setup(ext_modules=[CMakeExtension("torvelin._torvelin")], cmdclass={"build_ext": CMakeBuild})
