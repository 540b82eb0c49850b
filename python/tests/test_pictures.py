"""Pictures between files, numpy and the lab: layout, strides, refusals."""
import numpy as np
import pytest

import tarvelon


def test_read_gives_rgb_top_row_first(sample, photo):
    # The BMP's first stored row is the picture's bottom row, stored B G R.
    raw = open(sample, "rb").read()
    offset = int.from_bytes(raw[10:14], "little")
    h, w, _ = photo.shape
    bottom_left_bgr = list(raw[offset:offset + 3])
    assert photo.dtype == np.uint8 and photo.shape == (300, 451, 3)
    assert list(photo[h - 1, 0]) == bottom_left_bgr[::-1]


@pytest.mark.parametrize("name", ["round.png", "round.bmp", "ROUND.PNG"])
def test_write_then_read_is_exact(tmp_path, photo, name):
    tarvelon.write_picture(tmp_path / name, photo)
    assert np.array_equal(tarvelon.read_picture(tmp_path / name), photo)


def test_views_of_any_strides_are_taken(tmp_path, photo, untimed):
    views = {
        "slice": photo[10:200:3, 5:300:2],
        "flipped": photo[::-1, ::-1],
        "channels reversed": photo[..., ::-1],
        "fortran order": np.asfortranarray(photo),
        "transposed twice": photo.transpose(1, 0, 2).transpose(1, 0, 2)[:, ::2],
    }
    for what, view in views.items():
        copy = np.ascontiguousarray(view)
        assert tarvelon.metrics(copy, view)["identical"], what
        assert untimed(tarvelon.evaluate(view, 2)) == untimed(tarvelon.evaluate(copy, 2)), what
        assert np.array_equal(tarvelon.scheme(view, 3).reconstruction,
                              tarvelon.scheme(copy, 3).reconstruction), what
        assert tarvelon.codec("jpeg", 60).encode(view) == tarvelon.codec("jpeg", 60).encode(copy), what
        tarvelon.write_picture(tmp_path / "v.png", view)
        assert np.array_equal(tarvelon.read_picture(tmp_path / "v.png"), copy), what


BAD = [
    (np.zeros((4, 4, 3), np.float64), TypeError, "uint8 array of shape .*got dtype float64"),
    (np.zeros((4, 4, 3), np.uint16), TypeError, "got dtype uint16"),
    (np.zeros((4, 4, 3), np.int8), TypeError, "got dtype int8"),
    (np.zeros((4, 4, 3), bool), TypeError, "got dtype bool"),
    ([[[0, 0, 0]]], TypeError, "got list"),
    (b"\0\0\0", TypeError, "got bytes"),
    (np.zeros((4, 4), np.uint8), ValueError, r"got shape \(4, 4\)"),
    (np.zeros((4, 4, 4), np.uint8), ValueError, r"got shape \(4, 4, 4\)"),
    (np.zeros((2, 4, 4, 3), np.uint8), ValueError, r"got shape \(2, 4, 4, 3\)"),
    (np.zeros(12, np.uint8), ValueError, r"got shape \(12,\)"),
    (np.zeros((0, 4, 3), np.uint8), ValueError, r"at least one pixel, got shape \(0, 4, 3\)"),
    (np.zeros((4, 0, 3), np.uint8), ValueError, "at least one pixel"),
]


@pytest.mark.parametrize("bad,error,message", BAD)
def test_anything_but_a_picture_is_refused_by_every_call(tmp_path, photo, bad, error, message):
    calls = {
        "write_picture": lambda p: tarvelon.write_picture(tmp_path / "x.png", p),
        "scheme": lambda p: tarvelon.scheme(p, 2),
        "metrics reference": lambda p: tarvelon.metrics(p, photo),
        "metrics distorted": lambda p: tarvelon.metrics(photo, p),
        "encode": lambda p: tarvelon.codec("webp", 50).encode(p),
        "evaluate": lambda p: tarvelon.evaluate(p, 0),
        "sweep": lambda p: tarvelon.sweep({"p": p}, factors=[0]),
    }
    for what, call in calls.items():
        with pytest.raises(error, match=message):
            call(bad)
    assert not (tmp_path / "x.png").exists()


def test_what_the_reader_changed_is_a_warning(tmp_path):
    # A grey PNG, written by hand: one 2 x 1 row, 8-bit grey, no filter.
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 8, 0, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"\0\x10\xf0")) + chunk(b"IEND", b""))
    (tmp_path / "grey.png").write_bytes(png)
    with pytest.warns(UserWarning, match="grey.png: .*grey"):
        picture = tarvelon.read_picture(tmp_path / "grey.png")
    assert picture.tolist() == [[[16, 16, 16], [240, 240, 240]]]


def test_file_failures_are_os_errors_with_the_labs_line(tmp_path):
    (tmp_path / "text.png").write_text("not a picture")
    cases = {
        tmp_path / "missing.bmp": "missing.bmp: cannot open",
        tmp_path / "text.png": "text.png: ",
    }
    for path, message in cases.items():
        with pytest.raises(OSError, match=message) as e:
            tarvelon.read_picture(path)
        assert "\n" not in str(e.value)
    with pytest.raises(OSError, match="cannot be created|cannot create"):
        tarvelon.write_picture(tmp_path / "no" / "such" / "folder.png", np.zeros((2, 2, 3), np.uint8))
