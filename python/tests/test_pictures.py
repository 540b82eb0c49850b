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


@pytest.mark.parametrize("name,magic", [("round.png", b"\x89PNG"), ("round.bmp", b"BM"),
                                        ("ROUND.PNG", b"\x89PNG"), ("round.ppm", b"P6\n451 300\n255\n"),
                                        ("round.Ppm", b"P6\n")])
def test_write_is_the_format_the_name_says_and_reads_back_exact(tmp_path, photo, name, magic):
    tarvelon.write_picture(tmp_path / name, photo)
    assert (tmp_path / name).read_bytes().startswith(magic)
    assert np.array_equal(tarvelon.read_picture(tmp_path / name), photo)


@pytest.mark.parametrize("name,says", [("x.jpg", "not .jpg$"), ("x.JPEG", "not .jpeg$"), ("x.webp", "not .webp$"),
                                       ("x", "not a name without an extension$"), ("x.png.txt", "not .txt$")])
def test_write_refuses_another_format(tmp_path, photo, name, says):
    with pytest.raises(ValueError, match="^.*" + name.replace(".", "\\.") + ": write_picture writes PNG, BMP or PPM, named "
                       ".png, .bmp or .ppm, " + says):
        tarvelon.write_picture(tmp_path / name, photo)
    assert not (tmp_path / name).exists()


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
