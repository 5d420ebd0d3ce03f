"""Develops raw frames from a digital still camera into 24-bit pictures.

develop_vga, develop_library_frame and develop_file return a Picture, which
numpy sees as a read-only array of shape (height, width, 3) of uint8 (R, G, B,
top row first) without a copy; encode_bmp gives the BMP file the zuvaimg
command writes. The interpreter lock is released while a frame develops, so a
concurrent.futures.ThreadPoolExecutor over frames uses every core; pictures
pickle, so a ProcessPoolExecutor can return them too.

    import numpy, zuvaimg
    picture = zuvaimg.develop_file("dump/0001.raw")
    pixels = numpy.asarray(picture)          # (480, 640, 3) uint8, read-only
    open("0001.bmp", "wb").write(zuvaimg.encode_bmp(picture))
"""

import os
import stat

from . import _zuvaimg as _native
from ._zuvaimg import (
    BadArgument,
    Error,
    NoColourLibrary,
    OutOfMemory,
    Picture,
    RefusedSize,
    ShortInput,
    __version__,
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


# The native calls behind Python functions of their own: those have signatures
# (inspect.signature, help) and refuse unknown arguments in Python's words, not
# with the repr of the whole frame. Their words are the native calls' docstrings.
def _documented_by(native):
    def document(function):
        function.__doc__ = native.__doc__
        return function

    return document


@_documented_by(_native.develop_vga)
def develop_vga(mosaic, width=None, height=None, progress=None):
    return _native.develop_vga(mosaic, width, height, progress)


@_documented_by(_native.develop_library_frame)
def develop_library_frame(raw, white_balance=1, half_size=False):
    return _native.develop_library_frame(raw, white_balance, half_size)


@_documented_by(_native.encode_bmp)
def encode_bmp(picture):
    return _native.encode_bmp(picture)


@_documented_by(_native.encode_png)
def encode_png(picture, modified=None):
    return _native.encode_png(picture, modified)


@_documented_by(_native.encode_dng)
def encode_dng(mosaic, picture, original_name=None, modified=None):
    return _native.encode_dng(mosaic, picture, original_name, modified)


def _picture_from_state(state):
    """A pickled Picture back from its state: what Picture.__reduce__ names."""
    return _native.picture_from_state(state)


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


def _read_from(read, want):
    """Up to want bytes from a file object's read, fewer only at its end."""
    chunks = []
    got = 0
    while got < want:
        chunk = read(want - got)
        if chunk is None:
            raise BlockingIOError("the file object has no bytes ready (it is non-blocking)")
        if not isinstance(chunk, (bytes, bytearray, memoryview)):
            raise TypeError(f"develop_file reads bytes, the file object gave {type(chunk).__name__} "
                            "(open the file in binary mode)")
        if not chunk:
            break
        chunks.append(bytes(chunk))
        got += len(chunk)
    return b"".join(chunks)


def _want(job, size):
    """The job and the bytes to read for it from a source of size bytes (None: a stream)."""
    if job != "auto":
        return job, _JOB_BYTES[job]
    if size is None:
        return job, _JOB_BYTES["vga"] + 1  # a stream: its size is what it delivers
    known = _JOB_OF_SIZE.get(size)
    if known is None:
        raise _unknown_size(size)
    return known, _JOB_BYTES[known]


def _read_path(path, job):
    # Opened without blocking, so a FIFO with no writer cannot hang the call.
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
    try:
        info = os.fstat(fd)
        if stat.S_ISDIR(info.st_mode):
            raise IsADirectoryError(21, os.strerror(21), path)
        os.set_blocking(fd, True)
        job, want = _want(job, info.st_size if stat.S_ISREG(info.st_mode) else None)
        return job, _read_up_to(fd, want)
    finally:
        os.close(fd)


def _read_object(file, job):
    job, want = _want(job, None)
    if hasattr(file, "read"):
        return job, _read_from(file.read, want)
    if hasattr(file, "fileno"):
        return job, _read_up_to(file.fileno(), want)
    raise TypeError(f"develop_file takes a path or a binary file, not {type(file).__name__}")


def develop_file(file, job="auto", white_balance=1, half_size=False):
    """develop_file(file, job="auto", white_balance=1, half_size=False) -> Picture

    Reads a raw frame and develops it as zuvaimg-batch does. file is a path
    (str, bytes, os.PathLike) or a file object opened for binary reading:
    anything with read(), such as open(path, "rb"), io.BytesIO or
    sys.stdin.buffer, or with fileno() alone. A file object is read from where
    it stands up to the frame's bytes, and left open.

    With job "auto" the frame's size tells the job: 307200 bytes is a 640x480
    VGA frame, 76800 a 320x240 VGA frame, 125952 a library frame (the size of
    a file object, a FIFO or a device is what it delivers up to its end). Job
    "vga", "vga-half" or "library" develops the file as that frame (it needs at
    least the frame's bytes; the rest is ignored). white_balance and half_size
    apply to library frames, as in develop_library_frame.

    The frame is read, never mapped into memory, so a file that another
    program cuts short meanwhile gives a short frame, never a SIGBUS.

    Raises RefusedSize for a size auto does not know, ShortInput for a file
    shorter than its job's frame, BadArgument for another job, OSError
    (FileNotFoundError, IsADirectoryError, ...) when the file cannot be read,
    TypeError for a file object that gives no bytes, and what develop_vga and
    develop_library_frame raise.
    """
    if job != "auto" and job not in _JOB_BYTES:
        raise BadArgument(f"unknown job {job!r}: auto, vga, vga-half or library")
    if isinstance(file, bytes) and len(file) >= 4096:  # longer than any path
        raise TypeError("develop_file takes a path or a binary file: a frame's bytes go to develop_vga or "
                        "develop_library_frame")
    if isinstance(file, (str, bytes, os.PathLike)):
        job, data = _read_path(file, job)
    else:
        job, data = _read_object(file, job)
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
