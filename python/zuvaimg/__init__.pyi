# Types of the zuvaimg package, for editors and type checkers.
from typing import Any, Callable, Literal, Optional

from _typeshed import ReadableBuffer, StrOrBytesPath

__version__: str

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

class Picture:
    """A developed picture: (height, width, 3) uint8, R G B, top row first.

    numpy.asarray(picture), memoryview(picture) and PIL.Image.fromarray(picture)
    take its pixels without a copy.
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

def develop_vga(
    mosaic: ReadableBuffer,
    width: Optional[int] = None,
    height: Optional[int] = None,
    progress: Optional[Callable[[int, int], object]] = None,
) -> Picture:
    """Develops a Bayer mosaic (one byte per site, rows from the top).

    A 2-D array gives its size itself; for a flat buffer give width and height,
    or neither for a 640x480 (307200 bytes) or 320x240 (76800) frame.
    progress(step, total) is called after each step of the pipeline.
    """

def develop_library_frame(raw: ReadableBuffer, white_balance: int = 1, half_size: bool = False) -> Picture:
    """Develops a colour-library frame (125952 bytes) into 640x480, or 320x240 with half_size."""

def develop_file(
    path: StrOrBytesPath,
    job: Literal["auto", "vga", "vga-half", "library"] = "auto",
    white_balance: int = 1,
    half_size: bool = False,
) -> Picture:
    """Reads a raw frame and develops it, the job told by its size as zuvaimg-batch does."""

def encode_bmp(picture: Picture | ReadableBuffer) -> bytes:
    """The BMP file of a picture: for develop_* results the bytes zuvaimg writes."""

def encode_png(picture: Picture | ReadableBuffer, modified: Optional[float] = None) -> bytes:
    """The PNG file of a picture, with modified (seconds since 1970 UTC) as its tIME."""

def encode_dng(
    mosaic: ReadableBuffer,
    picture: Picture,
    original_name: Optional[str] = None,
    modified: Optional[float] = None,
) -> bytes:
    """The DNG master of a VGA frame, with develop_vga's picture of it inside."""
