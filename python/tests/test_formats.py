# The module's PNG and DNG encoders give the very bytes zuvaimg-batch writes
# for the same frame, name and time (one encoder, in the library), and refuse
# what they cannot encode.
import io
import os
import shutil
import subprocess
from pathlib import Path

import numpy
import pytest
from PIL import Image

import zuvaimg
from conftest import SAMPLES, sample

MODIFIED = 1053166272.75  # 2003-05-17 10:11:12.75 UTC


@pytest.fixture
def batch(tmp_path):
    """batch(name, format) -> what zuvaimg-batch writes for the sample, dated MODIFIED."""
    folder = os.environ.get("ZUVAIMG_BIN")
    if not folder:
        pytest.skip("ZUVAIMG_BIN names no folder with zuvaimg-batch")

    def run(name, fmt):
        frame = tmp_path / f"{name}.raw"
        shutil.copyfile(SAMPLES / f"{name}.raw", frame)
        os.utime(frame, (MODIFIED, MODIFIED))
        args = [str(Path(folder) / "zuvaimg-batch"), "--format", fmt, "--stdout", str(frame)]
        return subprocess.run(args, check=True, capture_output=True).stdout

    return run


@pytest.mark.parametrize("name", ["chart_vga", "chart_vga_half", "photo_vga"])
def test_the_batchs_bytes(batch, name):
    raw = sample(name)
    picture = zuvaimg.develop_vga(raw)
    assert zuvaimg.encode_dng(raw, picture, f"{name}.raw", MODIFIED) == batch(name, "dng")
    assert zuvaimg.encode_png(picture, MODIFIED) == batch(name, "png")


def test_png_pixels_and_resolution():
    for picture in (zuvaimg.develop_vga(sample("chart_vga")), zuvaimg.develop_library_frame(sample("chart_library"))):
        png = zuvaimg.encode_png(picture)
        assert b"tIME" not in png
        decoded = Image.open(io.BytesIO(png))
        assert numpy.array_equal(numpy.asarray(decoded), numpy.asarray(picture))
        if picture.pixels_per_metre:
            assert decoded.info["dpi"][0] == pytest.approx(picture.pixels_per_metre * 0.0254, abs=0.01)
    plain = numpy.zeros((2, 3, 3), numpy.uint8)
    assert numpy.array_equal(numpy.asarray(Image.open(io.BytesIO(zuvaimg.encode_png(plain)))), plain)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda raw, pic: zuvaimg.encode_dng(raw[:-1], pic), zuvaimg.ShortInput),
        (lambda raw, pic: zuvaimg.encode_dng(raw, numpy.asarray(pic)), TypeError),
        (lambda raw, pic: zuvaimg.encode_dng(raw, pic, modified="yesterday"), TypeError),
        (lambda raw, pic: zuvaimg.encode_png(pic, modified=float("nan")), zuvaimg.BadArgument),
        (lambda raw, pic: zuvaimg.encode_png(numpy.zeros((0, 3, 3), numpy.uint8)), zuvaimg.BadArgument),
    ],
)
def test_refusals(call, error):
    raw = sample("chart_vga")
    with pytest.raises(error):
        call(raw, zuvaimg.develop_vga(raw))
