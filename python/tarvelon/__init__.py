"""The spreading scheme, the lab's metrics and its codecs for numpy pictures.

Pictures are uint8 arrays of shape (height, width, 3): R G B, top row first.
Every call does its work with the GIL released, so threads run in parallel.
Rows (evaluate, sweep) are dicts with the keys of ``tarvelon-lab sweep --json``.
See docs/python.md.
"""
import os
import warnings

from ._tarvelon import (Codec, Error, SchemeResult, __version__, codec, codec_names, evaluate,
                        metrics, read_picture, scheme, write_picture)
from . import _tarvelon

__all__ = ["Codec", "Error", "SchemeResult", "codec", "codec_names", "evaluate", "metrics",
           "read_picture", "scheme", "sweep", "write_picture"]

def _listed(path):
    """A path's pictures as tarvelon-lab sweep lists them (a folder's picture
    files, sorted); the other files of a folder are named in one warning, as
    the command line does."""
    pictures, skipped = _tarvelon._list_pictures(path)
    for line in skipped:
        warnings.warn(line, stacklevel=3)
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


def sweep(pictures, factors=None, codecs=None, *, butteraugli=False, scheme_coder="", jobs=None,
          repeat=1, generations=1, progress=None):
    """Every picture at every factor and codec setting, in parallel: a list of rows.

    pictures: a path (a file, or a folder whose picture files are taken),
    an array, a dict of name to array, or a list of these and (name, array)
    pairs. factors: ints or a text like "0,2-8,16". codecs: texts like
    "jpeg:10,30-40,90" or Codec objects. scheme_coder: how the scheme's rows
    code their files, as --scheme-coder takes it ("effort=3"). jobs: threads
    in all (None: every core). repeat: codings and decodings a row, its
    timings their medians, as --repeat. generations: each setting coded again from its
    own reconstruction, this many times in all, a row a generation (its "generation"), each
    measured against the picture, as --generations. progress: called as progress(done, total) after
    each row; what it raises is raised once the sweep is over. Rows come in the order of
    tarvelon-lab sweep; a row that failed carries its reason under "error".
    """
    if jobs is not None and not 1 <= jobs <= 4096:
        raise ValueError(f"jobs: {jobs} is not from 1 to 4096")
    return _tarvelon._sweep(_pictures(pictures), factors, codecs, butteraugli, scheme_coder,
                            jobs or 0, repeat, generations, progress)
