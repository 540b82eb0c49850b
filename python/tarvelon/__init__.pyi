"""The spreading scheme, the lab's metrics and its codecs for numpy pictures."""
import os
from typing import Any, Callable, Dict, Iterable, Mapping, Optional, Protocol, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

# uint8, shape (height, width, 3): R G B, top row first. Any strides.
Picture = npt.NDArray[np.uint8]
Path = Union[str, "os.PathLike[str]"]
# One row: the keys of `tarvelon-lab sweep --json` (picture, width, height,
# codec, quality, factor, weight, max, min, range, psnr, ..., rate_bpp,
# rate_kind, bytes, psnr_transform, error, note, ..., ssimulacra2, psnr_y,
# psnr_cb, psnr_cr, psnr_yuv, ciede2000, generation, cached: True when taken
# from the cache); None where a value is not
# the row's kind's, or the row failed, or `note` says why.
Row = Dict[str, Any]
PictureArg = Union[Path, Picture, Tuple[str, Picture]]

codec_names: Tuple[str, ...]

class Error(ValueError): ...
class FormatError(Error): ...
class JournalError(Error): ...

class SchemeResult:
    @property
    def factor(self) -> int: ...
    @property
    def weight(self) -> int: ...
    @property
    def max(self) -> int: ...
    @property
    def min(self) -> int: ...
    @property
    def range(self) -> int: ...
    @property
    def reconstruction(self) -> Picture: ...
    @property
    def first_row(self) -> npt.NDArray[np.uint8]: ...  # (width, 3): the bottom row, kept as pixel bytes
    @property
    def levels(self) -> npt.NDArray[np.uint16]: ...  # (height - 1, width, 3): the other rows' levels, 0..256
    @property
    def histogram(self) -> npt.NDArray[np.uint64]: ...  # (257,): how often each level occurs
    @property
    def file(self) -> bytes: ...  # the coded form as the lab's file (.tvl, as sweep --keep keeps it)
    @property
    def bytes(self) -> int: ...  # its size
    @property
    def rate_bpp(self) -> float: ...  # bytes * 8 / pixels
    @property
    def entropy(self) -> float: ...  # bits a level
    @property
    def entropy_bpp(self) -> float: ...  # the order-0 estimate of the rate

class Codec:
    @property
    def name(self) -> str: ...
    @property
    def quality(self) -> Optional[int]: ...  # None for a lossless codec (png, webpll); jp2's a PSNR (or a ratio)
    @property
    def extension(self) -> str: ...
    @property
    def setting(self) -> str: ...  # as --codec takes it: "jpeg:75", "jxl:50:effort=9", "png::level=9"
    @property
    def options(self) -> Dict[str, str]: ...  # every key of the codec: the value given, else the default
    def encode(self, picture: Picture) -> bytes: ...
    def decode(self, data: Union[bytes, bytearray, memoryview, npt.NDArray[np.uint8]]) -> Picture: ...

# A codec written in Python: any object with these (and, optionally,
# `extension: str`, `takes_qualities: bool`, `version: str`). encode gets a
# read-only picture and the quality (None for a codec that takes none).
class CodecObject(Protocol):
    @property
    def name(self) -> str: ...
    def encode(self, rgb: Picture, quality: Optional[int], /) -> bytes: ...
    def decode(self, data: bytes, /) -> Picture: ...

# A codec of Python's with its qualities ("10-90/20", [10, 50]), or alone
# when it takes none.
CodecObjectArg = Union[CodecObject, Tuple[CodecObject, Union[int, str, Iterable[int]]]]

def codec_file(path: Path, quality: int = 75) -> Tuple[Codec, ...]: ...
def read_picture(path: Path) -> Picture: ...
def write_picture(path: Path, picture: Picture) -> None: ...
def scheme(picture: Picture, factor: int, **coder: int) -> SchemeResult: ...
# The keys of `tarvelon-lab compare --json` but its size: identical, psnr,
# psnr_red/green/blue, mse, max_error, ssim, butteraugli (max), butteraugli_3norm,
# msssim, msssim_db, ssimulacra2, psnr_y, psnr_cb, psnr_cr, psnr_yuv, ciede2000.
# metrics: as --metrics takes them ("psnr,ssim", or the names); the keys of
# the others are None.
def metrics(reference: Picture, distorted: Picture, *, butteraugli: bool = False,
            msssim: bool = True, metrics: Union[None, str, Iterable[str]] = None) -> Dict[str, Any]: ...
def codec(name: str, quality: Optional[int] = None, **settings: Union[int, bool, str]) -> Codec: ...
def evaluate(picture: Union[Picture, Path], setting: Union[int, str, Codec, CodecObjectArg], *, name: str = "",
             butteraugli: bool = False, msssim: bool = True, scheme_coder: str = "",
             repeat: int = 1, metrics: Union[None, str, Iterable[str]] = None) -> Row: ...

def sweep(pictures: Union[PictureArg, Mapping[str, Picture], Iterable[PictureArg]],
          factors: Union[None, int, str, Iterable[int]] = None,
          codecs: Union[None, str, Codec, CodecObjectArg,
                        Iterable[Union[str, Codec, CodecObjectArg]]] = None, *,
          butteraugli: bool = False, scheme_coder: str = "", jobs: Optional[int] = None,
          repeat: int = 1,
          progress: Union[None, bool, Callable[[int, int], object]] = None,
          journal: Optional[Path] = None, resume: bool = False,
          targets: Union[None, str, Iterable[str]] = None, generations: int = 1,
          cache: Optional[Path] = None, metrics: Union[None, str, Iterable[str]] = None) -> list[Row]: ...

def report(pictures: Union[Path, Iterable[Path]], out: Path,
           factors: Union[None, int, str, Iterable[int]] = None,
           codecs: Union[None, str, Codec, CodecObjectArg,
                         Iterable[Union[str, Codec, CodecObjectArg]]] = None, *,
           butteraugli: bool = False, scheme_coder: str = "", jobs: Optional[int] = None,
           targets: Union[None, str, Iterable[str]] = None, generations: int = 1,
           cache: Optional[Path] = None, matched_anchor: str = "jpeg",
           metrics: Union[None, str, Iterable[str]] = None) -> list[str]: ...

# The lab's tables of rows (dicts, or a DataFrame of them), with the keys of
# the command line's --json forms: bd's, sweep --summary's, matched's.
def bd(rows: Any, anchor: str = "jpeg", metric: str = "psnr", method: str = "pchip",
       resamples: int = 10000) -> list[Dict[str, Any]]: ...
def summary(rows: Any) -> list[Dict[str, Any]]: ...
def matched(rows: Any, target: Union[None, str, Iterable[str]] = None,
            anchor: str = "jpeg") -> list[Dict[str, Any]]: ...

# A study file's JND scales and the metrics' agreement with them, with the
# keys of tarvelon-lab scale --json's "scales", "metrics" and "tests".
def scale(study: Path, *, resample_by: str = "observers", resamples: int = 1000, seed: Optional[int] = None,
          prior: str = "pwcmp", cutoff: float = 0.7, outlier_cutoff: float = 1.5, drop_outliers: bool = False,
          threads: Optional[int] = None) -> list[Dict[str, Any]]: ...
def metric_agreement(study: Path, *, pairs: bool = False, resample_by: str = "observers", resamples: int = 1000,
                     seed: Optional[int] = None, prior: str = "pwcmp", cutoff: float = 0.7,
                     outlier_cutoff: float = 1.5, drop_outliers: bool = False,
                     threads: Optional[int] = None) -> list[Dict[str, Any]]: ...
