# The zuvaimg module against the native program: the samples' bytes, the
# picture as numpy and Pillow see it, the buffers it takes, every error, the
# progress callback, and threads.
import array
import ast
import ctypes
import io
import mmap
import os
import subprocess
import sys
import shutil
import threading
from concurrent.futures import ThreadPoolExecutor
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
    (lambda: zuvaimg.develop_library_frame(bytes(LIBRARY_BYTES), 32768), zuvaimg.BadArgument, ValueError, WHITE_BALANCE),
    (lambda: zuvaimg.develop_library_frame(bytes(LIBRARY_BYTES), -2**80), zuvaimg.BadArgument, ValueError, WHITE_BALANCE),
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


@pytest.mark.parametrize("place", ["beside libzuvaimg", "zuvaimg/ beside libzuvaimg", "working folder and LD_LIBRARY_PATH"])
def test_the_colour_library_is_found_beside_libzuvaimg_only(tmp_path, place):
    wheel = Path(os.environ["ZUVAIMG_WHEEL_FOLDER"])
    package = tmp_path / "site" / "zuvaimg"
    shutil.copytree(wheel, package, ignore=shutil.ignore_patterns("libhuemill.so"))
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    target = {"beside libzuvaimg": package, "zuvaimg/ beside libzuvaimg": package / "zuvaimg"}.get(place, elsewhere)
    target.mkdir(exist_ok=True)
    shutil.copy(wheel / "libhuemill.so", target)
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
            "colour library not found: libhuemill.so belongs beside the program or in the installation's library folder\n"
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
