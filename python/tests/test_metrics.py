"""tarvelon.metrics against the lab's compare of the same pair; values as
the field's libraries give them."""
import math

import pytest

import tarvelon


@pytest.mark.parametrize("asked, flags", [
    ({}, []),
    (dict(butteraugli=True), ["--butteraugli"]),
    (dict(metrics="psnr,ciede2000"), ["--metrics", "psnr,ciede2000"]),
    # A list of names, and butteraugli=True beside it, as --butteraugli beside --metrics.
    (dict(metrics=["ssimulacra2", "psnr"], butteraugli=True), ["--metrics", "psnr,ssimulacra2", "--butteraugli"]),
    (dict(metrics="psnr,butteraugli"), ["--metrics", "psnr,butteraugli"]),
], ids=["default", "butteraugli", "list", "names and butteraugli", "butteraugli named"])
def test_metrics_are_compares(tmp_path, lab, sample, photo, asked, flags):
    distorted = tarvelon.codec("jpeg", 30).decode(tarvelon.codec("jpeg", 30).encode(photo))
    tarvelon.write_picture(tmp_path / "d.png", distorted)
    want = lab("compare", sample, tmp_path / "d.png", "--json", *flags, parse=True)
    del want["width"], want["height"]
    got = tarvelon.metrics(photo, distorted, **asked)
    # Every key; those left out None where the command line has null, and no
    # note about them.
    assert got == {**want, "note": ""}


def test_msssim_only_when_asked(photo):
    distorted = photo[::-1].copy()
    asked, left_out = tarvelon.metrics(photo, distorted), tarvelon.metrics(photo, distorted, msssim=False)
    assert 0 < asked["msssim"] < 1 and left_out["msssim"] is None and left_out["msssim_db"] is None
    assert {k: v for k, v in asked.items() if "msssim" not in k} == {
        k: v for k, v in left_out.items() if "msssim" not in k}


MEASURED = ("psnr", "psnr_red", "psnr_green", "psnr_blue", "mse", "ssim", "msssim", "msssim_db")


def test_identical_pictures_and_lossless_rows(photo):
    # PSNR is infinite, as scikit-image gives it (the lab's JSON can say only
    # null); every measurement is a float, 0 and 1 included.
    m = tarvelon.metrics(photo, photo.copy())
    assert m["identical"] and m["note"] == "" and m["max_error"] == 0
    assert {k: m[k] for k in MEASURED} == {"psnr": math.inf, "psnr_red": math.inf, "psnr_green": math.inf,
                                            "psnr_blue": math.inf, "mse": 0, "ssim": 1, "msssim": 1,
                                            "msssim_db": math.inf}
    assert all(type(m[k]) is float for k in MEASURED)
    png, scheme = tarvelon.sweep([photo], factors=[0], codecs="png", jobs=2)[::-1]
    assert png["psnr"] == math.inf and type(png["mse"]) is float and png["mse"] == 0
    assert scheme["psnr_transform"] == math.inf and type(scheme["psnr"]) is float


def test_none_comes_with_its_reason(photo, tmp_path):
    tiny = photo[:8, :8]
    m = tarvelon.metrics(tiny, tiny[::-1].copy(), butteraugli=True)
    assert m["ssim"] is None and m["msssim"] is None and m["butteraugli"] is not None
    assert m["note"] == ("ssim: none, the picture is smaller than its 11 x 11 window; "
                         "msssim: none, the smaller side, 8, is not above 160")
    m = tarvelon.metrics(tiny[:7], tiny[1:], butteraugli=True)
    assert m["butteraugli"] is None and "butteraugli: none, the picture is smaller than 8 x 8" in m["note"]
    # A metric left out has no reason to give.
    m = tarvelon.metrics(tiny, tiny[::-1].copy(), metrics="psnr")
    assert m["ssim"] is None and m["msssim"] is None and m["note"] == ""
    # Rows too: after what the reader changed, if anything; a row from the
    # cache as it was measured.
    row, failed = tarvelon.sweep({"tiny": tiny}, factors=[0, 1], cache=tmp_path)
    assert row["ssim"] is None and row["note"].startswith("ssim: none, the picture is smaller")
    assert type(row["mse"]) is float
    again = tarvelon.sweep({"tiny": tiny}, factors=[0], cache=tmp_path)[0]
    assert again["cached"] and again["note"] == row["note"]
    assert tarvelon.sweep({"tiny": tiny}, factors=[0], metrics="psnr")[0]["note"] == ""
    # A failed row's measurements are None; its error says why.
    assert failed["psnr"] is None and failed["error"].startswith("factor 1 has weight 0")


def test_todays_metrics(photo):
    same = tarvelon.metrics(photo, photo.copy())
    assert same["ssimulacra2"] == 100 and same["ciede2000"] == 0
    assert all(same[k] == math.inf for k in ("psnr_y", "psnr_cb", "psnr_cr", "psnr_yuv"))
    distorted = tarvelon.codec("jpeg", 30).decode(tarvelon.codec("jpeg", 30).encode(photo))
    m = tarvelon.metrics(photo, distorted)
    assert 30 < m["ssimulacra2"] < 90 and 0 < m["ciede2000"] < 10
    assert m["psnr_yuv"] == pytest.approx((6 * m["psnr_y"] + m["psnr_cb"] + m["psnr_cr"]) / 8, rel=1e-12)
    # Under 8 pixels a side: no score, rather than the 100 of identical, and why.
    small = tarvelon.metrics(photo[:7, :9].copy(), distorted[:7, :9].copy())
    assert small["ssimulacra2"] is None and small["psnr_y"] < math.inf
    assert "ssimulacra2: none, SSIMULACRA 2 needs 8 x 8 pixels or more; the picture is 9 x 7" in small["note"]


def test_pictures_of_two_sizes(photo):
    with pytest.raises(ValueError, match="^the pictures differ in size: 451 x 300 and 450 x 300$"):
        tarvelon.metrics(photo, photo[:, 1:])


# Every call that takes metrics=, with it.
ASKING = {
    "metrics": lambda photo, out, **kw: tarvelon.metrics(photo, photo, **kw),
    "evaluate": lambda photo, out, **kw: tarvelon.evaluate(photo, "jpeg:50", **kw),
    "sweep": lambda photo, out, **kw: tarvelon.sweep({"p": photo}, codecs="jpeg:50", **kw),
    "report": lambda photo, out, **kw: tarvelon.report(out / "p.png", out / "report", codecs="jpeg:50", **kw),
}


@pytest.mark.parametrize("call", ASKING)
@pytest.mark.parametrize("asked, error, message", [
    (dict(metrics="psnr,ssim2"), ValueError, "^metrics: unknown metric 'ssim2' \\(the metrics: psnr, ssim, "),
    (dict(metrics=[]), ValueError, "^metrics: an empty name in ''"),
    (dict(metrics="psnr,,ssim"), ValueError, "^metrics: an empty name in 'psnr,,ssim'"),
    (dict(metrics=["psnr", 3]), TypeError, "^metrics: expected a str or a list of str, got int$"),
    (dict(metrics=b"psnr"), TypeError, "^metrics: expected a str or a list of str, got bytes$"),
], ids=["unknown", "none", "empty name", "not a str", "bytes"])
def test_metrics_refused_alike_in_every_call(tmp_path, photo, call, asked, error, message):
    tarvelon.write_picture(tmp_path / "p.png", photo)
    with pytest.raises(error, match=message):
        ASKING[call](photo, tmp_path, **asked)
    assert not (tmp_path / "report").exists()


def test_msssim_false_beside_metrics(photo):
    # msssim=False takes MS-SSIM out of the default set, or of a list without
    # it; a list that names it is a contradiction, refused.
    for call in (lambda **kw: tarvelon.metrics(photo, photo[::-1].copy(), **kw),
                 lambda **kw: tarvelon.evaluate(photo, "jpeg:50", **kw)):
        assert call(metrics="psnr,ssim", msssim=False)["msssim"] is None
        assert call(metrics="psnr,ssim", msssim=False)["ssim"] is not None
        with pytest.raises(ValueError, match="^metrics: 'psnr,msssim' names msssim, which msssim=False leaves out$"):
            call(metrics="psnr,msssim", msssim=False)
