"""The spreading scheme, the lab's metrics and its codecs for numpy pictures.

Pictures are uint8 arrays of shape (height, width, 3): R G B, top row first.
Every call does its work with the GIL released, so threads run in parallel.
Rows (evaluate, sweep) are dicts with the keys of ``tarvelon-lab sweep --json``.
See docs/python.md.

Examples
--------
>>> import tarvelon
>>> photo = tarvelon.read_picture("samples/chelsea.bmp")
>>> rows = tarvelon.sweep("samples/chelsea.bmp", factors="0,2", codecs="jpeg:50")
"""
import functools
import inspect
import json
import logging
import math
import os
import sys
import types
import warnings
from typing import Any, Dict, Iterable, Optional, Protocol, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._tarvelon import (Codec, Error, FormatError, JournalError, SchemeResult, __version__, codec,
                        codec_file, codec_names, evaluate, metrics, read_picture, scheme, write_picture)
from . import _tarvelon

__all__ = ["Codec", "CodecObject", "CodecObjectArg", "Error", "FormatError", "JournalError", "Path",
           "Picture", "PictureArg", "Row", "SchemeResult", "bd", "codec", "codec_file", "codec_names",
           "evaluate", "matched", "metric_agreement", "metrics", "read_picture", "report", "scale", "scheme",
           "summary", "sweep", "write_picture"]


def _plain_type_errors(call):
    """The call, saying of arguments that do not fit it what Python says, in
    one line: pybind11's own TypeError shows every argument given, arrays
    and all. The signature is the call's docstring's; a call without one
    is left as it is."""
    try:
        signature = inspect.signature(call)
    except ValueError:
        return call
    name = call.__name__

    @functools.wraps(call)
    def checked(*args, **kwargs):
        try:
            return call(*args, **kwargs)
        except TypeError as e:
            if "incompatible function arguments" not in str(e):
                raise
            try:
                signature.bind(*args, **kwargs)
            except TypeError as why:
                raise TypeError(f"{name}(): {why}") from None
            given = [type(a).__name__ for a in args] + [f"{k}={type(v).__name__}" for k, v in kwargs.items()]
            raise TypeError(f"{name}{signature}: given arguments of the types "
                            f"({', '.join(given)})") from None

    return checked


for _name in __all__:
    if isinstance(globals().get(_name), types.BuiltinFunctionType):
        globals()[_name] = _plain_type_errors(globals()[_name])
for _cls in (Codec,):
    for _name, _method in list(vars(_cls).items()):
        if callable(_method) and not _name.startswith("_"):
            setattr(_cls, _name, _plain_type_errors(_method))
del _name, _cls, _method

#: A picture: uint8, shape (height, width, 3), R G B, top row first; any strides.
Picture = npt.NDArray[np.uint8]
#: A file's path.
Path = Union[str, "os.PathLike[str]"]
#: One row: the keys of ``tarvelon-lab sweep --json``.
Row = Dict[str, Any]


class CodecObject(Protocol):
    """A codec written in Python, as sweep() and evaluate() take it: any object
    with these, and optionally ``extension`` (str), ``takes_qualities``
    (bool, default True) and ``version`` (str: its rows are cached under
    it; without one they are not). ``encode`` gets a read-only picture and
    the quality, None for a codec that takes none (docs/python.md)."""

    @property
    def name(self) -> str: ...

    def encode(self, rgb: Picture, quality: Optional[int], /) -> bytes: ...

    def decode(self, data: bytes, /) -> Picture: ...


#: A codec of Python's with its qualities (``"10-90/20"``, ``[10, 50]``), or
#: alone when it takes none.
CodecObjectArg = Union[CodecObject, Tuple[CodecObject, Union[int, str, Iterable[int]]]]
#: One of sweep()'s pictures: a path, an array, or a (name, array) pair.
PictureArg = Union[Path, Picture, Tuple[str, Picture]]


def _listed(path):
    """A path's pictures as tarvelon-lab sweep lists them (a folder's picture
    files, sorted); the other files of a folder are named in one warning, as
    the command line does."""
    pictures, skipped = _tarvelon._list_pictures(path)
    for line in skipped:
        warnings.warn(line, stacklevel=4)  # the caller of sweep()
    return pictures


def _pictures(pictures):
    """(name, path or array) pairs; a name of "" lets the path name the row,
    an array without one is named by its place in the list."""
    if isinstance(pictures, dict):
        return [(str(name), array) for name, array in pictures.items()]
    if isinstance(pictures, (str, os.PathLike)) or hasattr(pictures, "__array_interface__"):
        pictures = [pictures]
    out = []
    for i, p in enumerate(pictures):
        if isinstance(p, tuple) and len(p) == 2:
            out.append((str(p[0]), p[1]))
        elif isinstance(p, (str, os.PathLike)):
            out.extend(("", f) for f in _listed(p))
        else:
            out.append((f"array {i}", p))
    if not out:
        raise ValueError("no pictures to sweep")
    return out


class _Line:
    """progress=True without tqdm: the count on one line of standard error."""

    def __init__(self, total):
        self.total, self.done = total, 0

    def update(self, n):
        self.done += n
        sys.stderr.write(f"\rsweep: {self.done}/{self.total} rows")
        sys.stderr.flush()

    def set_postfix_str(self, text):
        sys.stderr.write(f", {text}")

    def close(self):
        sys.stderr.write("\n")


def _bar():
    """progress=True: tqdm's bar (tqdm.auto's, a widget in a notebook) when
    tqdm is installed, else a line on standard error; made at the first row,
    when the total is known. Gives the callback, and what closes the bar
    with a last word after its count (what the cache gave)."""
    shown = []

    def step(done, total):
        if not shown:
            try:
                from tqdm.auto import tqdm
                shown.append(tqdm(total=total, unit="row", desc="sweep"))
            except ImportError:
                shown.append(_Line(total))
        shown[0].update(1)

    def close(last=""):
        if shown:
            if last:
                shown[0].set_postfix_str(last)
            shown[0].close()

    return step, close


#: Where sweep() says, at INFO, what the cache gave: ``cache DIR: reused R of N rows``;
#: and at WARNING each entry it ignored and the rows it could not keep.
_log = logging.getLogger("tarvelon")


def sweep(pictures, factors=None, codecs=None, *, butteraugli=False, scheme_coder="", jobs=None,
          repeat=1, progress=None, journal=None, resume=False, targets=None, generations=1, cache=None,
          metrics=None):
    """Every picture at every factor and codec setting, in parallel: a list of rows.

    Ctrl-C (or what ``progress`` raises) stops the sweep within about a
    second: no row starts after it, the rows under way are abandoned, and
    KeyboardInterrupt (or that exception) is raised. With ``journal``, the
    rows done are in it, and ``resume=True`` goes on from them.

    Parameters
    ----------
    pictures : str, os.PathLike, numpy.ndarray, dict or list
        A path (a file, or a folder whose picture files are taken in sorted
        order), an array, a dict of names to arrays, or a list of these and
        (name, array) pairs.
    factors : int, list of int or str, optional
        The scheme's factors: ``[0, 2, 3]`` or ``"0,2-8,16"``.
    codecs : str, Codec, codec object or list of them, optional
        ``"jpeg:10,30-40,90"``, ``"jxl:50:effort=9"``, codec() objects, or
        codecs written in Python with their qualities, ``(mine, "10-90/20")``
        (an object with ``name``, ``encode(rgb, quality) -> bytes`` and
        ``decode(data) -> array``; one that takes no qualities alone; see
        docs/python.md, "Codecs of your own").
    butteraugli : bool, keyword-only
        Also measure Butteraugli (slow).
    scheme_coder : str, keyword-only
        How the scheme's rows code their files, as ``--scheme-coder``
        takes it (``"effort=3"``).
    jobs : int, keyword-only, optional
        Threads in all, 1 to 4096; None for every core the process may use.
    repeat : int, keyword-only
        Codings and decodings a row (1 to 1000); its timings the medians.
    progress : bool or callable, keyword-only, optional
        True shows a tqdm bar (a line on standard error without tqdm); a
        callable is called as ``progress(done, total)`` after each row, on
        the calling thread, ``done`` rising by one.
    journal : str or os.PathLike, keyword-only, optional
        Append each row to this JSON-lines file as it completes, as
        ``tarvelon-lab sweep --journal`` does.
    resume : bool, keyword-only
        Go on with the journal of an earlier sweep of the same arguments:
        run only the rows it lacks.
    targets : str or list of str, keyword-only, optional
        ``"bpp=0.5,1"``, ``"psnr=38"``, as ``--target`` takes them: after
        the sweep's rows, per picture, lossy codec and value, the row of the
        quality nearest the value (a codec may then come without
        qualities, ``"jpeg"``). Not with a journal.
    generations : int, keyword-only
        Code each setting's reconstruction again, this many times in all
        (1 to 100), as ``--generations``: a row a generation, its
        "generation" k, each measured against the picture.
    cache : str or os.PathLike, keyword-only, optional
        A folder of rows kept across runs, as ``--cache`` (the command
        line's entries too): a row whose picture content, setting, library
        versions and the rest of its key are there is taken from it, its
        "cached" True, its timings those it was measured with; the others
        are computed and kept. Default: the folder ``TARVELON_LAB_CACHE``
        names, when set. How many were reused goes to the logger
        "tarvelon" at INFO, and after the count of ``progress=True``; an
        entry ignored (not its key's row, or not a file) and rows that
        could not be kept go to it at WARNING, one line each.
    metrics : str or list of str, keyword-only, optional
        The metrics each row measures, as ``--metrics`` takes them:
        ``"psnr,ssim"`` or ``["psnr", "ssim"]``, from psnr, ssim, msssim,
        ssimulacra2, psnr_yuv, ciede2000 and butteraugli; the others are
        None in the rows. PSNR is always measured. Default: all but
        Butteraugli (which ``butteraugli=True`` adds).

    Returns
    -------
    list of dict
        The rows in the order of ``tarvelon-lab sweep``: per picture, the
        factors, then each codec's qualities. A row that failed carries its
        reason under "error" and None for what it did not measure.

    Raises
    ------
    KeyboardInterrupt
        Ctrl-C: the sweep was stopped.
    FileNotFoundError, PermissionError, OSError, tarvelon.FormatError
        A picture that cannot be read: nothing runs.
    tarvelon.JournalError
        A journal of another sweep, or a file that is not a journal.
    ValueError, TypeError
        Settings the lab does not take, or not a picture.

    Examples
    --------
    >>> rows = tarvelon.sweep("samples/chelsea.bmp", factors="0,2", codecs=["jpeg:50", "webp:50"])
    >>> [(r["codec"], r["factor"], r["quality"]) for r in rows]
    [('scheme', 0, None), ('scheme', 2, None), ('jpeg', None, 50), ('webp', None, 50)]
    """
    if jobs is not None and not 1 <= jobs <= 4096:
        raise ValueError(f"jobs: {jobs} is not from 1 to 4096")
    close = None
    if progress is True:
        progress, close = _bar()
    elif progress is False:
        progress = None
    said = ""
    try:
        rows, said, warned = _tarvelon._sweep(_pictures(pictures), factors, codecs, butteraugli, scheme_coder,
                                              jobs or 0, repeat, progress,
                                              "" if journal is None else os.fspath(journal), resume,
                                              [targets] if isinstance(targets, str) else list(targets or []),
                                              generations, "" if cache is None else os.fspath(cache), metrics)
    finally:
        if close:
            close(said)
    if said:
        _log.info(said)
    for line in warned:
        _log.warning(line)
    return rows


def report(pictures, out, factors=None, codecs=None, *, butteraugli=False, scheme_coder="", jobs=None,
           targets=None, generations=1, cache=None, matched_anchor="jpeg", metrics=None):
    """A sweep written out as a folder with a page to look at in a browser, as
    ``tarvelon-lab report --out OUT`` writes it; its codecs may be Python's
    own (docs/python.md, "Codecs of your own").

    Parameters
    ----------
    pictures : str, os.PathLike or list of them
        Picture files, or folders of them.
    out : str or os.PathLike
        The folder to write: new, empty, or holding an earlier report
        (replaced whole).
    factors, codecs, butteraugli, scheme_coder, jobs, targets, generations, cache, metrics
        As sweep() takes them; the page's columns of a metric left out are
        empty, and its charts say in one line which metrics it lacks.
    matched_anchor : str, keyword-only
        The codec the Matched section compares with (with ``targets``).

    Returns
    -------
    list of str
        The lines of the rows that failed (the page shows them too); empty
        when every row ran.

    Raises
    ------
    OSError
        The folder cannot be written.
    ValueError, TypeError
        Settings the lab does not take.

    Examples
    --------
    >>> import os, tempfile
    >>> out = os.path.join(tempfile.mkdtemp(), "report")
    >>> tarvelon.report("samples/chelsea.bmp", out, factors="0,2", codecs="jpeg:50")
    []
    >>> os.path.isfile(os.path.join(out, "index.html"))
    True
    """
    if jobs is not None and not 1 <= jobs <= 4096:
        raise ValueError(f"jobs: {jobs} is not from 1 to 4096")
    paths = [pictures] if isinstance(pictures, (str, os.PathLike)) else list(pictures)
    _, said = _tarvelon._report([os.fspath(p) for p in paths], os.fspath(out), factors, codecs, butteraugli,
                                scheme_coder, jobs or 0,
                                [targets] if isinstance(targets, str) else list(targets or []),
                                generations, "" if cache is None else os.fspath(cache), matched_anchor, metrics)
    return said


def _rows_json(rows):
    """The rows (dicts, or a DataFrame's records) as the lab's JSON: a
    missing value (None, NaN) as null."""
    if hasattr(rows, "to_dict"):
        rows = rows.to_dict("records")

    def clean(v):
        return None if isinstance(v, float) and (math.isnan(v) or math.isinf(v)) else v

    return json.dumps([{k: clean(v) for k, v in dict(r).items()} for r in rows])


def bd(rows, anchor="jpeg", metric="psnr", method="pchip", resamples=10000):
    """The BD table of the rows, as ``tarvelon-lab bd`` gives it of a results file.

    Parameters
    ----------
    rows : list of dict or pandas.DataFrame
        A sweep's rows, or the ``rows`` of a results file's JSON.
    anchor : str
        The curve the others are measured against.
    metric : str
        The quality axis: psnr, ssim, msssim, butteraugli (its 3-norm).
    method : str
        The interpolation: pchip, akima or cubic.
    resamples : int
        The bootstrap's resamples for the means' 95 % intervals, 0 to
        1000000; 0 for none.

    Returns
    -------
    list of dict
        The keys of ``bd --json``: per curve its pictures' rows, its mean
        (with the median, the interval and the wins) and its mean curve's.

    Raises
    ------
    ValueError
        An anchor no row has, a metric or method the lab does not know,
        resamples out of range, rows that are not the lab's.

    Examples
    --------
    >>> rows = tarvelon.sweep({"a": photo, "b": photo[:, ::-1]}, codecs=["jpeg:20-80/20", "webp:20-80/20"])
    >>> [(r["curve"], r["kind"], r["wins"]) for r in tarvelon.bd(rows)][2]
    ('webp', 'mean', 2)
    """
    return _tarvelon._bd(_rows_json(rows), anchor, metric, method, resamples)


def summary(rows):
    """The mean curves of the rows, as ``sweep --summary`` writes them.

    Parameters
    ----------
    rows : list of dict or pandas.DataFrame
        A sweep's rows, or the ``rows`` of a results file's JSON.

    Returns
    -------
    list of dict
        Per curve and setting: the pictures, the failed rows, and of the
        rate and each metric the mean, then ``C_median``, ``C_geomean``,
        ``C_p10`` and ``C_p90``.

    Examples
    --------
    >>> rows = tarvelon.sweep({"a": photo, "b": photo[::-1]}, codecs="jpeg:50")
    >>> m = tarvelon.summary(rows)[0]
    >>> (m["setting"], m["pictures"], m["rate_bpp_p10"] <= m["rate_bpp_median"] <= m["rate_bpp_p90"])
    ('q50', 2, True)
    """
    return _tarvelon._summary(_rows_json(rows))


def matched(rows, target=None, anchor="jpeg"):
    """The tables at matched rate or quality of the rows' targets, as ``tarvelon-lab matched``.

    Parameters
    ----------
    rows : list of dict or pandas.DataFrame
        Rows with targets' rows among them (``sweep(..., targets=...)``).
    target : str or list of str, optional
        The targets to tabulate (``"bpp=0.5"``); None for every one.
    anchor : str
        The codec the others are compared with.

    Returns
    -------
    list of dict
        The keys of ``matched --json``: per target and codec the pictures,
        how many reached the target, the means, and against the anchor
        ``bytes_vs_anchor`` (equal quality) or ``<metric>_vs_anchor``.

    Raises
    ------
    ValueError
        A target out of range or that no row has, an anchor no row has.

    Examples
    --------
    >>> rows = tarvelon.sweep({"a": photo}, codecs=["jpeg", "webp"], targets="psnr=34")
    >>> [(r["curve"], r["reached"]) for r in tarvelon.matched(rows)]
    [('jpeg', 1), ('webp', 1)]
    """
    targets = [target] if isinstance(target, str) else list(target or [])
    return _tarvelon._matched(_rows_json(rows), targets, anchor)


def _scale(study, metrics, resample_by, resamples, seed, prior, cutoff, outlier_cutoff, drop_outliers, threads):
    """``tarvelon-lab scale --json``'s object of the study, with these options."""
    return _tarvelon._scale(os.fspath(study), resample_by, resamples, seed, prior, cutoff, outlier_cutoff,
                            drop_outliers, metrics, threads or 0)


def scale(study, *, resample_by="observers", resamples=1000, seed=None, prior="pwcmp", cutoff=0.7,
          outlier_cutoff=1.5, drop_outliers=False, threads=None):
    """The JND scales of a study's test images, as ``tarvelon-lab scale --json`` gives them.

    Parameters
    ----------
    study : str or os.PathLike
        A study file (``tarvelon-lab study create``), read only.
    resample_by : str
        The intervals' resampling unit: "observers" or "answers".
    resamples : int
        The bootstrap's resamples, 1 to 100000.
    seed : int, optional
        The resamples' seed (the same seed, the same numbers); None for the
        command line's.
    prior : str
        "pwcmp" (keeps unanimous pairs finite) or "none".
    cutoff : float
        The score a batch is kept at, 0 to 1.
    outlier_cutoff : float
        Observers are flagged this many interquartile ranges below the first
        quartile of their leave-one-out log-likelihoods.
    drop_outliers : bool
        Leave the flagged observers' answers out of the scales.
    threads : int, optional
        Threads for the resamples; None for every core.

    Returns
    -------
    list of dict
        The ``scales`` of ``scale --json``: per test image and kind of
        answers (plain, boosted, joint) its picture, codec, setting,
        quality or factor, ``jnd``, ``jnd_low``, ``jnd_high`` (None where
        there is none), ``count`` and ``note``.

    Raises
    ------
    FileNotFoundError
        No such study file.
    tarvelon.Error
        A study file of another kind, or one with no kept answers.
    ValueError
        An option out of its range.

    Examples
    --------
    A study with answers (docs/study.md), as a DataFrame:

    >>> table = pandas.DataFrame(tarvelon.scale("st.db"))  # doctest: +SKIP
    >>> table[table.answers == "joint"][["setting", "jnd", "jnd_low", "jnd_high"]]  # doctest: +SKIP

    A path that is no study file:

    >>> tarvelon.scale("no-such.db")
    Traceback (most recent call last):
    FileNotFoundError: no-such.db: no such study file
    """
    return _scale(study, False, resample_by, resamples, seed, prior, cutoff, outlier_cutoff, drop_outliers,
                  threads)["scales"]


def metric_agreement(study, *, pairs=False, resample_by="observers", resamples=1000, seed=None, prior="pwcmp",
                     cutoff=0.7, outlier_cutoff=1.5, drop_outliers=False, threads=None):
    """How far each metric of the study's rows agrees with its joint JND scale, as ``scale --metrics --json``.

    Parameters
    ----------
    study : str or os.PathLike
        A study file (``tarvelon-lab study create``), read only.
    pairs : bool
        Instead, each pair of metrics' Meng-Rosenthal-Rubin test.
    resample_by, resamples, seed, prior, cutoff, outlier_cutoff, drop_outliers, threads
        As scale()'s; the correlations' intervals take the same resamples
        and seed.

    Returns
    -------
    list of dict
        The ``metrics`` of ``scale --metrics --json``: per metric the images,
        ``srocc``, ``krocc`` and ``plcc`` (after a logistic) each with
        ``_low`` and ``_high``, and ``note``; with ``pairs``, its ``tests``:
        ``first``, ``second``, ``z`` and ``p``.

    Raises
    ------
    FileNotFoundError, tarvelon.Error, ValueError
        As scale()'s.

    Examples
    --------
    >>> agree = pandas.DataFrame(tarvelon.metric_agreement("st.db"))  # doctest: +SKIP
    >>> agree[["metric", "images", "srocc", "plcc"]]  # doctest: +SKIP
    >>> tarvelon.metric_agreement("st.db", resamples=0)
    Traceback (most recent call last):
    ValueError: resamples: 0 is not from 1 to 100000
    """
    made = _scale(study, True, resample_by, resamples, seed, prior, cutoff, outlier_cutoff, drop_outliers, threads)
    return made["tests"] if pairs else made["metrics"]
