"""evaluate and sweep: the rows of tarvelon-lab sweep --json, key for key."""
import json
import logging
import os
import shutil
import subprocess

import numpy as np
import pytest

import tarvelon

CODECS = ["jpeg:20,75", "webp:50", "jxl:40", "avif:60", "jxl:40:effort=3", "png::level=1"]


@pytest.fixture(scope="module")
def cli_rows(lab, folder, tmp_path_factory):
    out = tmp_path_factory.mktemp("cli") / "rows.json"
    args = [a for c in CODECS for a in ("--codec", c)]
    lab("sweep", folder, "--factors", "0,1,2,7", *args, "--json", out, statuses=(1,))
    return json.loads(out.read_text())["rows"]


def test_sweep_is_the_clis(cli_rows, folder, untimed, as_lab):
    with pytest.warns(UserWarning, match="skipped, not of a picture type the lab reads: notes.txt$"):
        rows = tarvelon.sweep(str(folder), factors="0,1,2,7", codecs=CODECS)
    assert [untimed(as_lab(r)) for r in rows] == [untimed(r) for r in cli_rows]
    # A factor of weight 0 is a failed row, as in the lab; the others ran.
    failed = [r for r in rows if r["error"]]
    assert {r["factor"] for r in failed} == {1} and len(failed) == 2


def test_sweep_takes_the_same_in_other_forms(cli_rows, folder, untimed, as_lab):
    files = sorted(str(p) for p in folder.iterdir() if p.suffix != ".txt")
    rows = tarvelon.sweep(files, factors=[0, 1, 2, 7], codecs=[
        tarvelon.codec("jpeg", 20), tarvelon.codec("jpeg", 75), "webp:50", "jxl:40", "avif:60",
        tarvelon.codec("jxl", 40, effort=3), tarvelon.codec("png", level=1)], jobs=3)
    assert [untimed(as_lab(r)) for r in rows] == [untimed(r) for r in cli_rows]


def test_evaluate_is_the_sweeps_row(cli_rows, folder, untimed, as_lab):
    by_setting = {(r["picture"], r["codec"], r["quality"], r["factor"]): r for r in cli_rows}
    picture = str(folder / "crop.png")
    for setting, key in [(7, ("scheme", None, 7)), ("jpeg:75", ("jpeg", 75, None)),
                         (tarvelon.codec("avif", 60), ("avif", 60, None))]:
        assert untimed(as_lab(tarvelon.evaluate(picture, setting))) == untimed(by_setting[(picture, *key)])
    # An array is the same picture under the name given.
    array = tarvelon.read_picture(picture)
    row = tarvelon.evaluate(array, "webp:50", name=picture)
    assert untimed(as_lab(row)) == untimed(by_setting[(picture, "webp", 50, None)])


def test_rows_of_arrays_carry_their_names(photo):
    rows = tarvelon.sweep({"a": photo, "b": photo[::2, ::2]}, factors=[2], codecs=["jpeg:50"])
    assert [(r["picture"], r["width"], r["codec"]) for r in rows] == [
        ("a", 451, "scheme"), ("a", 451, "jpeg"), ("b", 226, "scheme"), ("b", 226, "jpeg")]
    assert [r["picture"] for r in tarvelon.sweep([photo, photo], factors=[2])] == ["array 0", "array 1"]
    assert tarvelon.evaluate(photo, 2)["picture"] == "array"


def test_scheme_coder_settings_reach_the_rows(photo):
    fast = tarvelon.scheme(photo, 2, effort=1).bytes
    assert tarvelon.evaluate(photo, 2, scheme_coder="effort=1")["bytes"] == fast
    assert tarvelon.sweep([photo], factors=[2], scheme_coder="effort=1")[0]["bytes"] == fast
    with pytest.raises(ValueError, match="^scheme coder: "):
        tarvelon.sweep([photo], factors=[2], scheme_coder="effort=0")


def test_evaluate_refusals(photo, tmp_path):
    with pytest.raises(tarvelon.Error, match="^array at factor 1: factor 1 has weight 0"):
        tarvelon.evaluate(photo, 1)
    with pytest.raises(ValueError, match="^'jpeg:10,20' names 2 qualities: give one$"):
        tarvelon.evaluate(photo, "jpeg:10,20")
    with pytest.raises(ValueError, match="is not a codec"):
        tarvelon.evaluate(photo, "gif:10")
    with pytest.raises(FileNotFoundError, match="nothing.png: cannot open"):
        tarvelon.evaluate(str(tmp_path / "nothing.png"), 2)


def test_sweep_refusals(photo, tmp_path, folder):
    (tmp_path / "bad.png").write_bytes(b"\x89PNG\r\n\x1a\n broken")
    cases = [
        (dict(pictures=[photo]), ValueError, "give the scheme's factors, a codec, or both"),
        (dict(pictures=[photo], factors="2-"), ValueError, "factors: '2-' is not a list"),
        (dict(pictures=[photo], factors=[70000]), ValueError, "factor 70000 is not from 0 to 65535"),
        (dict(pictures=[photo], codecs=["jpeg"]), ValueError, "'jpeg' is not jpeg:QUALITIES"),
        (dict(pictures=[photo], factors=[2], jobs=0), ValueError, "jobs: 0 is not from 1 to 4096"),
        (dict(pictures=[photo], factors=[2], repeat=0), ValueError, "repeat: 0 is not from 1 to 1000"),
        (dict(pictures=[photo], factors=[2], generations=0), ValueError, "generations: 0 is not from 1 to 100"),
        (dict(pictures=[photo], factors=[2], metrics="psnr,ssim2"), ValueError, "metrics: unknown metric 'ssim2'"),
        (dict(pictures=[photo], codecs=["jpeg"], targets="ssim=0.9", metrics=["psnr"]), ValueError,
         "targets: ssim=0.9: ssim is not among metrics"),
        (dict(pictures=[], factors=[2]), ValueError, "^no pictures to sweep$"),
        (dict(pictures=[str(tmp_path / "none.bmp")], factors=[2]), FileNotFoundError, "none.bmp: no such file"),
        # An unreadable picture stops the sweep before it runs: no partial result.
        (dict(pictures=[str(folder / "chelsea.bmp"), str(tmp_path / "bad.png")], factors=[2]),
         tarvelon.FormatError, "bad.png: "),
    ]
    for kwargs, error, message in cases:
        with pytest.raises(error, match=message):
            tarvelon.sweep(**kwargs)


def test_metrics_leave_the_others_none_and_are_the_clis(lab, sample, tmp_path, untimed, as_lab):
    out = tmp_path / "rows.json"
    lab("sweep", sample, "--codec", "jpeg:50", "--metrics", "psnr,ciede2000", "--json", out)
    cli = json.loads(out.read_text())["rows"]
    for metrics in ("psnr,ciede2000", ["ciede2000", "psnr"]):
        rows = tarvelon.sweep(sample, codecs="jpeg:50", metrics=metrics)
        assert [untimed(as_lab(r)) for r in rows] == [untimed(r) for r in cli]
    row = rows[0]
    assert row["ciede2000"] > 0 and row["psnr"] > 0 and row["note"] == ""
    assert all(row[k] is None for k in ("ssim", "msssim", "ssimulacra2", "psnr_y", "psnr_yuv", "butteraugli"))
    # One row alone is the sweep's, of the scheme's rows too.
    assert untimed(tarvelon.evaluate(sample, "jpeg:50", metrics=["psnr", "ciede2000"])) == untimed(row)
    factor = tarvelon.sweep(sample, factors=[2], metrics="psnr,butteraugli")[0]
    assert factor["butteraugli"] is not None and factor["ssim"] is None
    assert untimed(tarvelon.evaluate(sample, 2, metrics="psnr,butteraugli")) == untimed(factor)


def test_generations_code_the_reconstruction_again(photo, untimed):
    rows = tarvelon.sweep({"array": photo}, factors=[2], codecs=["jpeg:50"], generations=2)
    assert [(r["codec"], r["generation"]) for r in rows] == [("scheme", 1), ("scheme", 2), ("jpeg", 1), ("jpeg", 2)]
    # The first is today's row; the second is what the codec makes of the first's
    # picture, measured against the original.
    jpeg = tarvelon.codec("jpeg", 50)
    first = jpeg.decode(jpeg.encode(photo))
    second = jpeg.decode(jpeg.encode(first))
    assert untimed(rows[2]) == untimed(tarvelon.sweep({"array": photo}, codecs=["jpeg:50"])[0])
    assert rows[3]["mse"] == tarvelon.metrics(photo, second)["mse"]
    assert rows[3]["bytes"] == len(jpeg.encode(first))


def test_repeat_times_several_runs(photo, untimed):
    once = tarvelon.evaluate(photo, "jpeg:50")
    thrice = tarvelon.evaluate(photo, "jpeg:50", repeat=3)
    assert untimed(once) == untimed(thrice) and thrice["encode_ms"] > 0
    assert untimed(tarvelon.sweep({"array": photo}, codecs=["jpeg:50"], repeat=2)[0]) == untimed(once)


def test_a_folders_picture_that_is_not_a_file(tmp_path, lab):
    os.mkfifo(tmp_path / "pipe.png")
    (tmp_path / "sub.png").mkdir()
    with pytest.raises(OSError, match="pipe.png: not a regular file .*: refused$"):
        tarvelon.sweep(str(tmp_path), factors=[2])
    # Named itself, it is refused by its name too, never opened (a FIFO would wait).
    with pytest.raises(OSError, match="pipe.png: not a regular file .*: refused$"):
        tarvelon.sweep(str(tmp_path / "pipe.png"), factors=[2])
    with pytest.raises(AssertionError, match="pipe.png: not a regular file"):
        lab("sweep", tmp_path, "--factors", "2")


def test_names_of_raw_bytes_are_pythons_names_for_them(tmp_path, sample, untimed, as_lab):
    # A folder and a file whose names are not UTF-8: Python names them with
    # surrogates (os.fsdecode); the lab's JSON writes each stray byte as \xHH.
    folder = os.fsdecode(os.fsencode(tmp_path) + b"/p\xe9\xff")
    os.mkdir(folder)
    picture = os.path.join(folder, os.fsdecode(b"x\xff.bmp"))
    shutil.copy(sample, picture)
    out = tmp_path / "rows.json"
    # Its table names the picture in raw bytes too: not text to decode.
    subprocess.run([os.environ["TARVELON_LAB"], "sweep", folder, "--factors", "0", "--codec", "jpeg:50",
                    "--json", out], check=True, capture_output=True)
    cli = json.loads(out.read_text(encoding="utf-8"))["rows"]
    assert cli[0]["picture"].endswith("/p\\xE9\\xFF/x\\xFF.bmp")
    rows = tarvelon.sweep(folder, factors=[0], codecs=["jpeg:50"])
    assert [r["picture"] for r in rows] == [picture, picture]
    assert [untimed(as_lab(r)) for r in rows] == [dict(untimed(r), picture=picture) for r in cli]
    assert untimed(tarvelon.evaluate(picture, "jpeg:50")) == untimed(rows[1])



def test_a_second_sweep_takes_its_rows_from_the_cache(tmp_path, sample, photo, untimed, caplog, capsys,
                                                       monkeypatch):
    cache = tmp_path / "c"
    settings = dict(factors=[2], codecs=["jpeg:50"], generations=2)
    first = tarvelon.sweep(sample, cache=cache, **settings)
    assert [r["cached"] for r in first] == [False] * 4
    with caplog.at_level(logging.INFO, logger="tarvelon"):
        second = tarvelon.sweep(sample, cache=cache, progress=True, **settings)
    assert [r["cached"] for r in second] == [True] * 4
    assert [dict(untimed(r), cached=None) for r in second] == [dict(untimed(r), cached=None) for r in first]
    assert second[0]["encode_ms"] == first[0]["encode_ms"]  # as it was measured
    assert caplog.messages == [f"cache {cache}: reused 4 of 4 rows"]
    assert "reused 4 of 4 rows" in capsys.readouterr().err

    # The command line takes the same entries, the environment naming the folder.
    monkeypatch.setenv("TARVELON_LAB_CACHE", str(cache))
    cli = subprocess.run([os.environ["TARVELON_LAB"], "sweep", sample, "--factors", "2", "--codec", "jpeg:50",
                          "--generations", "2"], capture_output=True, text=True, check=True)
    assert "reused 4 of 4 rows" in cli.stderr

    # An array is known by its pixels, whatever its name or strides.
    assert [r["cached"] for r in tarvelon.sweep({"a": photo}, codecs="jpeg:50")] == [False]
    flipped = np.ascontiguousarray(photo[:, ::-1])[:, ::-1]
    again = tarvelon.sweep({"b": flipped}, codecs="jpeg:50")
    assert [(r["picture"], r["cached"]) for r in again] == [("b", True)]
    assert [r["cached"] for r in tarvelon.sweep({"a": photo[1:]}, codecs="jpeg:50")] == [False]

    # A damaged entry is computed again, named at WARNING, and kept whole again.
    for entry in cache.iterdir():
        entry.write_bytes(entry.read_bytes()[:40])
    caplog.clear()
    with caplog.at_level(logging.INFO, logger="tarvelon"):
        damaged = tarvelon.sweep(sample, **settings)
    assert [r["cached"] for r in damaged] == [False] * 4
    # One a setting: its first generation's missing, the chain runs whole.
    ignored = [r for r in caplog.records if r.levelno == logging.WARNING]
    assert len(ignored) == 2 and all(f"cache entry {cache}/" in r.message and " ignored" in r.message
                                     for r in ignored)
    assert [untimed(r) for r in damaged] == [untimed(r) for r in first]
    assert [r["cached"] for r in tarvelon.sweep(sample, **settings)] == [True] * 4

    (tmp_path / "file").write_text("")
    with pytest.raises(OSError, match="cache: .*file/c: cannot create the folder"):
        tarvelon.sweep(sample, factors=[2], cache=tmp_path / "file" / "c")
