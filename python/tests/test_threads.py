"""Every call does its work with the GIL released: other threads run Python
meanwhile, calls of the module included."""
import os
import signal
import threading
import time

import pytest

import tarvelon


def pauses(call, tick=lambda: None, tries=5):
    """Runs call() on a thread while this one calls tick() over and over: for
    each call, the longest time within it between two ticks, and the call's
    own time. A call that held the GIL throughout stops the ticks for about
    all of it, however fast the machine; one that releases it may still lose
    this thread to the scheduler for a while on a loaded machine, so the call
    is made again (`tries` times at most) until one shows the ticks went on."""
    state = {"last": None, "longest": 0.0}
    seen = []

    def calls():
        for _ in range(tries):
            start = time.perf_counter()
            state["last"], state["longest"] = start, 0.0
            call()
            end = time.perf_counter()
            seen.append((max(state["longest"], end - state["last"]), end - start))
            if seen[-1][0] < seen[-1][1] / 2:
                return

    worker = threading.Thread(target=calls)
    worker.start()
    while worker.is_alive():
        tick()
        now = time.perf_counter()
        if state["last"] is not None:
            state["longest"] = max(state["longest"], now - state["last"])
        state["last"] = now
    worker.join()
    assert seen, "the call failed"
    return seen


def went_on(seen):
    return any(pause < duration / 2 for pause, duration in seen)


CALLS = {
    "read_picture": lambda big, path, webp: tarvelon.read_picture(path),
    "write_picture": lambda big, path, webp: tarvelon.write_picture(path + ".w.png", big),
    # The scheme's rows code their files with libjxl: at its fastest effort, on
    # a quarter of the picture, they still take long enough.
    "scheme": lambda big, path, webp: tarvelon.scheme(big[:1024, :1024], 2, effort=1),
    "metrics": lambda big, path, webp: tarvelon.metrics(big, big[::-1]),
    "metrics with butteraugli": lambda big, path, webp: tarvelon.metrics(
        big[:768, :768], big[1:769, :768], butteraugli=True),
    "encode": lambda big, path, webp: tarvelon.codec("webp", 50).encode(big),
    "decode": lambda big, path, webp: tarvelon.codec("webp", 50).decode(webp),
    "evaluate": lambda big, path, webp: tarvelon.evaluate(big, "jxl:50"),
    "sweep": lambda big, path, webp: tarvelon.sweep([big[:1024, :1024]], factors=[0, 2], jobs=2,
                                                    scheme_coder="effort=1"),
}


@pytest.fixture(scope="module")
def inputs(large, tmp_path_factory):
    path = str(tmp_path_factory.mktemp("threads") / "large.png")
    tarvelon.write_picture(path, large)
    return large, path, tarvelon.codec("webp", 50).encode(large)


@pytest.mark.parametrize("name", CALLS)
def test_other_threads_run_during_a_call(inputs, name):
    seen = pauses(lambda: CALLS[name](*inputs))
    assert went_on(seen), f"{name}: this thread stood still, in s of each call: {seen}"


def test_calls_run_at_once(inputs, photo):
    # Small encodes on this thread keep coming back while a long scheme runs
    # on another: two calls of the module under way at once.
    small = tarvelon.codec("jpeg", 50)
    tiny = photo[:32, :32]
    seen = pauses(lambda: tarvelon.scheme(inputs[0][:1024, :1024], 2, effort=1),
                  lambda: small.encode(tiny))
    assert went_on(seen), f"the encodes stood still, in s of each call: {seen}"


def test_a_forked_child_runs_calls(photo):
    # The threads that run the parent's calls are not in a forked child
    # (multiprocessing's way on Linux): the child's calls get their own.
    small = photo[:32, :32]
    assert tarvelon.scheme(small, 2).factor == 2
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            status = 0 if tarvelon.scheme(small, 2).factor == 2 else 1
        finally:
            os._exit(status)
    deadline = time.monotonic() + 20
    while (ended := os.waitpid(pid, os.WNOHANG))[0] == 0 and time.monotonic() < deadline:
        time.sleep(0.05)
    if ended[0] == 0:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        pytest.fail("the child's call never returned")
    assert os.waitstatus_to_exitcode(ended[1]) == 0
