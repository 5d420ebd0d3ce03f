# What the Python tests share: the bundled samples and the native zuvaimg
# program of the same build, whose files the module's bytes must equal.
import os
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
SAMPLES = Path(os.environ.get("ZUVAIMG_SAMPLES", SOURCE / "samples"))


def sample(name):
    return (SAMPLES / f"{name}.raw").read_bytes()


@pytest.fixture
def native(tmp_path):
    """native(frame, raw_size, white_balance, half_size, vga) -> the BMP zuvaimg writes."""
    folder = os.environ.get("ZUVAIMG_BIN")
    if not folder:
        pytest.skip("ZUVAIMG_BIN names no folder with the zuvaimg program")

    def run(frame, raw_size, white_balance, half_size, vga):
        out = tmp_path / f"native_{frame.stem}_{white_balance}_{half_size}.bmp"
        args = [str(Path(folder) / "zuvaimg"), str(out), str(frame)]
        status = subprocess.run(args + [str(v) for v in (raw_size, white_balance, half_size, vga)]).returncode
        assert status == 1, "zuvaimg exits with 1 after a conversion"
        return out.read_bytes()

    return run
