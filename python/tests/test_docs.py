"""docs/python.md and the README's Python section as a reader takes them:
every Python block runs as written from the repository root, in order, with
matplotlib's Agg backend; the blocks pass mypy --strict against the stub; the
stub matches the module (stubtest)."""
import doctest
import inspect
import os
import re
import subprocess
import sys

import matplotlib
import pytest

import tarvelon

HERE = os.path.dirname(__file__)


def python_blocks(source, name, section=None):
    text = open(os.path.join(source, name)).read()
    if section:
        text = text.split(section, 1)[1].split("\n#", 1)[0]
    return re.findall(r"```python\n(.*?)```", text, re.S)


@pytest.fixture(scope="module")
def pages(source):
    """Each page's blocks, which run in one namespace, one after the other."""
    return {"docs/python.md": python_blocks(source, "docs/python.md"),
            "README.md": python_blocks(source, "README.md", "### From Python")}


def run_blocks(source, page, blocks):
    scope = {}
    for block in blocks:
        exec(compile(block, page, "exec"), scope)
    return scope


def test_every_block_runs_from_the_repository_root(monkeypatch, capsys, source, pages):
    matplotlib.use("Agg")
    monkeypatch.chdir(source)
    before = sorted(os.listdir(source))
    readme = run_blocks(source, "README.md", pages["README.md"])
    assert len(readme["table"]) == 5 and readme["table"].error.isna().all()
    scope = run_blocks(source, "docs/python.md", pages["docs/python.md"])
    out = capsys.readouterr()
    # Three photographs at every setting: 4 factors and 2 codecs at 5 qualities.
    assert len(scope["table"]) == 3 * (4 + 2 * 5) and scope["table"].error.isna().all()
    assert set(scope["ran"].codec) == {"scheme", "jpeg", "webp"}
    assert "True" in out.out and "sweep: 100%" in out.err
    assert isinstance(scope["coded"], tarvelon.SchemeResult)
    # Codecs of one's own: the Python one's rows beside WebP's, and cjpeg's
    # the built-in jpeg's bytes.
    assert [r["codec"] for r in scope["mine"]] == ["halfwebp"] * 4 + ["webp"] * 4
    assert all(r["error"] is None for r in scope["mine"])
    bytes_of = {(r["codec"], r["quality"]): r["bytes"] for r in scope["both"]}
    assert bytes_of[("cjpeg", 20)] == bytes_of[("jpeg", 20)] and bytes_of[("cjpeg", 75)] == bytes_of[("jpeg", 75)]
    # The plot is whole: everything drawn, the axes' labels first, inside the figure.
    fig, ax = scope["fig"], scope["ax"]
    fig.canvas.draw()
    inside = fig.bbox_inches
    drawn = fig.get_tightbbox(fig.canvas.get_renderer())
    assert ax.get_xlabel() and ax.get_ylabel()
    assert (inside.x0 <= drawn.x0 and drawn.x1 <= inside.x1 and inside.y0 <= drawn.y0 and
            drawn.y1 <= inside.y1), f"{drawn} is not inside {inside}"
    with open(os.path.join(scope["work"], "rd.png"), "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    # Nothing written into the checkout.
    assert sorted(os.listdir(source)) == before


def test_the_docstrings_examples_run(monkeypatch, source, photo):
    # From the repository root, `photo` the sample, as the examples take them.
    monkeypatch.chdir(source)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    ours = [tarvelon] + [getattr(tarvelon, n) for n in tarvelon.__all__
                         if getattr(getattr(tarvelon, n), "__module__", "").startswith("tarvelon")]
    documented = set()
    for obj in ours:
        for test in doctest.DocTestFinder().find(obj, getattr(obj, "__name__", "tarvelon"),
                                                 globs={"tarvelon": tarvelon, "photo": photo}):
            runner.run(test)
            if test.examples:
                documented.add(test.name.split(".")[-1])
    assert runner.summarize(verbose=False).failed == 0
    # Every call has an example.
    calls = {n for n in tarvelon.__all__ if inspect.isroutine(getattr(tarvelon, n))} | {"encode", "decode"}
    assert calls - documented == set()


def run_mypy(*args):
    env = {**os.environ, "MYPYPATH": os.path.dirname(os.path.dirname(tarvelon.__file__))}
    done = subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True, env=env)
    assert done.returncode == 0, done.stdout + done.stderr


def test_the_blocks_pass_mypy_strict(tmp_path, pages):
    # A file a page, as its blocks share their names; the libraries without
    # types (Debian's pandas and matplotlib) are Any.
    files = []
    for page, blocks in pages.items():
        files.append(str(tmp_path / (os.path.basename(page).replace(".md", "").replace(".", "_") + ".py")))
        open(files[-1], "w").write("\n".join(blocks))
    (tmp_path / "mypy.ini").write_text("[mypy]\nstrict = True\ncache_dir = " + str(tmp_path / "cache") +
                                       "\n[mypy-pandas.*,matplotlib.*]\nignore_missing_imports = True\n")
    for f in files:
        run_mypy("mypy", "--config-file", str(tmp_path / "mypy.ini"), f)


def test_the_stub_is_the_module(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # for mypy's cache
    run_mypy("mypy.stubtest", "tarvelon", "--allowlist", os.path.join(HERE, "stubtest_allowlist.txt"))
