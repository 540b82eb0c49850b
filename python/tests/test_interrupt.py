"""Ctrl-C (a real SIGINT) during one long call: KeyboardInterrupt while the
call's work, which is left to end on its own, still has far to go; and a
process that exits meanwhile ends at once, with the status it gives, before
half that work could have been done."""
import json
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import tarvelon

# Each about ten seconds on the 2048 x 2048 picture, one row of work that no
# flag stops midway: a call that waited for its work would raise only at its
# end.
CALLS = {
    "scheme": lambda picture: tarvelon.scheme(picture, 2),
    "sweep of one row": lambda picture: tarvelon.sweep({"p": picture}, factors=[2], jobs=1),
}


def others_cpu():
    """CPU seconds of this process's other threads: while this one waits or
    sleeps, they grow only while some work runs."""
    return time.process_time() - time.thread_time()


def eventually(ready, within=60.0):
    """Polls until ready() holds; False after `within` seconds (a bound for a
    failure only: the events awaited come much sooner on any machine)."""
    end = time.monotonic() + within
    while not ready():
        if time.monotonic() > end:
            return False
        time.sleep(0.01)
    return True


def work_runs():
    """True while other threads keep doing work (10 ms of CPU between them)."""
    start = others_cpu()
    return eventually(lambda: others_cpu() - start >= 0.01)


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_ctrl_c_raises_during_a_long_call(large, photo, call):
    sent = []

    def interrupt():
        # Once the call's work is under way (its threads have used 50 ms of
        # CPU), wherever the machine's speed puts that.
        start = others_cpu()
        eventually(lambda: others_cpu() - start >= 0.05)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Thread(target=interrupt)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        call(large)
    stopped = time.monotonic() - sent[0]
    timer.join()
    # Raised in less than half the time the work went on after the SIGINT:
    # as long again after the raise, the work still runs.
    time.sleep(stopped)
    assert work_runs(), f"the work had ended {stopped:.2f} s after the SIGINT, when it was raised"
    # The abandoned work runs on beside the next call, which is whole.
    assert call(photo[:64, :64]) is not None


SCRIPT = """
import sys, numpy as np, tarvelon
photo = tarvelon.read_picture(sys.argv[1])
big = np.ascontiguousarray(np.tile(photo, (8, 8, 1))[:int(sys.argv[4]), :2048])
try:
    tarvelon.sweep({"big": big}, factors=[2], jobs=1, journal=sys.argv[2])
except KeyboardInterrupt:
    if sys.argv[3] == "caught":
        print("interrupted", flush=True)
        sys.exit(3)
    raise
"""


@pytest.mark.parametrize("how, status", [("caught", 3), ("uncaught", -signal.SIGINT)])
def test_a_process_exits_at_once_while_abandoned_work_runs(tmp_path, sample, how, status):
    # The process ends as it would have without the work (exit(3), or by
    # SIGINT as Python ends on KeyboardInterrupt), not after it, and not by a
    # crash in the statics the exit destroys; the journal, closed at the
    # stop, holds its header and not the row that was under way. A second
    # process started beside it, with half the picture and no signal, is the
    # clock: it is still at its row when the first has ended, as it would
    # not be had the first waited for its work, on any machine and load.
    journal = tmp_path / "j.jsonl"

    def start(rows, journal, how):
        return subprocess.Popen([sys.executable, "-c", SCRIPT, sample, str(journal), how, str(rows)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    run, clock = start(2048, journal, how), start(1024, tmp_path / "clock.jsonl", "caught")
    try:
        # The journal's header is written as the sweep begins.
        assert eventually(lambda: journal.exists() and journal.read_text().endswith("\n"))
        run.send_signal(signal.SIGINT)
        out, err = run.communicate(timeout=300)
        assert clock.poll() is None, "the run ended only after half its work could have been done"
    finally:
        clock.kill()
        clock.communicate()
    assert run.returncode == status, err
    assert out == ("interrupted\n" if how == "caught" else "")
    assert err.endswith("" if how == "caught" else "KeyboardInterrupt\n"), err
    lines = journal.read_text().splitlines()
    assert len(lines) == 1 and json.loads(lines[0])
