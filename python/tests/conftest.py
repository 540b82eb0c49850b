"""Fixtures of the module's tests: the lab's program beside the module, and
small pictures to give both. CTest sets TARVELON_LAB and TARVELON_SOURCE."""
import json
import math
import os
import shutil
import subprocess

import numpy as np
import pytest

import tarvelon


def _env(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set: run these tests through ctest")
    return value


@pytest.fixture(scope="session")
def untimed():
    """A row without its timings (encode_ms, decode_mpx_s, ...), which differ
    from run to run: every other column must be equal."""
    return lambda row: {k: v for k, v in row.items() if not k.endswith(("_ms", "_mpx_s"))}


@pytest.fixture(scope="session")
def as_lab():
    """A row or metrics dict of Python in the terms of the lab's JSON, which
    has no infinity (null there) and no reasons for the values it lacks (the
    notes Python adds after the reader's)."""
    def lab_form(row):
        out = {k: None if v == math.inf else v for k, v in row.items()}
        if "note" in out:
            out["note"] = "; ".join(n for n in out["note"].split("; ")
                                    if n and not n.startswith(("ssim: ", "msssim: ", "butteraugli: ")))
        return out

    return lab_form


@pytest.fixture(scope="session")
def source():
    return _env("TARVELON_SOURCE")


@pytest.fixture(scope="session")
def sample(source):
    return os.path.join(source, "samples", "chelsea.bmp")


@pytest.fixture(scope="session")
def photo(sample):
    return tarvelon.read_picture(sample)


@pytest.fixture(scope="session")
def lab():
    """Runs tarvelon-lab; parse=True parses what it prints as JSON. A sweep
    with a failed row ends with status 1: `statuses` says which are fine."""
    program = _env("TARVELON_LAB")

    def run(*args, parse=False, statuses=(0,)):
        done = subprocess.run([program, *map(str, args)], capture_output=True, text=True)
        if done.returncode not in statuses:
            raise AssertionError(f"tarvelon-lab {' '.join(map(str, args))}: {done.stderr}")
        return json.loads(done.stdout) if parse else done.stdout

    return run


@pytest.fixture(scope="session")
def folder(tmp_path_factory, sample, photo):
    """A folder of two pictures, the sample as BMP and an odd-sized crop of it
    as PNG, and a file that is not a picture."""
    d = tmp_path_factory.mktemp("pictures")
    shutil.copy(sample, d / "chelsea.bmp")
    (d / "notes.txt").write_text("not a picture")
    tarvelon.write_picture(d / "crop.png", np.ascontiguousarray(photo[31:128, 17:78]))
    return d


@pytest.fixture(scope="session")
def large(photo):
    """A 2048 x 2048 tiling of the sample: long enough a call to see the GIL's absence."""
    reps = (2048 // photo.shape[0] + 1, 2048 // photo.shape[1] + 1, 1)
    return np.ascontiguousarray(np.tile(photo, reps)[:2048, :2048])
