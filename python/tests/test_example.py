"""The worked example of docs/python.md, as it is written there, with
matplotlib's Agg backend, in a folder holding photos/."""
import os
import re
import shutil

import matplotlib

import tarvelon


def example_blocks(source):
    text = open(os.path.join(source, "docs", "python.md")).read()
    section = text.split("## A worked example", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


def test_the_documented_example_runs(tmp_path, monkeypatch, capsys, source, folder):
    matplotlib.use("Agg")
    shutil.copytree(folder, tmp_path / "photos", ignore=shutil.ignore_patterns("*.txt"))
    monkeypatch.chdir(tmp_path)
    blocks = example_blocks(source)
    assert len(blocks) == 2
    scope = {}
    for block in blocks:
        exec(compile(block, "docs/python.md", "exec"), scope)
    # Both pictures at every setting: 4 factors and 2 codecs at 5 qualities.
    assert len(scope["table"]) == 2 * (4 + 2 * 5)
    assert set(scope["ran"].codec) == {"scheme", "jpeg", "webp"}
    assert (tmp_path / "rd.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert "chelsea.bmp" in capsys.readouterr().out
    assert isinstance(scope["coded"], tarvelon.SchemeResult)
