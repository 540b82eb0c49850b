"""One exception type per kind of failure, whatever the call: the table of
docs/python.md."""
import os
import subprocess
import sys

import numpy as np
import pytest

import tarvelon

# Every call that takes a picture file, on the path given.
READERS = {
    "read_picture": lambda p: tarvelon.read_picture(p),
    "evaluate": lambda p: tarvelon.evaluate(p, 2),
    "sweep": lambda p: tarvelon.sweep([p], factors=[2]),
}


@pytest.fixture
def files(tmp_path, sample):
    (tmp_path / "text.png").write_text("not a picture")
    (tmp_path / "cut.bmp").write_bytes(open(sample, "rb").read()[:5000])
    (tmp_path / "folder.png").mkdir()
    return tmp_path


@pytest.mark.parametrize("call", READERS)
@pytest.mark.parametrize("name,error,message", [
    ("missing.bmp", FileNotFoundError, "missing.bmp: (cannot open: No such file|no such file or folder)"),
    ("text.png", tarvelon.FormatError, "text.png: not a BMP, PNG, PPM, PGM or JPEG file$"),
    ("cut.bmp", tarvelon.FormatError, "cut.bmp: truncated"),
])
def test_a_picture_file_fails_alike_in_every_call(files, call, name, error, message):
    with pytest.raises(error, match=message) as e:
        READERS[call](str(files / name))
    assert "\n" not in str(e.value)


def test_kinds_of_files_and_refusals(files, photo):
    with pytest.raises(IsADirectoryError, match="folder.png: "):
        tarvelon.read_picture(files / "folder.png")
    with pytest.raises(FileNotFoundError, match="folder.png: cannot create"):
        tarvelon.write_picture(files / "no" / "such" / "folder.png", photo)
    # The codecs' bytes not of their format are FormatErrors too; the lab's
    # refusals to code are Errors; both are ValueErrors.
    with pytest.raises(tarvelon.FormatError, match="^webp: "):
        tarvelon.codec("webp", 50).decode(b"RIFF nothing")
    for call in (lambda: tarvelon.scheme(photo, 1), lambda: tarvelon.evaluate(photo, 1)):
        with pytest.raises(tarvelon.Error, match="factor 1 has weight 0") as e:
            call()
        assert type(e.value) is tarvelon.Error
    # A journal of another sweep, or one there already without resume=True.
    journal = files / "j.jsonl"
    tarvelon.sweep({"p": photo[:16, :16]}, factors=[0, 2], journal=journal)
    for settings, message in [(dict(factors=[0, 2, 3], resume=True), "the factors differ"),
                              (dict(factors=[0, 2]), "a journal is there already")]:
        with pytest.raises(tarvelon.JournalError, match=f"^{journal}: .*{message}"):
            tarvelon.sweep({"p": photo[:16, :16]}, journal=journal, **settings)
    # An array is known by its shape, dtype and bytes, as a file by its own:
    # other pixels or another shape under its name are refused on resume,
    # the same pixels in another layout are the same array.
    other = photo[:16, :16].copy()
    other[0, 0, 0] ^= 1
    for pixels in (other, photo[:16, :17]):
        with pytest.raises(tarvelon.JournalError, match=f"^{journal}: .*p has changed since"):
            tarvelon.sweep({"p": pixels}, factors=[0, 2], journal=journal, resume=True)
    flipped = np.ascontiguousarray(photo[:16, :16][:, ::-1])[:, ::-1]
    assert len(tarvelon.sweep({"p": flipped}, factors=[0, 2], journal=journal, resume=True)) == 2
    assert issubclass(tarvelon.FormatError, tarvelon.Error) and issubclass(tarvelon.JournalError, tarvelon.Error)
    assert issubclass(tarvelon.Error, ValueError)


def test_permission_refused_is_a_permission_error(tmp_path, photo):
    # A folder only its owner enters, tried by another user (root may enter
    # any folder: it runs the calls as nobody), or by its owner without the right.
    private = tmp_path / "private"
    private.mkdir()
    tarvelon.write_picture(private / "p.png", photo)
    script = f"""
import numpy as np, tarvelon
for call in (lambda: tarvelon.read_picture({str(private / 'p.png')!r}),
             lambda: tarvelon.sweep([{str(private / 'p.png')!r}], factors=[2]),
             lambda: tarvelon.sweep({str(private)!r}, factors=[2]),
             lambda: tarvelon.write_picture({str(private / 'q.png')!r}, np.zeros((2, 2, 3), np.uint8))):
    try:
        call()
    except PermissionError as e:
        print("PermissionError", e)
"""
    as_root = os.geteuid() == 0
    private.chmod(0o700 if as_root else 0)
    try:
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              user=65534 if as_root else None, cwd="/",
                              env={**os.environ, "PYTHONPATH": os.path.dirname(os.path.dirname(tarvelon.__file__))})
    finally:
        private.chmod(0o700)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert len(lines) == 4 and all(line.startswith("PermissionError ") for line in lines), done.stdout


def test_arguments_that_do_not_fit_are_said_in_one_line(photo):
    codec = tarvelon.codec("jpeg", 50)
    cases = [
        (lambda: tarvelon.metrics(photo, photo, False), "^metrics\\(\\): too many positional arguments$"),
        (lambda: codec.encode(pic=photo), "^encode\\(\\): missing a required argument: 'picture'$"),
        (lambda: tarvelon.read_picture(), "^read_picture\\(\\): missing a required argument: 'path'$"),
        (lambda: tarvelon.evaluate(photo, 2, butteraugli="yes"),
         "^evaluate\\(picture, setting, \\*, name='', .*\\): given arguments of the types "
         "\\(ndarray, int, butteraugli=str\\)$"),
    ]
    for call, message in cases:
        with pytest.raises(TypeError, match=message):
            call()
