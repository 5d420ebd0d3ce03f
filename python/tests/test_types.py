# The type stubs under Debian's mypy --strict: the calls the README and the
# docstrings show type-check, and calls they do not allow are errors.
import os
import subprocess
import sys
from pathlib import Path

import pytest

import zuvaimg

pytest.importorskip("mypy", reason="mypy is missing (tools/install_deps.sh installs python3-mypy)")

DOCUMENTED = '''
import io
import pathlib
import pickle
from concurrent.futures import ThreadPoolExecutor

import numpy

import zuvaimg

frame = numpy.zeros((480, 640), numpy.uint8)
picture: zuvaimg.Picture = zuvaimg.develop_vga(frame)
zuvaimg.develop_vga(bytes(307200), 640, 480, progress=lambda step, total: print(step, total))
zuvaimg.develop_vga(bytearray(76800), width=320, height=240)
zuvaimg.develop_library_frame(memoryview(bytes(125952)), white_balance=0, half_size=True)
view = memoryview(picture)
pixels = numpy.asarray(picture)
changed = numpy.array(picture)
bmp: bytes = zuvaimg.encode_bmp(picture)
bmp = zuvaimg.encode_bmp(changed)
png: bytes = zuvaimg.encode_png(picture, modified=1053166272.75)
png = zuvaimg.encode_png(changed)
dng: bytes = zuvaimg.encode_dng(frame, picture, "0001.raw", 1053166272)
dng = zuvaimg.encode_dng(bytes(307200), picture, modified=None)
zuvaimg.develop_file("dump/0001.raw")
zuvaimg.develop_file(pathlib.Path("dump/0001.raw"), job="vga-half")
with open("dump/0001.raw", "rb") as f:
    zuvaimg.develop_file(f, job="library", white_balance=1)
zuvaimg.develop_file(io.BytesIO(bytes(76800)))
with ThreadPoolExecutor(8) as pool:
    pictures = list(pool.map(zuvaimg.develop_file, sorted(pathlib.Path("dump").iterdir())))
again: zuvaimg.Picture = pickle.loads(pickle.dumps(picture))
sides: tuple[int, int, int] = (picture.width, picture.height, picture.pixels_per_metre)
try:
    zuvaimg.develop_vga(b"")
except zuvaimg.RefusedSize as error:
    reason: str = str(error)
'''

WRONG = '''
import zuvaimg

picture = zuvaimg.develop_vga("frame")
zuvaimg.develop_file(3)
zuvaimg.develop_file("frame.raw", job="raw")
picture.width = 3
zuvaimg.encode_bmp(picture).upper(1)
zuvaimg.encode_png(picture, modified="yesterday")
zuvaimg.encode_dng(picture)
'''


def test_mypy_strict_takes_the_documented_calls_only(tmp_path):
    (tmp_path / "documented.py").write_text(DOCUMENTED)
    (tmp_path / "wrong.py").write_text(WRONG)
    env = dict(os.environ, MYPYPATH=str(Path(zuvaimg.__file__).parent.parent))
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), "documented.py", "wrong.py"],
        cwd=tmp_path, env=env, capture_output=True, text=True,
    )
    errors = [line for line in done.stdout.splitlines() if ": error:" in line]
    expected = [["wrong.py", str(n)] for n in range(4, 11)]
    assert [line.split(":")[:2] for line in errors] == expected, done.stdout
