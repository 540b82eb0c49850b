"""The lab's tables of rows in Python (bd, summary, matched) against the
command line's of the same rows, and the sweep's targets."""
import json
import os
import subprocess

import pytest

import tarvelon


def lab(*args, cwd):
    return subprocess.run([os.environ["TARVELON_LAB"], *args], cwd=cwd, capture_output=True, text=True)


@pytest.fixture(scope="module")
def swept(tmp_path_factory, sample):
    """One sweep through the command line: the sample with targets, its rows
    and its own tables."""
    d = tmp_path_factory.mktemp("tables")
    r = lab("sweep", sample, "--codec", "jpeg:20,40,60,80", "--codec", "webp:20,40,60,80", "--target",
            "bpp=0.5", "--target", "psnr=34", "--json", "s.json", "--summary", "m.json", "--matched", "t.json",
            cwd=d)
    assert r.returncode == 0, r.stderr
    rows = json.loads((d / "s.json").read_text())["rows"]
    return d, rows


def test_tables_equal_the_command_lines(swept, untimed):
    d, rows = swept
    assert tarvelon.matched(rows) == json.loads((d / "t.json").read_text())
    assert tarvelon.matched(rows, target="psnr=34")[0]["target"] == "psnr=34"
    means = [untimed(m) for m in tarvelon.summary(rows)]
    assert means == [untimed(m) for m in json.loads((d / "m.json").read_text())]
    (d / "rows.json").write_text(json.dumps(rows))
    for metric, resamples in (("psnr", 10000), ("ssim", 0)):
        r = lab("bd", "rows.json", "--metric", metric, "--resamples", str(resamples), "--json", "b.json", cwd=d)
        assert r.returncode == 0, r.stderr
        assert tarvelon.bd(rows, metric=metric, resamples=resamples) == json.loads((d / "b.json").read_text())


def test_bd_spread_over_pictures(photo):
    # Three pictures: the sample, mirrored, and upside down.
    pictures = {"a": photo, "b": photo[:, ::-1].copy(), "c": photo[::-1].copy()}
    rows = tarvelon.sweep(pictures, codecs=["jpeg:20,40,60,80", "webp:20,40,60,80"], jobs=2)
    mean = [r for r in tarvelon.bd(rows) if r["kind"] == "mean"][0]
    assert mean["wins"] == 3 and mean["pictures"] == 3
    assert mean["bd_rate_ci_low"] <= mean["bd_rate"] <= mean["bd_rate_ci_high"]
    assert tarvelon.bd(rows) == tarvelon.bd(rows)  # the seed is fixed


def test_sweep_targets_and_bad_input(photo):
    rows = tarvelon.sweep({"p": photo}, codecs=["jpeg"], targets=["bpp=0.5,1"], jobs=1)
    assert [r["target"] for r in rows] == ["bpp=0.5", "bpp=1"]
    assert all(abs(r["target_gap"]) < 0.05 for r in rows)
    with pytest.raises(ValueError, match="out of range"):
        tarvelon.sweep({"p": photo}, codecs=["jpeg"], targets="ssim=1.5")
    # One search asked for twice, as the command line refuses it.
    with pytest.raises(ValueError, match=r"bpp=1\.0 is given twice \(as bpp=1\)"):
        tarvelon.sweep({"p": photo}, codecs=["jpeg"], targets=["bpp=0.5,1", "bpp=1.0"])
    with pytest.raises(ValueError, match="resamples"):
        tarvelon.bd(rows, resamples=-1)
    with pytest.raises(ValueError, match="no row at the target 'bpp=2'"):
        tarvelon.matched(rows, target="bpp=2")
