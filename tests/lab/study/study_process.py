"""What the study's tests over loopback share: the lab and the sample picture
from their command line (`TEST.py LAB SAMPLE`), a run of the lab, and study
serve on a free loopback port."""
import select
import signal
import subprocess
import sys

LAB, SAMPLE = (sys.argv.pop(1), sys.argv.pop(1)) if len(sys.argv) >= 3 and not sys.argv[1].startswith('--') else (None, None)


def lab(*args, timeout=240, check=True):
    r = subprocess.run([LAB, *args], capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise AssertionError(f'tarvelon-lab {" ".join(args)}: status {r.returncode}: {r.stderr}')
    return r


class Server:
    """study serve (with the options given) on a free loopback port, its
    address read from its first line."""

    def __init__(self, db, *options):
        self.proc = subprocess.Popen([LAB, 'study', 'serve', db, *options], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        if not ready:
            self.proc.kill()
            raise AssertionError('study serve printed no address in 30 s')
        self.url = self.proc.stdout.readline().strip()
        assert self.url.startswith('http://127.0.0.1:'), self.url

    def high_water_kib(self):
        with open(f'/proc/{self.proc.pid}/status') as f:
            for line in f:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1])
        raise AssertionError('no VmHWM')

    def kill(self, sig=signal.SIGKILL):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        self.proc.wait(timeout=30)
        self.proc.stdout.close()
