"""Develops raw frames from a digital still camera into 24-bit pictures.

develop_vga, develop_library_frame and develop_file return a Picture, which
numpy and Pillow see as an array of shape (height, width, 3) of uint8 (R, G, B,
top row first) without a copy; encode_bmp gives the BMP file the zuvaimg
command writes. The interpreter lock is released while a frame develops, so a
concurrent.futures.ThreadPoolExecutor over frames uses every core.

    import numpy, zuvaimg
    picture = zuvaimg.develop_file("dump/0001.raw")
    pixels = numpy.asarray(picture)          # (480, 640, 3) uint8
    open("0001.bmp", "wb").write(zuvaimg.encode_bmp(picture))
"""

import os
import stat

from ._zuvaimg import (
    BadArgument,
    Error,
    NoColourLibrary,
    OutOfMemory,
    Picture,
    RefusedSize,
    ShortInput,
    __version__,
    develop_library_frame,
    develop_vga,
    encode_bmp,
    encode_dng,
    encode_png,
)

__all__ = [
    "BadArgument",
    "Error",
    "NoColourLibrary",
    "OutOfMemory",
    "Picture",
    "RefusedSize",
    "ShortInput",
    "__version__",
    "develop_file",
    "develop_library_frame",
    "develop_vga",
    "encode_bmp",
    "encode_dng",
    "encode_png",
]

# The frames zuvaimg-batch tells by their size, and the bytes each job takes.
_JOB_BYTES = {"vga": 640 * 480, "vga-half": 320 * 240, "library": 512 * 246}
_JOB_OF_SIZE = {size: job for job, size in _JOB_BYTES.items()}
_VGA_SIZES = {"vga": (640, 480), "vga-half": (320, 240)}


def _read_up_to(fd, want):
    """Up to want bytes from fd, fewer only at its end."""
    data = bytearray(want)
    view = memoryview(data)
    got = 0
    while got < want:
        n = os.readv(fd, [view[got:]])
        if n == 0:
            break
        got += n
    view.release()
    del data[got:]
    return data


def _unknown_size(size):
    return RefusedSize(f"unknown frame size {size} bytes (use job=)")


def develop_file(path, job="auto", white_balance=1, half_size=False):
    """develop_file(path, job="auto", white_balance=1, half_size=False) -> Picture

    Reads a raw frame and develops it as zuvaimg-batch does. With job "auto"
    the frame's size tells the job: 307200 bytes is a 640x480 VGA frame, 76800
    a 320x240 VGA frame, 125952 a library frame. Job "vga", "vga-half" or
    "library" develops the file as that frame (it needs at least the frame's
    bytes; the rest is ignored). white_balance and half_size apply to library
    frames, as in develop_library_frame.

    Raises RefusedSize for a size auto does not know, ShortInput for a file
    shorter than its job's frame, BadArgument for another job, OSError
    (FileNotFoundError, IsADirectoryError, ...) when the file cannot be read,
    and what develop_vga and develop_library_frame raise.
    """
    if job != "auto" and job not in _JOB_BYTES:
        raise BadArgument(f"unknown job {job!r}: auto, vga, vga-half or library")
    # Opened without blocking, so a FIFO with no writer cannot hang the call.
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
    try:
        info = os.fstat(fd)
        if stat.S_ISDIR(info.st_mode):
            raise IsADirectoryError(21, os.strerror(21), path)
        os.set_blocking(fd, True)
        if job != "auto":
            want = _JOB_BYTES[job]
        elif stat.S_ISREG(info.st_mode):
            job = _JOB_OF_SIZE.get(info.st_size)
            if job is None:
                raise _unknown_size(info.st_size)
            want = _JOB_BYTES[job]
        else:
            want = _JOB_BYTES["vga"] + 1  # a stream: its size is what it delivers
        data = _read_up_to(fd, want)
    finally:
        os.close(fd)
    if job == "auto":
        # A stream that gives more than the largest frame may never end: say so, not how much was read.
        if len(data) > _JOB_BYTES["vga"]:
            raise RefusedSize(f"unknown frame size over {_JOB_BYTES['vga']} bytes (use job=)")
        job = _JOB_OF_SIZE.get(len(data))
        if job is None:
            raise _unknown_size(len(data))
    if len(data) < _JOB_BYTES[job]:
        raise ShortInput(f"too short: {len(data)} bytes, a {job} frame has {_JOB_BYTES[job]}")
    if job == "library":
        return develop_library_frame(data, white_balance, half_size)
    width, height = _VGA_SIZES[job]
    return develop_vga(data, width, height)
