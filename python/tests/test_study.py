"""A study's scales and the metrics' agreement in Python against the command
line's `tarvelon-lab scale --json` of the same study file, option for option;
the study answered by the lab's simulated observers over loopback."""
import json
import os
import subprocess

import pytest

import tarvelon


def lab(*args, cwd):
    r = subprocess.run([os.environ["TARVELON_LAB"], *args], cwd=cwd, capture_output=True, text=True)
    assert r.returncode == 0, f"{args}: {r.stderr}"
    return r


@pytest.fixture(scope="module")
def study(tmp_path_factory, sample):
    """A study of the sample at four jpeg and two webp settings, 20 observers
    answering each question with ssimulacra2 as their truth."""
    d = tmp_path_factory.mktemp("study")
    lab("report", sample, "--codec", "jpeg:20-80/20", "--codec", "webp:40,80", "--out", "rep", cwd=d)
    lab("study", "create", "st.db", "--from", "rep", "--answers", "20", cwd=d)
    server = subprocess.Popen([os.environ["TARVELON_LAB"], "study", "serve", "st.db"], cwd=d,
                              stdout=subprocess.PIPE, text=True)
    try:
        url = server.stdout.readline().strip()
        assert url.startswith("http://127.0.0.1:"), url
        lab("study", "simulate", "st.db", "--url", url, "--observers", "20", "--truth", "ssimulacra2", cwd=d)
    finally:
        server.kill()
        server.wait()
        server.stdout.close()
    return d


# Python's options and the command line's, each case a few at once.
CASES = [
    ({}, []),
    ({"resample_by": "answers", "resamples": 100, "seed": 7, "prior": "none"},
     ["--resample-by", "answers", "--resamples", "100", "--seed", "7", "--prior", "none"]),
    ({"resamples": 100, "cutoff": 0.5, "outlier_cutoff": 0.5, "drop_outliers": True, "threads": 2},
     ["--resamples", "100", "--cutoff", "0.5", "--outlier-cutoff", "0.5", "--drop-outliers", "--threads", "2"]),
]


@pytest.mark.parametrize("options,flags", CASES)
def test_the_numbers_are_the_command_lines(study, options, flags):
    lab("scale", "st.db", "--metrics", "--json", "s.json", *flags, cwd=study)
    want = json.loads((study / "s.json").read_text())
    path = study / "st.db"
    assert tarvelon.scale(path, **options) == want["scales"]
    assert tarvelon.metric_agreement(path, **options) == want["metrics"]
    assert tarvelon.metric_agreement(str(path), pairs=True, **options) == want["tests"]
    joint = [s for s in want["scales"] if s["answers"] == "joint"]
    assert len(joint) == 6 and all(s["jnd"] is not None for s in joint)


def test_bad_input(study, tmp_path):
    with pytest.raises(FileNotFoundError, match="no such study file"):
        tarvelon.scale(tmp_path / "none.db")
    (tmp_path / "not.db").write_text("not a database")
    with pytest.raises(tarvelon.Error):
        tarvelon.scale(tmp_path / "not.db")
    for bad in ({"resample_by": "pictures"}, {"resamples": 0}, {"prior": "flat"}, {"cutoff": 1.5},
                {"outlier_cutoff": -1}, {"threads": -1}):
        with pytest.raises(ValueError, match=next(iter(bad))):
            tarvelon.scale(study / "st.db", **bad)
