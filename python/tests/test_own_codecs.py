"""Codecs of one's own: written in Python, or defined by their command lines
(tarvelon.codec_file), their rows like the built-in codec's they wrap, and
what the lab makes of one that misbehaves."""
import csv
import os
import signal
import threading
import time
import warnings

import numpy as np
import pytest

import tarvelon


class Jpeg:
    """The module's own jpeg, as a codec written in Python."""
    name = "pyjpeg"
    extension = "jpg"
    version = "1"

    def encode(self, rgb, quality):
        assert rgb.dtype == np.uint8 and rgb.ndim == 3 and not rgb.flags.writeable
        return tarvelon.codec("jpeg", quality).encode(rgb)

    def decode(self, data):
        return tarvelon.codec("jpeg", 50).decode(data)


def same_but_codec(rows, untimed):
    """Each row by quality and generation, without its codec's name or timings."""
    return {(r["quality"], r["generation"], r["target"]): {k: v for k, v in untimed(r).items() if k != "codec"}
            for r in rows}


@pytest.mark.parametrize("mine, name", [
    ((Jpeg(), "5,20,50,75,95"), "pyjpeg"),
    ("cjpeg:5,20,50,75,95", "cjpeg"),
], ids=["python", "command line"])
def test_a_wrapped_jpeg_gives_the_built_in_rows(sample, untimed, mine, name):
    tarvelon.codec_file(os.path.join(os.path.dirname(sample), "..", "docs", "codecs", "cjpeg.json"))
    kw = dict(generations=2, targets="bpp=1")
    rows = tarvelon.sweep(sample, codecs=[mine, "jpeg:5,20,50,75,95"], **kw)
    ours = [r for r in rows if r["codec"] == name]
    theirs = [r for r in rows if r["codec"] == "jpeg"]
    assert len(ours) == len(theirs) > 2 * 5  # two generations of five, and the target's
    assert all(r["error"] is None for r in rows)
    assert same_but_codec(ours, untimed) == same_but_codec(theirs, untimed)
    # The tables take it as any codec.
    summary = {r["curve"]: r for r in tarvelon.summary(rows) if r["quality"] == 50}
    assert summary[name]["psnr"] == summary["jpeg"]["psnr"]
    bd = [r for r in tarvelon.bd(rows, anchor="jpeg") if r["curve"] == name]
    assert bd and all(r["bd_rate"] == pytest.approx(0, abs=1e-9) for r in bd)
    matched = {r["curve"]: r for r in tarvelon.matched(rows, anchor="jpeg")}
    assert matched[name]["psnr_vs_anchor"] == 0 and matched[name]["bytes"] == matched["jpeg"]["bytes"]
    one = tarvelon.evaluate(sample, (Jpeg(), 50) if name == "pyjpeg" else name + ":50")
    assert {k: v for k, v in untimed(one).items() if k != "codec"} == \
        {k: v for k, v in untimed(tarvelon.evaluate(sample, "jpeg:50")).items() if k != "codec"}


def hostile(name, encode=None, decode=None, takes_qualities=True):
    jpeg = Jpeg()
    return type(name, (), {
        "name": name, "takes_qualities": takes_qualities,
        "encode": lambda self, rgb, q: (encode or jpeg.encode)(rgb, 50),
        "decode": lambda self, data: (decode or jpeg.decode)(data)})()


def raises(*_):
    raise RuntimeError("the model is not loaded\nsecond line")


HOSTILE = [
    (hostile("raises", encode=raises), "raises encode: RuntimeError: the model is not loaded"),
    (hostile("alist", encode=lambda rgb, q: [1, 2, 3]), "alist encode: returned list, not bytes"),
    (hostile("empty", encode=lambda rgb, q: b""), "empty encode: returned no bytes"),
    (hostile("floats", decode=lambda d: Jpeg().decode(d).astype(np.float64)),
     "floats decode: returned a float64 array of shape (300, 451, 3), not uint8 (height, width, 3)"),
    (hostile("flat", decode=lambda d: Jpeg().decode(d)[:, :, 0]),
     "flat decode: returned a uint8 array of shape (300, 451), not uint8 (height, width, 3)"),
    (hostile("smaller", decode=lambda d: Jpeg().decode(d)[:10, :20]), "decoded to 20 x 10 pixels"),
    (hostile("nolist", decode=lambda d: [[0, 0, 0]]), "nolist decode: returned list, not a uint8 array (height, width, 3)"),
    (hostile("throws", decode=raises), "throws decode: RuntimeError: the model is not loaded"),
]


def test_a_codec_that_misbehaves_gives_a_failed_row(sample):
    rows = tarvelon.sweep(sample, codecs=[(c, [50]) for c, _ in HOSTILE] + ["jpeg:50"], jobs=4)
    errors = {r["codec"]: r["error"] for r in rows}
    assert errors.pop("jpeg") is None
    assert errors == {c.name: why for c, why in HOSTILE}
    with pytest.raises(tarvelon.Error, match="raises encode: RuntimeError: the model is not loaded$"):
        tarvelon.evaluate(sample, (HOSTILE[0][0], 50))


@pytest.mark.parametrize("given, error", [
    (object(), (ValueError, "is not a codec")),
    ((object(), 50), (ValueError, "is not a codec")),
    ((type("N", (), {"name": "jpeg", "encode": None, "decode": None})(), 50), (ValueError, "a built-in codec's")),
    ((Jpeg(), None), (ValueError, "give its qualities")),
    ((Jpeg(), "5-500"), (ValueError, "pyjpeg")),
    ((hostile("lossless", takes_qualities=False), 50), (ValueError, "takes no qualities")),
])
def test_what_is_not_a_codec_is_refused_before_any_row(sample, given, error):
    with pytest.raises(error[0], match=error[1]):
        tarvelon.sweep(sample, codecs=[given])


def test_ctrl_c_stops_a_sweep_in_a_slow_codec(sample):
    # The codec takes as long as the test lets it (a minute at most): the
    # interrupt comes back long before, and the call then ends on its own.
    release = threading.Event()
    entered = threading.Event()
    slow = 60.0

    def wait(rgb, quality):
        entered.set()
        release.wait(slow)
        return Jpeg().encode(rgb, quality)

    sent = []

    def interrupt():
        entered.wait(slow)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Thread(target=interrupt)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            tarvelon.sweep(sample, codecs=[(hostile("slow", encode=wait), "10-90/10")], jobs=2)
        stopped = time.monotonic() - sent[0]
    finally:
        release.set()
        timer.join()
    assert stopped < slow / 6, f"{stopped:.2f} s from SIGINT to KeyboardInterrupt"


def test_the_cache_keys_a_python_codec_by_its_version(tmp_path, sample):
    cache = str(tmp_path / "cache")

    def cached(codec):
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            rows = tarvelon.sweep(sample, codecs=[(codec, "30,60")], cache=cache)
        return [r["cached"] for r in rows], [str(w.message) for w in said]

    assert cached(Jpeg()) == ([False, False], [])
    assert cached(Jpeg()) == ([True, True], [])
    newer = Jpeg()
    newer.version = "2"
    assert cached(newer) == ([False, False], [])
    assert cached(newer) == ([True, True], [])
    unversioned = hostile("unversioned")
    no_cache = (["codec unversioned has no version: its rows are computed afresh, never cached"])
    assert cached(unversioned) == ([False, False], no_cache)
    assert cached(unversioned) == ([False, False], no_cache)


def test_a_journal_of_another_version_is_refused_by_name(tmp_path, sample):
    journal = tmp_path / "run.journal"
    tarvelon.sweep(sample, codecs=[(Jpeg(), "30")], journal=journal)
    assert tarvelon.sweep(sample, codecs=[(Jpeg(), "30")], journal=journal, resume=True)[0]["error"] is None
    newer = Jpeg()
    newer.version = "2"
    with pytest.raises(tarvelon.JournalError, match="codec pyjpeg has changed since"):
        tarvelon.sweep(sample, codecs=[(newer, "30")], journal=journal, resume=True)


def test_a_codec_file_that_is_not_one(tmp_path):
    bad = tmp_path / "codecs.json"
    bad.write_text('{"codecs": [{"name": "x"}]}')
    with pytest.raises(ValueError, match=r"codecs.json: codec 'x': \"encode\": missing"):
        tarvelon.codec_file(bad)


def test_a_report_takes_codecs_of_ones_own(tmp_path, sample):
    tarvelon.codec_file(os.path.join(os.path.dirname(sample), "..", "docs", "codecs", "cjpeg.json"))
    out = tmp_path / "report"
    said = tarvelon.report(sample, out, codecs=[(Jpeg(), "40"), (HOSTILE[0][0], "40"), "cjpeg:40", "jpeg:40"])
    assert len(said) == 1 and HOSTILE[0][1] in said[0]
    with open(out / "results.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    bytes_of = {r["codec"]: r["bytes"] for r in rows}
    assert bytes_of["pyjpeg"] == bytes_of["cjpeg"] == bytes_of["jpeg"] != ""
    assert bytes_of["raises"] == ""
