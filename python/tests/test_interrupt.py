"""Ctrl-C (a real SIGINT) during one long call: KeyboardInterrupt within about
a second, however long the call's work, which is left to end on its own; and
a process that exits meanwhile ends at once, with the status it gives."""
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
# flag stops midway: a call that waited for its work would raise long after
# the bound.
CALLS = {
    "scheme": lambda picture: tarvelon.scheme(picture, 2),
    "sweep of one row": lambda picture: tarvelon.sweep({"p": picture}, factors=[2], jobs=1),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_ctrl_c_raises_during_a_long_call(large, photo, call):
    sent = []

    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(0.3, interrupt)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        call(large)
    stopped = time.monotonic() - sent[0]
    timer.join()
    assert stopped < 3, f"{stopped:.2f} s from SIGINT to KeyboardInterrupt"
    # The abandoned work runs on beside the next call, which is whole.
    assert call(photo[:64, :64]) is not None


SCRIPT = """
import sys, numpy as np, tarvelon
photo = tarvelon.read_picture(sys.argv[1])
big = np.ascontiguousarray(np.tile(photo, (8, 8, 1))[:2048, :2048])
print("started", flush=True)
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
    # stop, holds its header and not the row that was under way.
    journal = tmp_path / "j.jsonl"
    run = subprocess.Popen([sys.executable, "-c", SCRIPT, sample, str(journal), how],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert run.stdout.readline() == "started\n"
    time.sleep(0.5)
    sent = time.monotonic()
    run.send_signal(signal.SIGINT)
    out, err = run.communicate(timeout=60)
    ended = time.monotonic() - sent
    assert run.returncode == status, err
    assert out == ("interrupted\n" if how == "caught" else "")
    assert err.endswith("" if how == "caught" else "KeyboardInterrupt\n"), err
    assert ended < 3, f"{ended:.2f} s from SIGINT to the end"
    lines = journal.read_text().splitlines()
    assert len(lines) == 1 and json.loads(lines[0])
