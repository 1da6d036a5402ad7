"""Builds the _zyapi extension with the project's CMake build and puts it, with the shared
libraries it needs (found beside it), into the zyapi package. The version is the project's."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(zyApi VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        stage = pathlib.Path(self.build_temp).resolve() / "stage"
        shutil.rmtree(stage, ignore_errors=True)
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_TESTING=OFF", "-DZY_BUILD_BENCHMARKS=OFF", "-DZY_PYTHON_WHEEL=ON",
                        f"-DZY_PYTHON={sys.executable}", f"-DCMAKE_INSTALL_PREFIX={stage}"], check=True)
        jobs = os.environ.get("ZY_JOBS", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "zyapi_python", "zyemu", "--", f"-j{jobs}"],
                       check=True)
        subprocess.run(["cmake", "--install", str(build), "--component", "python", "--strip"], check=True)
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).parent
        target.mkdir(parents=True, exist_ok=True)
        # Each library under the name it is loaded by (its SONAME link), once.
        files = [f for f in (stage / "zyapi").iterdir() if not f.name.endswith(".py")]
        linked = {f.resolve() for f in files if f.is_symlink()}
        for f in files:
            if f.is_symlink() or f.resolve() not in linked:
                shutil.copy2(f, target / f.name, follow_symlinks=True)


setup(version=project_version(), ext_modules=[Extension("zyapi._zyapi", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
