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


def develop_file(file, job="auto", white_balance=1, half_size=False):
    """develop_file(file, job="auto", white_balance=1, half_size=False) -> Picture

    Reads a raw frame and develops it as zuvaimg-batch does. file is a path
    (str, bytes, os.PathLike) or a file object opened for binary reading:
    anything with read(), such as open(path, "rb"), io.BytesIO or
    sys.stdin.buffer, or with fileno() alone. A file object is read from where
    it stands up to the frame's bytes, and left open.

    With job "auto" the frame's size tells the job: 307200 bytes is a 640x480
    VGA frame, 76800 a 320x240 VGA frame, 125952 a library frame (the size of
    a file object read through read(), a FIFO or a device is what it delivers
    up to its end; a descriptor of a regular file goes by the file's size). Job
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
    # The library reads paths and descriptors, with zuvaimg-batch's rules and
    # words; a file object's read() is read here and settled by it the same way.
    want = _native.stream_bytes_to_read(job)  # refuses an unknown job before anything is read
    if isinstance(file, bytes) and len(file) >= 4096:  # longer than any path
        raise TypeError("develop_file takes a path or a binary file: a frame's bytes go to develop_vga or "
                        "develop_library_frame")
    if isinstance(file, (str, bytes, os.PathLike)):
        kind, width, height, data = _native.read_frame(os.fsencode(file), job, file)
    elif hasattr(file, "read"):
        data = _read_from(file.read, want)
        kind, width, height = _native.frame_of_stream(len(data), job)
    elif hasattr(file, "fileno"):
        kind, width, height, data = _native.read_frame(file.fileno(), job, None)
    else:
        raise TypeError(f"develop_file takes a path or a binary file, not {type(file).__name__}")
    if kind == "library":
        return develop_library_frame(data, white_balance, half_size)
    return develop_vga(data, width, height)
