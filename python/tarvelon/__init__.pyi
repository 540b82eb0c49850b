"""The spreading scheme, the lab's metrics and its codecs for numpy pictures."""
import os
from typing import Any, Callable, Iterable, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

# uint8, shape (height, width, 3): R G B, top row first. Any strides.
Picture = npt.NDArray[np.uint8]
Path = Union[str, "os.PathLike[str]"]
# One row: the keys of `tarvelon-lab sweep --json` (picture, width, height,
# codec, quality, factor, weight, max, min, range, psnr, ..., rate_bpp,
# rate_kind, bytes, psnr_transform, error, ..., generation); None where the
# JSON has null.
Row = dict[str, Any]

codec_names: Tuple[str, ...]

class Error(ValueError):
    """What the lab refused to code or measure, in its one line."""

class SchemeResult:
    factor: int
    weight: int
    max: int
    min: int
    range: int
    reconstruction: Picture
    first_row: npt.NDArray[np.uint8]  # (width, 3): the bottom row, kept as pixel bytes
    levels: npt.NDArray[np.uint16]  # (height - 1, width, 3): the other rows' levels, 0..256
    histogram: npt.NDArray[np.uint64]  # (257,): how often each level occurs
    file: bytes  # the coded form as the lab's file (.tvl, as sweep --keep keeps it)
    bytes: int  # its size
    rate_bpp: float  # bytes * 8 / pixels
    entropy: float  # bits a level
    entropy_bpp: float  # the order-0 estimate of the rate

class Codec:
    name: str
    quality: Optional[int]  # None for a lossless codec (png, webpll); jp2's a PSNR, or a ratio with mode="ratio"
    extension: str
    setting: str  # as --codec takes it: "jpeg:75", "jxl:50:effort=9", "png::level=9"
    options: dict[str, str]  # every key of the codec: the value given, else the default
    def encode(self, picture: Picture) -> bytes: ...
    def decode(self, data: Union[bytes, bytearray, memoryview, npt.NDArray[np.uint8]]) -> Picture: ...

def read_picture(path: Path) -> Picture: ...
def write_picture(path: Path, picture: Picture) -> None: ...
def scheme(picture: Picture, factor: int, **coder: int) -> SchemeResult: ...
def metrics(reference: Picture, distorted: Picture, *, butteraugli: bool = False,
            msssim: bool = True) -> dict[str, Any]: ...
def codec(name: str, quality: Optional[int] = None, **settings: Union[int, bool, str]) -> Codec: ...
def evaluate(picture: Union[Picture, Path], setting: Union[int, str, Codec], *, name: str = "",
             butteraugli: bool = False, msssim: bool = True, scheme_coder: str = "",
             repeat: int = 1) -> Row: ...

PictureArg = Union[Path, Picture, Tuple[str, Picture]]

def sweep(pictures: Union[PictureArg, Mapping[str, Picture], Iterable[PictureArg]],
          factors: Union[None, int, str, Iterable[int]] = None,
          codecs: Union[None, str, Codec, Iterable[Union[str, Codec]]] = None, *,
          butteraugli: bool = False, scheme_coder: str = "", jobs: Optional[int] = None,
          repeat: int = 1, generations: int = 1,
          progress: Optional[Callable[[int, int], object]] = None) -> list[Row]: ...
