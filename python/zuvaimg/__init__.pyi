# Types of the zuvaimg package, for editors and type checkers.
import ctypes
import sys
from typing import Any, Callable, Literal, Optional, Union

import numpy
from _typeshed import HasFileno, ReadableBuffer, StrOrBytesPath, SupportsRead

__version__: str

# A picture's pickled state: width, height, pixels_per_metre, the pixels.
_State = tuple[int, int, int, bytes]

class Error(Exception):
    """A frame could not be developed or encoded."""

class RefusedSize(Error, ValueError):
    """The frame's size is not one the pipeline develops."""

class ShortInput(Error, ValueError):
    """Fewer bytes than the frame needs."""

class BadArgument(Error, ValueError):
    """An argument outside its range."""

class NoColourLibrary(Error, OSError):
    """The colour library (libhuemill.so) could not be loaded."""

class OutOfMemory(Error, MemoryError):
    """Working memory could not be had."""

# A Picture exports its pixels as a buffer (__buffer__ below). Python 3.11's and
# earlier versions' types of the standard library know a buffer only as one of a
# fixed set of classes; so that memoryview(picture), bytes(picture) and every
# call taking a buffer type-check there, a Picture is declared the one of them
# that is a base class for buffers of any layout, ctypes' C data. It has none of
# that class's own methods or attributes.
if sys.version_info >= (3, 12):
    class _Exporter: ...
else:
    class _Exporter(ctypes._CData): ...

class Picture(_Exporter):
    """A developed picture: (height, width, 3) uint8, R G B, top row first.

    Its pixels are read-only. numpy.asarray(picture) and memoryview(picture)
    view them without a copy; numpy.array(picture) is a copy to change;
    PIL.Image.fromarray(picture) copies them. Pictures pickle and copy.
    """

    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def pixels_per_metre(self) -> int:
        """The resolution the BMP file records (0: none)."""
    @property
    def shape(self) -> tuple[int, int, Literal[3]]: ...
    @property
    def __array_interface__(self) -> dict[str, Any]: ...
    def __buffer__(self, flags: int, /) -> memoryview: ...
    def __reduce__(self) -> tuple[Callable[[_State], "Picture"], tuple[_State]]: ...

# What the calls take as bytes: any buffer of them, numpy arrays included.
_Bytes = Union[ReadableBuffer, numpy.ndarray[Any, Any], Picture]

def develop_vga(
    mosaic: _Bytes,
    width: Optional[int] = None,
    height: Optional[int] = None,
    progress: Optional[Callable[[int, int], object]] = None,
) -> Picture:
    """Develops a Bayer mosaic (one byte per site, rows from the top).

    A 2-D array gives its size itself; for a flat buffer give width and height,
    or neither for a 640x480 (307200 bytes) or 320x240 (76800) frame.
    progress(step, total) is called after each step of the pipeline.
    """

def develop_library_frame(raw: _Bytes, white_balance: int = 1, half_size: bool = False) -> Picture:
    """Develops a colour-library frame (125952 bytes) into 640x480, or 320x240 with half_size."""

def develop_file(
    file: Union[StrOrBytesPath, SupportsRead[bytes], HasFileno],
    job: Literal["auto", "vga", "vga-half", "library"] = "auto",
    white_balance: int = 1,
    half_size: bool = False,
) -> Picture:
    """Reads a raw frame from a path or a binary file object and develops it, as zuvaimg-batch does."""

def encode_bmp(picture: _Bytes) -> bytes:
    """The BMP file of a picture: for develop_* results the bytes zuvaimg writes."""

def encode_png(picture: _Bytes, modified: Optional[float] = None) -> bytes:
    """The PNG file of a picture, with modified (seconds since 1970 UTC) as its tIME."""

def encode_dng(
    mosaic: _Bytes,
    picture: Picture,
    original_name: Optional[str] = None,
    modified: Optional[float] = None,
) -> bytes:
    """The DNG master of a VGA frame, with develop_vga's picture of it inside."""
