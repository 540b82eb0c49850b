"""tarvelon.codec: the lab's adapters, the bytes its sweep keeps, refusals."""
import numpy as np
import pytest

import tarvelon

SETTINGS = [("jpeg", 50, "jpg"), ("webp", 50, "webp"), ("jxl", 50, "jxl"), ("avif", 50, "avif")]


def test_every_codec_is_here():
    assert tarvelon.codec_names == tuple(name for name, _, _ in SETTINGS)


@pytest.mark.parametrize("name,quality,extension", SETTINGS)
def test_encode_is_what_the_sweep_keeps(tmp_path, lab, sample, photo, name, quality, extension):
    lab("sweep", sample, "--codec", f"{name}:{quality}", "--keep", tmp_path)
    kept = (tmp_path / f"chelsea.{name}-q{quality}.{extension}").read_bytes()
    c = tarvelon.codec(name, quality)
    assert (c.name, c.quality, c.extension, c.setting) == (name, quality, extension, f"{name}:{quality}")
    data = c.encode(photo)
    assert isinstance(data, bytes) and data == kept
    decoded = c.decode(data)
    assert decoded.dtype == np.uint8 and decoded.shape == photo.shape
    # The decoded pixels are the ones the lab measured.
    row = tarvelon.evaluate(photo, c)
    assert tarvelon.metrics(photo, decoded)["psnr"] == row["psnr"]
    assert row["bytes"] == len(data)
    # Any object with the bytes in one piece decodes.
    for wrapped in (bytearray(data), memoryview(data), np.frombuffer(data, np.uint8)):
        assert np.array_equal(c.decode(wrapped), decoded)


@pytest.mark.parametrize("name", [n for n, _, _ in SETTINGS])
def test_bytes_that_are_not_the_codecs(photo, name):
    c = tarvelon.codec(name, 50)
    good = c.encode(photo)
    other = tarvelon.codec("webp" if name == "jpeg" else "jpeg", 50).encode(photo)
    for bad in (b"", b"\0" * 100, bytes(range(256)) * 8, good[: len(good) // 2], other):
        with pytest.raises(tarvelon.Error, match=f"^{name}: ") as e:
            c.decode(bad)
        assert "\n" not in str(e.value)


@pytest.mark.parametrize("args,kwargs,message", [
    (("png", 50), {}, "^'png' is not a codec \\(jpeg, webp, jxl, avif\\)$"),
    (("", 50), {}, "is not a codec"),
    (("jpeg", 101), {}, "^'jpeg:101' is not NAME:QUALITIES"),
    (("jpeg", -1), {}, "'jpeg:-1' is not"),
    (("jpeg:5", 50), {}, "not"),
    (("jpeg", 2**80), {}, "^'jpeg:1208925819614629174706176' is not NAME:QUALITIES"),
    (("jpeg", 50), {"colour": "blue"}, "colour"),
])
def test_settings_refused(args, kwargs, message):
    with pytest.raises(ValueError, match=message):
        tarvelon.codec(*args, **kwargs)


def test_strided_bytes_are_refused(photo):
    data = np.frombuffer(tarvelon.codec("jpeg", 50).encode(photo), np.uint8)
    # numpy says so (a ValueError), other exporters with a BufferError.
    with pytest.raises((BufferError, ValueError), match="contiguous"):
        tarvelon.codec("jpeg", 50).decode(data[::2])


def test_qualities_are_ints():
    with pytest.raises(TypeError, match="^quality: expected an int, got float$"):
        tarvelon.codec("jpeg", 50.0)
