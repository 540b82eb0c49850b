"""tarvelon.scheme against the lab's run of the same picture."""
import numpy as np
import pytest

import tarvelon


@pytest.mark.parametrize("factor", [0, 2, 5, 16])
def test_scheme_is_the_labs_run(tmp_path, lab, sample, photo, factor):
    rec = tmp_path / "rec.png"
    row = lab("run", sample, "--factor", factor, "--json", "--out", rec, parse=True)
    r = tarvelon.scheme(photo, factor)
    assert np.array_equal(r.reconstruction, tarvelon.read_picture(rec))
    assert (r.factor, r.weight, r.max, r.min, r.range) == (
        factor, row["weight"], row["max"], row["min"], row["range"])
    assert (r.rate_bpp, r.bytes, r.entropy, r.entropy_bpp) == (
        row["rate_bpp"], row["bytes"], row["entropy"], row["entropy_bpp"])
    # The coded form's file is the one the sweep keeps.
    lab("sweep", sample, "--factors", factor, "--keep", tmp_path)
    assert r.file == (tmp_path / f"chelsea.scheme-s{factor}.tvl").read_bytes()
    assert len(r.file) == r.bytes


def test_coder_settings(photo):
    fast = tarvelon.scheme(photo, 2, effort=1)
    assert fast.bytes != tarvelon.scheme(photo, 2).bytes
    assert np.array_equal(fast.reconstruction, tarvelon.scheme(photo, 2).reconstruction)
    with pytest.raises(ValueError, match="^scheme coder: .*effort"):
        tarvelon.scheme(photo, 2, effort=10)
    with pytest.raises(ValueError, match="^scheme coder: "):
        tarvelon.scheme(photo, 2, speed=1)


def test_coded_form_as_arrays(photo):
    h, w, _ = photo.shape
    r = tarvelon.scheme(photo, 2)
    # The coder keeps the bottom row (its first) as pixel bytes, the rest as levels.
    assert r.first_row.dtype == np.uint8 and np.array_equal(r.first_row, photo[-1])
    assert r.levels.dtype == np.uint16 and r.levels.shape == (h - 1, w, 3)
    assert r.levels.max() <= 256
    assert np.array_equal(r.histogram, np.bincount(r.levels.ravel(), minlength=257))
    # Dequantising a level gives back a value between the bounds.
    back = ((r.levels.astype(np.uint64) * r.range) % 2**32 >> 8) + r.min
    assert back.min() >= r.min and back.max() <= r.max


def test_one_row_picture_has_no_levels(photo):
    r = tarvelon.scheme(np.ascontiguousarray(photo[:1]), 2)
    assert r.levels.shape == (0, photo.shape[1], 3) and r.histogram.sum() == 0


@pytest.mark.parametrize("factor,error,message", [
    (1, tarvelon.Error, "^factor 1 has weight 0: its coded form cannot be decoded$"),
    (-1, ValueError, "^factor -1 is not from 0 to 65535$"),
    (65536, ValueError, "^factor 65536 is not from 0 to 65535$"),
    (2**70, ValueError, "^factor 1180591620717411303424 is not from 0 to 65535$"),
    (2.0, TypeError, "^factor: expected an int, got float$"),
])
def test_factors_refused(photo, factor, error, message):
    with pytest.raises(error, match=message):
        tarvelon.scheme(photo, factor)


def test_too_large_for_the_scheme(photo):
    # 12 * w * h must fit in 32 bits; a broadcast view costs no memory.
    huge = np.broadcast_to(photo[:1, :1], (19000, 19000, 3))
    with pytest.raises(tarvelon.Error, match="^the buffer for these dimensions does not fit in 32 bits$"):
        tarvelon.scheme(huge, 2)
