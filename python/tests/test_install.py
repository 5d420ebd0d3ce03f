# The module as `cmake --install` lays it out with the rest of the project: in
# the prefix's Python folder, finding libzuvaimg in the prefix's library folder
# and, through it, the colour library in its private folder, also after the
# whole prefix has moved.
import os
import shutil
import subprocess
import sys

from conftest import SAMPLES


def test_the_installed_module_develops_from_a_moved_prefix(tmp_path, native):
    build = os.environ["ZUVAIMG_CMAKE_BUILD_DIR"]
    stage = tmp_path / "stage"
    for extra in ([], ["--component", "python"]):
        subprocess.run(["cmake", "--install", build, "--prefix", str(stage), *extra], check=True,
                       stdout=subprocess.DEVNULL)
    moved = tmp_path / "moved"
    shutil.move(stage, moved)
    package = moved / os.environ["ZUVAIMG_PYTHON_INSTALL_DIR"]
    assert not list(package.glob("zuvaimg/lib*.so*")), "an installed module uses the installed libraries"
    code = (
        "import zuvaimg\n"
        f"library = zuvaimg.develop_file({str(SAMPLES / 'chart_library.raw')!r})\n"
        "open('library.bmp', 'wb').write(zuvaimg.encode_bmp(library))\n"
    )
    env = dict(os.environ, PYTHONPATH=str(package))
    subprocess.run([sys.executable, "-c", code], env=env, cwd=tmp_path, check=True)
    assert (tmp_path / "library.bmp").read_bytes() == native(SAMPLES / "chart_library.raw", 125952, 1, 0, 0)
