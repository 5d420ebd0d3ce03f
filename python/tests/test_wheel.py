# A wheel made by `python3 -m build --no-isolation --wheel` (reusing the CMake
# build folder the tests run from), installed into a fresh venv that sees none
# of the system's packages, develops the samples as the native program does.
import os
import subprocess
import sys
import zipfile

from conftest import SAMPLES, SOURCE


def test_a_wheel_in_a_fresh_venv_develops_the_samples(tmp_path, native):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    dist = tmp_path / "dist"
    subprocess.run(
        [sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", str(dist), str(SOURCE / "python")],
        env=env,
        check=True,
        stdout=subprocess.DEVNULL,
    )
    (wheel,) = dist.glob("zuvaimg-*.whl")
    names = set(zipfile.ZipFile(wheel).namelist())
    for name in ("libzuvaimg.so.1", "zuvaimg/libhuemill.so", "__init__.pyi", "py.typed"):
        assert f"zuvaimg/{name}" in names

    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    env.pop("ZUVAIMG_CMAKE_BUILD_DIR", None)
    install = [python, "-m", "pip", "install", "-q", "--no-cache-dir", "--no-index", "--no-deps", str(wheel)]
    subprocess.run(install, env=env, check=True)

    code = (
        "import sys, zuvaimg\n"
        "assert zuvaimg.__file__.startswith(sys.prefix), zuvaimg.__file__\n"
        f"vga = zuvaimg.develop_file({str(SAMPLES / 'chart_vga.raw')!r})\n"
        f"library = zuvaimg.develop_file({str(SAMPLES / 'chart_library.raw')!r})\n"
        "open('vga.bmp', 'wb').write(zuvaimg.encode_bmp(vga))\n"
        "open('library.bmp', 'wb').write(zuvaimg.encode_bmp(library))\n"
        # help(zuvaimg) lists the package's modules, and no library passes for one.
        "import pkgutil, pydoc\n"
        "assert [m.name for m in pkgutil.iter_modules(zuvaimg.__path__)] == ['_zuvaimg']\n"
        "text = pydoc.plain(pydoc.render_doc(zuvaimg))\n"
        "assert text.split('PACKAGE CONTENTS')[1].split('\\n\\n')[0].split() == ['_zuvaimg'], text\n"
    )
    subprocess.run([python, "-c", code], env=env, cwd=tmp_path, check=True)
    assert (tmp_path / "vga.bmp").read_bytes() == native(SAMPLES / "chart_vga.raw", 0, 0, 0, 1)
    assert (tmp_path / "library.bmp").read_bytes() == native(SAMPLES / "chart_library.raw", 125952, 1, 0, 0)
