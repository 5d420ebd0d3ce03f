"""Builds the zuvaimg package through the project's CMake build.

CMake builds libzuvaimg, the colour library and the module exactly as the rest
of the project is built, and stages them in one folder with the module's run
path at $ORIGIN; this copies that folder into the package. Environment:

  ZUVAIMG_CMAKE_BUILD_DIR  an existing CMake build folder of this source tree
                           to build in, setuptools' own work included (default:
                           setuptools' build folder beside this file)
  CMAKE_BUILD_PARALLEL_LEVEL, CMAKE_GENERATOR   as for CMake itself
"""

import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


if not (ROOT / "CMakeLists.txt").is_file():
    sys.exit("zuvaimg builds from the project's source tree, as its python/ folder; this folder alone cannot")


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(zuvaimg VERSION (\d+\.\d+\.\d+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(given).resolve() if given else Path(self.build_temp).resolve() / "cmake"
        if not given:
            configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                         "-DZUVA_BENCH=OFF", "-DZUVA_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"]
            if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
                configure += ["-G", "Ninja"]
            try:
                import pybind11

                configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
            except ImportError:
                pass  # CMake finds the system's pybind11 itself
            subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "python_wheel_folder"], check=True)

        staged = build / "python" / "wheel" / "zuvaimg"
        module = Path(self.get_ext_fullpath(ext.name))
        if not (staged / module.name).is_file():
            sys.exit(f"{staged} holds no {module.name}: that CMake build is for another Python "
                     f"({sysconfig.get_config_var('EXT_SUFFIX')} expected)")
        # The package is made anew from the staged folder, so nothing an older
        # build left in setuptools' folder reaches the wheel.
        shutil.rmtree(module.parent, ignore_errors=True)
        module.parent.mkdir(parents=True)
        for item in staged.iterdir():
            if item.is_dir():
                shutil.copytree(item, module.parent / item.name, dirs_exist_ok=True)
            else:
                shutil.copy2(item, module.parent / item.name)


# With a CMake build folder given, setuptools works in it too and leaves the
# source tree as it was.
given = os.environ.get("ZUVAIMG_CMAKE_BUILD_DIR")
work = Path(given).resolve() / "python" / "setuptools" if given else None
options = {"build": {"build_base": str(work / "build")}, "egg_info": {"egg_base": str(work)}} if work else {}
if work:
    work.mkdir(parents=True, exist_ok=True)

setup(
    version=project_version(),
    options=options,
    ext_modules=[Extension("zuvaimg._zuvaimg", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
