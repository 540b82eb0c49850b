"""tarvelon.metrics against the lab's compare of the same pair."""
import pytest

import tarvelon


@pytest.mark.parametrize("butteraugli", [False, True])
def test_metrics_are_compares(tmp_path, lab, sample, photo, butteraugli):
    distorted = tarvelon.codec("jpeg", 30).decode(tarvelon.codec("jpeg", 30).encode(photo))
    tarvelon.write_picture(tmp_path / "d.png", distorted)
    flags = ["--butteraugli"] if butteraugli else []
    want = lab("compare", sample, tmp_path / "d.png", "--json", *flags, parse=True)
    del want["width"], want["height"]
    got = tarvelon.metrics(photo, distorted, butteraugli=butteraugli)
    assert got == want
    assert (got["butteraugli"] is None) == (not butteraugli)


def test_msssim_only_when_asked(photo):
    distorted = photo[::-1].copy()
    asked, left_out = tarvelon.metrics(photo, distorted), tarvelon.metrics(photo, distorted, msssim=False)
    assert 0 < asked["msssim"] < 1 and left_out["msssim"] is None and left_out["msssim_db"] is None
    assert {k: v for k, v in asked.items() if "msssim" not in k} == {
        k: v for k, v in left_out.items() if "msssim" not in k}


def test_identical_pictures(photo):
    m = tarvelon.metrics(photo, photo.copy())
    # The lab's JSON has no infinity: identical says so, PSNR is None.
    assert m["identical"] and m["psnr"] is None and m["mse"] == 0 and m["max_error"] == 0
    assert m["ssimulacra2"] == 100 and m["ciede2000"] == 0
    assert m["psnr_y"] is None and m["psnr_yuv"] is None  # infinite, as psnr


def test_todays_metrics(photo):
    distorted = tarvelon.codec("jpeg", 30).decode(tarvelon.codec("jpeg", 30).encode(photo))
    m = tarvelon.metrics(photo, distorted)
    assert 30 < m["ssimulacra2"] < 90 and 0 < m["ciede2000"] < 10
    assert m["psnr_yuv"] == pytest.approx((6 * m["psnr_y"] + m["psnr_cb"] + m["psnr_cr"]) / 8, rel=1e-12)
    # Under 8 pixels a side: no score, rather than the 100 of identical.
    small = tarvelon.metrics(photo[:7, :7].copy(), distorted[:7, :7].copy())
    assert small["ssimulacra2"] is None and small["psnr_y"] is not None


def test_pictures_of_two_sizes(photo):
    with pytest.raises(ValueError, match="^the pictures differ in size: 451 x 300 and 450 x 300$"):
        tarvelon.metrics(photo, photo[:, 1:])
