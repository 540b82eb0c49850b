"""A sweep's progress and its end: the callback on the calling thread, a bar
with tqdm, and Ctrl-C (a real SIGINT) or what the callback raises stopping the
sweep with the rows done in its journal, for resume=True."""
import json
import os
import signal
import subprocess
import sys
import threading

import pytest

import tarvelon

# Long enough that a stop comes well before the end: about 3 s of rows.
LONG = dict(factors="2-201", jobs=2, scheme_coder="effort=1")


def journal_rows(path):
    with open(path) as f:
        return [json.loads(line) for line in f][1:]  # after the header


def test_progress_counts_every_row_on_the_calling_thread(photo):
    for on_main in (True, False):
        seen, result = [], []

        def run():
            result.extend(tarvelon.sweep([photo], factors=[0, 2, 3], codecs=["jpeg:10-15"], jobs=4,
                                         progress=lambda done, total: seen.append(
                                             (done, total, threading.get_ident()))))
            return threading.get_ident()

        if on_main:
            caller = run()
        else:
            worker = threading.Thread(target=run)
            worker.start()
            worker.join()
            caller = worker.ident
        assert seen == [(i, 9, caller) for i in range(1, 10)] and len(result) == 9


def test_progress_true_shows_a_bar(photo, capsys, monkeypatch):
    import tqdm  # noqa: F401 (Debian's python3-tqdm: the bar is tqdm's)
    rows = tarvelon.sweep([photo], factors=[0, 2, 3], progress=True)
    err = capsys.readouterr().err
    assert len(rows) == 3 and "sweep: 100%" in err and "3/3" in err
    # Without tqdm, the count on a line.
    monkeypatch.setitem(sys.modules, "tqdm.auto", None)
    tarvelon.sweep([photo], factors=[0, 2], progress=True, jobs=1)
    assert capsys.readouterr().err == "\rsweep: 1/2 rows\rsweep: 2/2 rows\n"


def test_what_progress_raises_stops_the_sweep(tmp_path, sample):
    calls = []

    def progress(done, total):
        calls.append(done)
        if done == 5:
            raise KeyError("stop")

    with pytest.raises(KeyError, match="stop"):
        tarvelon.sweep(sample, **LONG, progress=progress, journal=tmp_path / "j.jsonl")
    # Not called again; no more rows began. Rows that ended while the
    # callback ran are in the journal too, so on a loaded machine a few more
    # than a thread's each; far from the 200 of the whole.
    assert calls == [1, 2, 3, 4, 5]
    assert 5 <= len(journal_rows(tmp_path / "j.jsonl")) <= 5 + 4 * LONG["jobs"]


SCRIPT = """
import sys, tarvelon
def progress(done, total):
    if done == 10:
        print("started", flush=True)
try:
    tarvelon.sweep(sys.argv[1], factors=sys.argv[2], jobs=2, scheme_coder="effort=1",
                   journal=sys.argv[3], progress=progress)
    print("finished")
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_the_sweep_and_resume_goes_on(tmp_path, sample, untimed):
    journal = tmp_path / "j.jsonl"
    run = subprocess.Popen([sys.executable, "-c", SCRIPT, sample, LONG["factors"], str(journal)],
                           stdout=subprocess.PIPE, text=True)
    assert run.stdout.readline() == "started\n"
    run.send_signal(signal.SIGINT)
    out, _ = run.communicate(timeout=300)
    assert out == "interrupted\n" and run.returncode == 0
    # What was done is in the journal; far from all of it: the stop took the
    # time of a few of the sweep's own rows, whatever the machine's speed.
    done = journal_rows(journal)
    assert 10 <= len(done) < 100, len(done)
    # resume=True runs only the rows the journal lacks, and gives them all.
    counted = []
    rows = tarvelon.sweep(sample, **LONG, journal=journal, resume=True,
                          progress=lambda d, total: counted.append(total))
    assert [r["factor"] for r in rows] == list(range(2, 202)) and not any(r["error"] for r in rows)
    assert counted[-1] == 200 - len(done)
    assert [untimed(r) for r in rows[:len(done)]] == [
        untimed(r) for r in tarvelon.sweep(sample, factors=list(range(2, 2 + len(done))), jobs=2,
                                           scheme_coder="effort=1")]


def test_a_journal_cut_short_by_a_kill_is_resumed_with_a_warning(tmp_path, photo, untimed):
    # A kill mid-write leaves half a line: dropped, said, its row run again.
    journal = tmp_path / "j.jsonl"
    pictures = {"p": photo[:32, :32]}
    whole = tarvelon.sweep(pictures, factors=[0, 2, 3], journal=journal)
    text = journal.read_text()
    journal.write_text(text[:text.rindex("\n", 0, len(text) - 1) + 20])
    with pytest.warns(UserWarning, match=f"^{journal}:4: the last line was cut short"):
        again = tarvelon.sweep(pictures, factors=[0, 2, 3], journal=journal, resume=True)
    assert [untimed(r) for r in again] == [untimed(r) for r in whole]
