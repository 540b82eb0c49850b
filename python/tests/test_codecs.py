"""tarvelon.codec: the lab's adapters, the bytes its sweep keeps, refusals."""
import numpy as np
import pytest

import tarvelon

# (name, quality, settings, the setting's text, the kept file's name)
SETTINGS = [
    ("jpeg", 50, {}, "jpeg:50", "chelsea.jpeg-q50.jpg"),
    ("webp", 50, {}, "webp:50", "chelsea.webp-q50.webp"),
    ("jxl", 50, {}, "jxl:50", "chelsea.jxl-q50.jxl"),
    ("avif", 50, {}, "avif:50", "chelsea.avif-q50.avif"),
    ("jp2", 35, {}, "jp2:35", "chelsea.jp2-q35.jp2"),
    ("heic", 50, {}, "heic:50", "chelsea.heic-q50.heic"),
    ("png", None, {}, "png", "chelsea.png.png"),
    ("webpll", None, {}, "webpll", "chelsea.webpll.webp"),
    ("jpeg", 60, {"subsampling": 444, "progressive": True}, "jpeg:60:subsampling=444,progressive=1",
     "chelsea.jpeg-q60-subsampling=444-progressive=1.jpg"),
    ("jxl", 40, {"effort": 3}, "jxl:40:effort=3", "chelsea.jxl-q40-effort=3.jxl"),
    ("webpll", None, {"level": 9}, "webpll::level=9", "chelsea.webpll-level=9.webp"),
    ("avif", 50, {"yuv": 420, "codec": "rav1e"}, "avif:50:yuv=420,codec=rav1e",
     "chelsea.avif-q50-yuv=420-codec=rav1e.avif"),
    ("jp2", 20, {"mode": "ratio", "irreversible": True}, "jp2:20:mode=ratio,irreversible=1",
     "chelsea.jp2-q20-mode=ratio-irreversible=1.jp2"),
    ("heic", 60, {"chroma": 444, "preset": "fast"}, "heic:60:chroma=444,preset=fast",
     "chelsea.heic-q60-chroma=444-preset=fast.heic"),
]
NAMES = ("jpeg", "webp", "jxl", "avif", "jp2", "heic", "png", "webpll")


def test_every_codec_is_here():
    assert tarvelon.codec_names == NAMES


@pytest.mark.parametrize("name,quality,settings,text,kept", SETTINGS)
def test_encode_is_what_the_sweep_keeps(tmp_path, lab, sample, photo, name, quality, settings, text,
                                        kept):
    lab("sweep", sample, "--codec", text, "--keep", tmp_path)
    c = tarvelon.codec(name, quality, **settings)
    assert (c.name, c.quality, c.setting) == (name, quality, text)
    assert kept.endswith("." + c.extension)
    assert all(c.options[k] == (v if isinstance(v, str) else str(int(v))) for k, v in settings.items())
    data = c.encode(photo)
    assert isinstance(data, bytes) and data == (tmp_path / kept).read_bytes()
    decoded = c.decode(data)
    assert decoded.dtype == np.uint8 and decoded.shape == photo.shape
    # The decoded pixels are the ones the lab measured.
    row = tarvelon.evaluate(photo, c)
    assert tarvelon.metrics(photo, decoded)["mse"] == row["mse"]
    assert row["bytes"] == len(data) and row["options"] == text.split(":")[-1] * bool(settings)
    # Any object with the bytes in one piece decodes.
    for wrapped in (bytearray(data), memoryview(data), np.frombuffer(data, np.uint8)):
        assert np.array_equal(c.decode(wrapped), decoded)


@pytest.mark.parametrize("name", NAMES)
def test_bytes_that_are_not_the_codecs(photo, name):
    c = tarvelon.codec(name, None if name in ("png", "webpll") else 50)
    good = c.encode(photo)
    other = tarvelon.codec("jxl" if name == "jpeg" else "jpeg", 50).encode(photo)
    for bad in (b"", b"\0" * 100, bytes(range(256)) * 8, good[: len(good) // 2], other):
        with pytest.raises(tarvelon.Error, match=f"^{name}: ") as e:
            c.decode(bad)
        assert "\n" not in str(e.value)


@pytest.mark.parametrize("args,kwargs,message", [
    (("gif", 50), {}, "^'gif' is not a codec \\(jpeg, webp, jxl, avif, jp2, heic, png, webpll\\)"),
    (("avif", 50), {"codec": "svt"}, "^'avif:50:codec=svt': avif codec=svt codes 4:2:0 only"),
    (("", 50), {}, "is not a codec"),
    (("jpeg", 101), {}, "^'jpeg:101' is not jpeg:QUALITIES .*'101' is not a number from 0 to 100"),
    (("jpeg", -1), {}, "'jpeg:-1' is not"),
    (("jpeg", None), {}, "^'jpeg' is not jpeg:QUALITIES"),
    (("png", 50), {}, "^'png:50': png is lossless and takes no qualities"),
    (("jpeg:5", 50), {}, "not"),
    (("jpeg", 2**80), {}, "^'jpeg:1208925819614629174706176' is not jpeg:QUALITIES"),
    (("jpeg", 50), {"colour": "blue"}, "colour"),
    (("jxl", 50), {"effort": 10}, "effort"),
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
