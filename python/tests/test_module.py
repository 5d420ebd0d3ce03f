# The zuvaimg module against the native program: the samples' bytes, the
# picture as numpy and Pillow see it, the buffers it takes, every error, the
# progress callback, and threads.
import array
import ast
import copy
import ctypes
import inspect
import io
import mmap
import os
import pickle
import pydoc
import subprocess
import sys
import shutil
import threading
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
from pathlib import Path

import numpy
import pytest
from PIL import Image

import zuvaimg
from conftest import SAMPLES, sample

LIBRARY_BYTES = 125952

# sample, the zuvaimg command's RAW_SIZE WHITE_BALANCE HALF_SIZE VGA_INPUT, and
# the same job's keyword arguments for the module.
JOBS = [
    ("chart_vga", (0, 0, 0, 1), {}),
    ("chart_vga_half", (0, 0, 1, 1), {}),
    ("photo_vga", (0, 0, 0, 1), {}),
    ("chart_library", (LIBRARY_BYTES, 1, 0, 0), {"white_balance": 1, "half_size": False}),
    ("chart_library", (LIBRARY_BYTES, 0, 1, 0), {"white_balance": 0, "half_size": True}),
    ("chart_library", (LIBRARY_BYTES, -300, 0, 0), {"white_balance": -300}),
]


def develop(name, options):
    data = sample(name)
    if "library" in name:
        return zuvaimg.develop_library_frame(data, **options)
    return zuvaimg.develop_vga(data)


@pytest.mark.parametrize("name,args,options", JOBS)
def test_samples_give_the_programs_bytes(native, name, args, options):
    expected = native(SAMPLES / f"{name}.raw", *args)
    assert zuvaimg.encode_bmp(develop(name, options)) == expected
    assert zuvaimg.encode_bmp(zuvaimg.develop_file(SAMPLES / f"{name}.raw", **options)) == expected


def test_the_picture_is_a_numpy_array_of_rows_top_first():
    picture = develop("chart_vga", {})
    pixels = numpy.asarray(picture)
    assert (picture.width, picture.height, picture.shape) == (640, 480, (480, 640, 3))
    assert pixels.shape == (480, 640, 3) and pixels.dtype == numpy.uint8
    # Views of the picture's own memory, not copies.
    assert numpy.shares_memory(pixels, numpy.asarray(picture))
    assert numpy.shares_memory(pixels, numpy.asarray(memoryview(picture)))

    class ArrayInterfaceOnly:
        __array_interface__ = picture.__array_interface__

    assert numpy.shares_memory(pixels, numpy.asarray(ArrayInterfaceOnly()))
    # Asked for a buffer in an order it does not have, it says so.
    view = ctypes.create_string_buffer(256)
    get_buffer = ctypes.pythonapi.PyObject_GetBuffer
    get_buffer.argtypes = [ctypes.py_object, ctypes.c_void_p, ctypes.c_int]
    with pytest.raises(BufferError):
        get_buffer(picture, ctypes.addressof(view), 0x0040 | 0x0018)  # PyBUF_F_CONTIGUOUS
    assert get_buffer(picture, ctypes.addressof(view), 0x0020 | 0x0018) == 0  # PyBUF_C_CONTIGUOUS
    ctypes.pythonapi.PyBuffer_Release(ctypes.c_void_p(ctypes.addressof(view)))
    # R, G, B from the top row down, as the BMP file has them.
    decoded = numpy.asarray(Image.open(io.BytesIO(zuvaimg.encode_bmp(picture))))
    assert numpy.array_equal(decoded, pixels)


def test_pillow_takes_the_picture(tmp_path):
    picture = develop("photo_vga", {})
    image = Image.fromarray(picture)
    assert (image.mode, image.size) == ("RGB", (640, 480))
    image.save(tmp_path / "photo.png")
    assert numpy.array_equal(numpy.asarray(Image.open(tmp_path / "photo.png")), numpy.asarray(picture))


def test_plain_arrays_encode_as_their_pixels():
    vga = develop("chart_vga", {})
    assert vga.pixels_per_metre == 0
    assert zuvaimg.encode_bmp(numpy.asarray(vga)) == zuvaimg.encode_bmp(vga)
    # A library frame's picture carries a resolution; its bare pixels do not.
    library = develop("chart_library", {})
    assert library.pixels_per_metre > 0
    with_resolution = zuvaimg.encode_bmp(library)
    without = zuvaimg.encode_bmp(numpy.array(library))
    assert without[:38] == with_resolution[:38] and without[46:] == with_resolution[46:]
    assert without[38:46] == bytes(8)
    # Rows padded to four bytes, and arrays that are not contiguous.
    rng = numpy.random.default_rng(7)
    for pixels in (rng.integers(0, 256, (3, 5, 3), dtype=numpy.uint8), numpy.asarray(vga)[::3, ::-7]):
        bmp = zuvaimg.encode_bmp(pixels)
        assert numpy.array_equal(numpy.asarray(Image.open(io.BytesIO(bmp))), pixels)


def mosaic_kinds(tmp_path):
    """The chart's 640x480 mosaic in every kind of buffer the module takes."""
    data = sample("chart_vga")
    flat = numpy.frombuffer(data, dtype=numpy.uint8)
    wide = numpy.zeros((480, 1280), dtype=numpy.uint8)
    wide[:, ::2] = flat.reshape(480, 640)
    path = tmp_path / "frame.raw"
    path.write_bytes(data)
    with open(path, "rb") as f:
        mapped = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    return {
        "bytes": data,
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
        "2-D memoryview": memoryview(data).cast("B", (480, 640)),
        "mmap": mapped,
        "array.array": array.array("B", data),
        "numpy uint8": flat,
        "numpy int8": flat.view(numpy.int8),
        "numpy 2-D": flat.reshape(480, 640),
        "numpy 2-D, Fortran order": numpy.asfortranarray(flat.reshape(480, 640)),
        "numpy 2-D, every other column": wide[:, ::2],
    }


def test_every_kind_of_buffer_gives_the_same_picture(tmp_path):
    expected = zuvaimg.encode_bmp(zuvaimg.develop_vga(sample("chart_vga")))
    for kind, mosaic in mosaic_kinds(tmp_path).items():
        assert zuvaimg.encode_bmp(zuvaimg.develop_vga(mosaic)) == expected, kind
        assert zuvaimg.encode_bmp(zuvaimg.develop_vga(mosaic, 640, 480)) == expected, kind
    # Any size from a 2-D array's shape, (height, width).
    rng = numpy.random.default_rng(3)
    small = rng.integers(0, 256, (64, 96), dtype=numpy.uint8)
    assert zuvaimg.develop_vga(small).shape == (64, 96, 3)
    assert zuvaimg.encode_bmp(zuvaimg.develop_vga(small)) == zuvaimg.encode_bmp(
        zuvaimg.develop_vga(small.tobytes(), width=96, height=64)
    )


def test_strided_views_give_the_bytes_they_hold_in_order():
    # Views whose first bytes in C order are the frame, with more after it: three
    # dimensions with the frame ending inside a row, items a stride apart, items
    # in falling addresses.
    rng = numpy.random.default_rng(5)
    more = rng.integers(0, 256, 3 * 250 * 200, dtype=numpy.uint8)
    wide = numpy.zeros((3, 250, 400), numpy.uint8)
    wide[:, :, ::2] = more.reshape(3, 250, 200)
    spaced = numpy.zeros(2 * more.size, numpy.uint8)
    spaced[::2] = more
    falling = more[::-1].copy()[::-1]
    expected = zuvaimg.encode_bmp(zuvaimg.develop_library_frame(more[:LIBRARY_BYTES].tobytes()))
    vga = zuvaimg.encode_bmp(zuvaimg.develop_vga(more[: 96 * 64].tobytes(), 96, 64))
    for view in (wide[:, :, ::2], spaced[::2], falling):
        assert not view.flags.c_contiguous
        assert zuvaimg.encode_bmp(zuvaimg.develop_library_frame(view)) == expected
        if view.ndim == 1:
            assert zuvaimg.encode_bmp(zuvaimg.develop_vga(view, 96, 64)) == vga


# Views far larger than the memory the call may have: only what the frame uses
# is copied, and a size the pipeline refuses copies nothing.
EMPTY = "numpy.zeros(1, numpy.uint8)"
HUGE_VIEWS = [
    (f"as_strided({EMPTY}, (40000, 40000), (0, 0))", "zuvaimg.develop_vga(view)", "RefusedSize"),
    (f"as_strided({EMPTY}, (1 << 31,), (0,))", "zuvaimg.develop_vga(view, 3, 2)", "RefusedSize"),
    (f"as_strided({EMPTY}, (1 << 31,), (0,))", "zuvaimg.develop_vga(view, 640, 480)", "<zuvaimg.Picture 640x480>"),
    (
        "as_strided(numpy.arange(256, dtype=numpy.uint8), (1 << 15, 1 << 15), (0, 0))",
        "zuvaimg.develop_library_frame(view)",
        "<zuvaimg.Picture 640x480>",
    ),
]


@pytest.mark.parametrize("make,call,outcome", HUGE_VIEWS)
def test_a_huge_view_costs_only_the_frame(make, call, outcome):
    code = (
        "import resource, numpy, zuvaimg\n"
        "from numpy.lib.stride_tricks import as_strided\n"
        f"view = {make}\n"
        "size = next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmSize:')) * 1024\n"
        "resource.setrlimit(resource.RLIMIT_AS, (size + (64 << 20), resource.RLIM_INFINITY))\n"
        "try:\n"
        f"    print({call})\n"
        "except zuvaimg.Error as e:\n"
        "    print(type(e).__name__)\n"
    )
    done = run_python(code)
    assert done.returncode == 0, done.stderr
    assert done.stdout == outcome + "\n"


def test_the_callers_buffer_stays_held_and_unchanged():
    data = bytearray(sample("chart_vga"))
    before = bytes(data)
    zuvaimg.develop_vga(data)
    assert data == before
    data.extend(b"x")  # the call let go of its view


REFUSED = "refused size: the pipeline develops frames with even sides from 2 to 2728"
SHORT = "input shorter than the frame"
WHITE_BALANCE = "argument out of range (white balance lies within -32768 to 32767)"
huge = numpy.lib.stride_tricks.as_strided(numpy.zeros(3, numpy.uint8), (50000, 50000, 3), (0, 0, 1))

# The call, the error it raises, the built-in exception that error also is, its message.
ERRORS = [
    (lambda: zuvaimg.develop_vga(bytes(110), 11, 10), zuvaimg.RefusedSize, ValueError, REFUSED),
    (lambda: zuvaimg.develop_vga(bytes(100), 2730, 2), zuvaimg.RefusedSize, ValueError, REFUSED),
    (lambda: zuvaimg.develop_vga(bytes(100), -2, 2), zuvaimg.RefusedSize, ValueError, REFUSED),
    (lambda: zuvaimg.develop_vga(bytes(100), 2**70, 2), zuvaimg.RefusedSize, ValueError, REFUSED),
    (lambda: zuvaimg.develop_vga(numpy.zeros((3, 4), numpy.uint8)), zuvaimg.RefusedSize, ValueError, REFUSED),
    (
        lambda: zuvaimg.develop_vga(bytes(1000)),
        zuvaimg.RefusedSize,
        ValueError,
        "unknown frame size 1000 bytes (use width= and height=)",
    ),
    (lambda: zuvaimg.develop_vga(bytes(15), 4, 4), zuvaimg.ShortInput, ValueError, SHORT),
    (
        lambda: zuvaimg.develop_vga(bytes(307200), width=640),
        zuvaimg.BadArgument,
        ValueError,
        "give both width and height, or neither",
    ),
    (
        lambda: zuvaimg.develop_vga(numpy.zeros((4, 6), numpy.uint8), 4, 6),
        zuvaimg.BadArgument,
        ValueError,
        "width and height differ from the array's shape (4, 6)",
    ),
    (
        lambda: zuvaimg.develop_vga(numpy.zeros((4, 6), numpy.uint8), 6, 8),
        zuvaimg.BadArgument,
        ValueError,
        "width and height differ from the array's shape (4, 6)",
    ),
    (
        lambda: zuvaimg.develop_vga(numpy.zeros((4, 6), numpy.uint8), 8, 4),
        zuvaimg.BadArgument,
        ValueError,
        "width and height differ from the array's shape (4, 6)",
    ),
    (
        lambda: zuvaimg.develop_vga(numpy.zeros((2, 2, 2), numpy.uint8)),
        zuvaimg.BadArgument,
        ValueError,
        "a mosaic has one or two dimensions, not 3",
    ),
    (lambda: zuvaimg.develop_library_frame(bytes(LIBRARY_BYTES - 1)), zuvaimg.ShortInput, ValueError, SHORT),
    (
        lambda: zuvaimg.develop_library_frame(bytes(LIBRARY_BYTES), 32768),
        zuvaimg.BadArgument,
        ValueError,
        WHITE_BALANCE,
    ),
    (
        lambda: zuvaimg.develop_library_frame(bytes(LIBRARY_BYTES), -2**80),
        zuvaimg.BadArgument,
        ValueError,
        WHITE_BALANCE,
    ),
    # Past an int, yet within a long long: a cast would take them for 1 and 5.
    (
        lambda: zuvaimg.develop_library_frame(bytes(LIBRARY_BYTES), 2**32 + 1),
        zuvaimg.BadArgument,
        ValueError,
        WHITE_BALANCE,
    ),
    (
        lambda: zuvaimg.develop_library_frame(bytes(LIBRARY_BYTES), -(2**32) + 5),
        zuvaimg.BadArgument,
        ValueError,
        WHITE_BALANCE,
    ),
    (
        lambda: zuvaimg.encode_bmp(numpy.zeros((4, 4), numpy.uint8)),
        zuvaimg.BadArgument,
        ValueError,
        "a picture is an array of shape (height, width, 3), not (4, 4)",
    ),
    (
        lambda: zuvaimg.encode_bmp(numpy.zeros((0, 4, 3), numpy.uint8)),
        zuvaimg.BadArgument,
        ValueError,
        "a picture without pixels has no BMP file",
    ),
    (
        lambda: zuvaimg.encode_bmp(b"picture"),
        zuvaimg.BadArgument,
        ValueError,
        "a picture is an array of shape (height, width, 3), not (7,)",
    ),
    (lambda: zuvaimg.encode_bmp(huge), zuvaimg.BadArgument, ValueError, "the picture is too large for a BMP file"),
]


@pytest.mark.parametrize("call,error,builtin,message", ERRORS)
def test_errors_say_what_the_library_says(call, error, builtin, message):
    with pytest.raises(error) as raised:
        call()
    assert isinstance(raised.value, zuvaimg.Error) and isinstance(raised.value, builtin)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "call",
    [
        lambda: zuvaimg.develop_vga(12345),
        lambda: zuvaimg.develop_vga(numpy.zeros(307200, numpy.uint16)),
        lambda: zuvaimg.develop_vga(bytes(307200), 640.0, 480),
        lambda: zuvaimg.develop_vga(bytes(307200), progress=5),
        lambda: zuvaimg.develop_library_frame("frame"),
        lambda: zuvaimg.encode_bmp(numpy.zeros((2, 2, 3), numpy.float32)),
    ],
)
def test_arguments_of_the_wrong_type_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


FRAME = sample("chart_vga")


# A wrong argument beside a whole frame is named in a line, not with the frame's repr.
@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: zuvaimg.develop_vga(FRAME, bogus=1), "unexpected keyword argument 'bogus'"),
        (lambda: zuvaimg.develop_vga(FRAME, 640, 480, None, 5), "takes from 1 to 4 positional arguments"),
        (lambda: zuvaimg.develop_library_frame(FRAME, half_size="yes"), "half_size must be True or False, not str"),
        (lambda: zuvaimg.develop_library_frame(FRAME, 1, [1]), "half_size must be True or False, not list"),
        (lambda: zuvaimg.encode_bmp(FRAME, FRAME), "takes 1 positional argument but 2 were given"),
        (lambda: zuvaimg.develop_file(FRAME), "a frame's bytes go to develop_vga or develop_library_frame"),
        (lambda: zuvaimg.develop_file(bytes([77]) * 76800), "a frame's bytes go to develop_vga"),
        (lambda: zuvaimg.develop_file(307200), "develop_file takes a path or a binary file, not int"),
    ],
)
def test_a_wrong_argument_is_named_without_the_frame(call, message):
    with pytest.raises((TypeError, ValueError)) as raised:
        call()
    assert message in str(raised.value) and len(str(raised.value)) < 200


def test_calls_have_signatures_and_read_as_functions():
    signatures = {
        "develop_vga": "(mosaic, width=None, height=None, progress=None)",
        "develop_library_frame": "(raw, white_balance=1, half_size=False)",
        "develop_file": "(file, job='auto', white_balance=1, half_size=False)",
        "encode_bmp": "(picture)",
        "encode_png": "(picture, modified=None)",
        "encode_dng": "(mosaic, picture, original_name=None, modified=None)",
    }
    for name, signature in signatures.items():
        function = getattr(zuvaimg, name)
        assert str(inspect.signature(function)) == signature, name
        text = pydoc.plain(pydoc.render_doc(function))
        assert f"{name}{signature}" in text and "PyCapsule" not in text, text
        assert function.__module__ == "zuvaimg"
    # half_size takes what has a truth value, as a bool argument does.
    library = sample("chart_library")
    half = zuvaimg.encode_bmp(zuvaimg.develop_library_frame(library, half_size=True))
    for flag in (1, numpy.bool_(True), numpy.int64(1)):
        assert zuvaimg.encode_bmp(zuvaimg.develop_library_frame(library, half_size=flag)) == half


def test_the_pixels_are_read_only():
    picture = develop("chart_vga", {})
    before = zuvaimg.encode_bmp(picture)
    pixels = numpy.asarray(picture)
    assert not pixels.flags.writeable and memoryview(picture).readonly
    assert picture.__array_interface__["data"][1] is True
    with pytest.raises(ValueError, match="read-only"):
        pixels[0, 0] = 7
    with pytest.raises(TypeError):
        memoryview(picture)[0:1] = b"x"
    with pytest.raises(ValueError):
        numpy.frombuffer(picture, numpy.uint8).setflags(write=True)
    # A copy is the way to change them; its BMP is the changed pixels'.
    changed = numpy.array(picture)
    changed[0, 0] = 7
    assert zuvaimg.encode_bmp(picture) == before != zuvaimg.encode_bmp(changed)


def in_a_process(picture):
    return zuvaimg.develop_vga(numpy.asarray(picture)[:, :, 1].copy()), picture


COPIES = {
    **{f"pickle protocol {n}": (lambda p, n=n: pickle.loads(pickle.dumps(p, n))) for n in range(2, 6)},
    "copy.copy": copy.copy,
    "copy.deepcopy": copy.deepcopy,
}


@pytest.mark.parametrize("how", COPIES)
@pytest.mark.parametrize("name,options", [("chart_vga_half", {}), ("chart_library", {"half_size": True})])
def test_pictures_pickle_and_copy(how, name, options):
    picture = develop(name, options)
    copied = COPIES[how](picture)
    assert type(copied) is zuvaimg.Picture and copied is not picture
    assert (copied.width, copied.height, copied.pixels_per_metre) == (
        picture.width, picture.height, picture.pixels_per_metre)
    assert zuvaimg.encode_bmp(copied) == zuvaimg.encode_bmp(picture)
    assert not numpy.shares_memory(numpy.asarray(copied), numpy.asarray(picture))


def test_a_process_pool_returns_pictures():
    pictures = [develop("chart_vga_half", {}), develop("chart_library", {})]
    with ProcessPoolExecutor(2) as pool:
        returned = list(pool.map(in_a_process, pictures))
    for (developed, back), sent in zip(returned, pictures):
        assert zuvaimg.encode_bmp(back) == zuvaimg.encode_bmp(sent)
        assert zuvaimg.encode_bmp(developed) == zuvaimg.encode_bmp(in_a_process(sent)[0])


# States a pickle may carry that are no picture's: each refused, none read past its pixels.
@pytest.mark.parametrize(
    "state",
    [
        (2, 2, 0, bytes(11)),
        (2, 2, 0, bytes(13)),
        (-1, -3, 0, bytes(9)),
        (2**31, 1, 0, bytes(3)),
        (2, 2, 0, bytearray(12)),
        (2, 2, bytes(12)),
        (2, 2, 0, bytes(12), 0),
        ("2", 2, 0, bytes(12)),
    ],
)
def test_a_pickled_state_that_is_no_pictures_is_refused(state):
    with pytest.raises(zuvaimg.BadArgument, match="^not the state of a zuvaimg.Picture$"):
        zuvaimg._picture_from_state(state)
    assert zuvaimg._picture_from_state((2, 1, 5, bytes(range(6)))).shape == (1, 2, 3)


def write(path, data):
    path.write_bytes(data)
    return path


@pytest.mark.parametrize(
    "contents,options,error,message",
    [
        (bytes(1000), {}, zuvaimg.RefusedSize, "unknown frame size 1000 bytes (use job=)"),
        (bytes(1000), {"job": "vga"}, zuvaimg.ShortInput, "too short: 1000 bytes, a vga frame has 307200"),
        (bytes(76800), {"job": "library"}, zuvaimg.ShortInput, "too short: 76800 bytes, a library frame has 125952"),
        (bytes(76800), {"job": "raw"}, zuvaimg.BadArgument, "unknown job 'raw': auto, vga, vga-half or library"),
    ],
)
def test_develop_file_gives_the_batch_commands_reasons(tmp_path, contents, options, error, message):
    with pytest.raises(error) as raised:
        zuvaimg.develop_file(write(tmp_path / "frame.raw", contents), **options)
    assert str(raised.value) == message


def test_develop_file_takes_a_job_and_reports_unreadable_files(tmp_path):
    # A frame with bytes to spare, developed as the job it is told.
    longer = write(tmp_path / "longer.raw", sample("chart_vga_half") + bytes(500))
    expected = zuvaimg.encode_bmp(zuvaimg.develop_vga(sample("chart_vga_half")))
    assert zuvaimg.encode_bmp(zuvaimg.develop_file(str(longer), job="vga-half")) == expected
    with pytest.raises(FileNotFoundError):
        zuvaimg.develop_file(tmp_path / "missing.raw")
    with pytest.raises(IsADirectoryError):
        zuvaimg.develop_file(tmp_path)


class OnlyDescriptor:
    """An object that gives its file's descriptor and nothing else."""

    def __init__(self, file):
        self.file = file

    def fileno(self):
        return self.file.fileno()


class Trickle(io.RawIOBase):
    """A raw stream that gives at most 1000 bytes per read."""

    def __init__(self, data):
        self.data = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        chunk = self.data.read(min(len(buffer), 1000))
        buffer[: len(chunk)] = chunk
        return len(chunk)


# A file object, each as open as it was, the frame read from where it stands.
FILE_OBJECTS = {
    "open(rb)": lambda path: open(path, "rb"),
    "unbuffered": lambda path: open(path, "rb", buffering=0),
    "io.BytesIO": lambda path: io.BytesIO(path.read_bytes()),
    "a raw stream of short reads": lambda path: Trickle(path.read_bytes()),
    "fileno() only": lambda path: OnlyDescriptor(open(path, "rb", buffering=0)),
}


@pytest.mark.parametrize("kind", FILE_OBJECTS)
@pytest.mark.parametrize("name,options", [("chart_vga", {}), ("chart_vga_half", {}), ("chart_library", {})])
def test_develop_file_takes_file_objects(tmp_path, kind, name, options):
    expected = zuvaimg.encode_bmp(zuvaimg.develop_file(SAMPLES / f"{name}.raw", **options))
    file = FILE_OBJECTS[kind](SAMPLES / f"{name}.raw")
    assert zuvaimg.encode_bmp(zuvaimg.develop_file(file, **options)) == expected
    # After a header, as the frame job it is told: read from where the file stands.
    header = write(tmp_path / "header.raw", b"HEAD" + sample(name) + b"tail")
    skipped = FILE_OBJECTS[kind](header)
    getattr(skipped, "file", skipped).read(4)
    job = {"chart_vga": "vga", "chart_vga_half": "vga-half", "chart_library": "library"}[name]
    assert zuvaimg.encode_bmp(zuvaimg.develop_file(skipped, job=job)) == expected
    for given in (file, skipped):  # both left open
        given = getattr(given, "file", given)
        assert not given.closed
        given.close()


@pytest.mark.parametrize(
    "make,error,message",
    [
        (lambda: io.BytesIO(bytes(1000)), zuvaimg.RefusedSize, "unknown frame size 1000 bytes (use job=)"),
        (lambda: io.BytesIO(bytes(400000)), zuvaimg.RefusedSize, "unknown frame size over 307200 bytes (use job=)"),
        (lambda: io.StringIO("x" * 76800), TypeError, "the file object gave str (open the file in binary mode)"),
        (lambda: io.BytesIO(bytes(100)), None, None),
    ],
)
def test_develop_file_file_objects_give_reasons(make, error, message):
    if error is None:
        with pytest.raises(zuvaimg.ShortInput, match=r"^too short: 100 bytes, a library frame has 125952$"):
            zuvaimg.develop_file(make(), job="library")
        return
    with pytest.raises(error) as raised:
        zuvaimg.develop_file(make())
    assert message in str(raised.value)


def test_develop_file_leaves_no_descriptor_open(tmp_path):
    # Twenty calls of every outcome: a picture, each refusal, an unreadable file.
    fifo = tmp_path / "empty.fifo"
    os.mkfifo(fifo)
    calls = [
        (write(tmp_path / "vga.raw", sample("chart_vga_half")), {}),
        (write(tmp_path / "library.raw", sample("chart_library")), {"half_size": True}),
        (write(tmp_path / "odd.raw", bytes(1000)), {}),
        (tmp_path / "odd.raw", {"job": "vga"}),
        (tmp_path / "odd.raw", {"job": "raw"}),
        (tmp_path / "vga.raw", {"white_balance": 2**40}),
        (tmp_path / "library.raw", {"white_balance": 2**40}),
        (tmp_path / "missing.raw", {}),
        (tmp_path, {}),
        (fifo, {}),
        ("/dev/zero", {}),
    ]

    def open_descriptors():
        return sorted(os.listdir("/proc/self/fd"))

    for path, options in calls:
        before = open_descriptors()
        for _ in range(20):
            try:
                zuvaimg.develop_file(path, **options)
            except (zuvaimg.Error, OSError):
                pass
        assert open_descriptors() == before, (path, options)


@pytest.mark.parametrize("extra", [0, 101])
def test_develop_file_reads_a_stream_to_its_end(tmp_path, extra):
    data = sample("chart_vga") + bytes(extra)
    fifo = tmp_path / "frame.fifo"
    os.mkfifo(fifo)
    # Held open for writing before the call opens it, so its read waits for the bytes.
    writer = os.open(fifo, os.O_RDWR)
    feeder = threading.Thread(target=lambda: (os.write(writer, data), os.close(writer)))
    feeder.start()
    try:
        if extra:
            with pytest.raises(zuvaimg.RefusedSize, match=r"^unknown frame size over 307200 bytes \(use job=\)$"):
                zuvaimg.develop_file(fifo)
        else:
            assert zuvaimg.encode_bmp(zuvaimg.develop_file(fifo)) == zuvaimg.encode_bmp(zuvaimg.develop_vga(data))
    finally:
        feeder.join()


def run_python(code, **kwargs):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, **kwargs)


@pytest.mark.parametrize(
    "place", ["beside libzuvaimg", "zuvaimg/ beside libzuvaimg", "working folder and LD_LIBRARY_PATH"]
)
def test_the_colour_library_is_found_beside_libzuvaimg_only(tmp_path, place):
    wheel = Path(os.environ["ZUVAIMG_WHEEL_FOLDER"])
    package = tmp_path / "site" / "zuvaimg"
    shutil.copytree(wheel, package, ignore=shutil.ignore_patterns("libhuemill.so"))
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    target = {"beside libzuvaimg": package, "zuvaimg/ beside libzuvaimg": package / "zuvaimg"}.get(place, elsewhere)
    target.mkdir(exist_ok=True)
    shutil.copy(wheel / "zuvaimg" / "libhuemill.so", target)
    env = dict(os.environ, PYTHONPATH=str(tmp_path / "site"), LD_LIBRARY_PATH=str(elsewhere))
    code = (
        "import zuvaimg\n"
        "try:\n"
        f"    zuvaimg.develop_library_frame(bytes({LIBRARY_BYTES}))\n"
        "    print('developed')\n"
        "except zuvaimg.NoColourLibrary as e:\n"
        "    assert isinstance(e, OSError)\n"
        "    print(e)\n"
    )
    done = run_python(code, env=env, cwd=elsewhere)
    assert done.returncode == 0, done.stderr
    if target is elsewhere:
        assert done.stdout == (
            "colour library not found: libhuemill.so belongs beside the program"
            " or in the installation's library folder\n"
        )
    else:
        assert done.stdout == "developed\n"


def test_memory_that_cannot_be_had_is_out_of_memory():
    code = (
        "import resource, zuvaimg\n"
        "data = bytes(2728 * 2728)\n"
        "size = next(int(l.split()[1]) for l in open('/proc/self/status') if l.startswith('VmSize:')) * 1024\n"
        "resource.setrlimit(resource.RLIMIT_AS, (size + (32 << 20), resource.RLIM_INFINITY))\n"
        "try:\n"
        "    zuvaimg.develop_vga(data, 2728, 2728)\n"
        "except zuvaimg.OutOfMemory as e:\n"
        "    assert isinstance(e, MemoryError)\n"
        "    print(e)\n"
    )
    done = run_python(code)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "out of memory\n"


def test_progress_reports_each_step_on_the_calling_thread():
    seen = []
    data = sample("chart_vga")
    picture = zuvaimg.develop_vga(data, progress=lambda step, total: seen.append((step, total, threading.get_ident())))
    assert seen == [(step, 15, threading.get_ident()) for step in range(15)]
    assert zuvaimg.encode_bmp(picture) == zuvaimg.encode_bmp(zuvaimg.develop_vga(data))


def test_an_exception_in_progress_leaves_the_call():
    stop = KeyError("enough")
    steps = []

    def progress(step, total):
        steps.append(step)
        if step == 3:
            raise stop

    with pytest.raises(KeyError) as raised:
        zuvaimg.develop_vga(sample("chart_vga"), progress=progress)
    assert raised.value is stop and steps == [0, 1, 2, 3]
    assert zuvaimg.develop_vga(sample("chart_vga")).shape == (480, 640, 3)


def test_threads_give_the_bytes_of_one_at_a_time():
    rng = numpy.random.default_rng(11)
    jobs = []
    for i in range(24):
        if i % 4 == 0:
            jobs.append(("vga", rng.integers(0, 256, (240 + 2 * i, 320), dtype=numpy.uint8), None))
        elif i % 4 == 1:
            jobs.append(("vga", sample("photo_vga"), (lambda step, total: None) if i % 8 == 1 else None))
        elif i % 4 == 2:
            jobs.append(("library", sample("chart_library"), {"white_balance": i, "half_size": i % 8 == 2}))
        else:
            jobs.append(("library", rng.integers(0, 256, LIBRARY_BYTES, dtype=numpy.uint8), {}))

    def run(job):
        kind, data, extra = job
        if kind == "vga":
            return zuvaimg.encode_bmp(zuvaimg.develop_vga(data, progress=extra))
        return zuvaimg.encode_bmp(zuvaimg.develop_library_frame(data, **extra))

    alone = [run(job) for job in jobs]
    with ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(run, jobs))
    assert together == alone


def test_a_process_forked_while_threads_develop_develops():
    # Pools of forked processes, each started while four threads develop: a
    # lock the library left held in a child would hang that child's work, which
    # the bounded wait turns into a failure.
    code = (
        "import multiprocessing, threading, zuvaimg\n"
        "from concurrent.futures import ThreadPoolExecutor\n"
        "mosaic = bytes(range(256)) * 24\n"
        f"frame = bytes(range(256)) * ({LIBRARY_BYTES} // 256)\n"
        "def both(_):\n"
        "    zuvaimg.develop_vga(mosaic, 96, 64)\n"
        "    return zuvaimg.develop_library_frame(frame, white_balance=1, half_size=True).shape\n"
        "stop = threading.Event()\n"
        "def loop():\n"
        "    while not stop.is_set():\n"
        "        both(0)\n"
        "with ThreadPoolExecutor(max_workers=4) as threads:\n"
        "    for _ in range(4):\n"
        "        threads.submit(loop)\n"
        "    try:\n"
        "        for _ in range(8):\n"
        "            with multiprocessing.get_context('fork').Pool(2) as pool:\n"
        "                assert pool.map_async(both, range(4)).get(timeout=60) == [(240, 320, 3)] * 4\n"
        "    finally:\n"
        "        stop.set()\n"
        "print('developed')\n"
    )
    done = run_python(code, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "developed\n"


def test_version_is_the_programs(native):
    program = Path(os.environ["ZUVAIMG_BIN"]) / "zuvaimg"
    printed = subprocess.run([str(program), "--version"], capture_output=True, text=True, check=True).stdout
    assert printed.split() == ["zuvaimg", zuvaimg.__version__]


def test_the_stubs_and_docstrings_cover_every_public_name():
    stub = ast.parse((Path(zuvaimg.__file__).parent / "__init__.pyi").read_text())
    named = {node.name for node in stub.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    named |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    assert named == set(zuvaimg.__all__)
    for name in zuvaimg.__all__:
        if name != "__version__":
            assert getattr(zuvaimg, name).__doc__, name
    for name in ("develop_vga", "develop_library_frame", "develop_file", "encode_bmp"):
        assert getattr(zuvaimg, name).__doc__.startswith(name + "("), name
    assert (Path(zuvaimg.__file__).parent / "py.typed").is_file()
