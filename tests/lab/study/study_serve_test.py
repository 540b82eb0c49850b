#!/usr/bin/python3
"""The study's server as observers meet it, over loopback: 50 simulated
observers at once (every acknowledged answer stored once, the server's memory
bounded), kill -9 under that load (nothing acknowledged lost), a full disk (a
small tmpfs in a mount namespace of the test's own: the observer told, nothing
half-written) and requests too large for it.

    study_serve_test.py LAB SAMPLE

Every wait is bounded; a step that cannot run (no unshare, no tmpfs) fails.
"""
import csv
import io
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

import study_process
from study_process import Server, lab

WORK = None


def exported(db):
    return list(csv.DictReader(io.StringIO(lab('study', 'export', db, '--csv').stdout)))


def simulate(db, url, observers, acks, *more, timeout=240):
    return subprocess.run([study_process.LAB, 'study', 'simulate', db, '--url', url, '--observers', str(observers), '--truth', 'psnr',
                           '--acks', acks, *more], capture_output=True, text=True, timeout=timeout)


def acknowledged(out):
    lines = [l for l in out.splitlines() if l.startswith('acknowledged ')]
    assert len(lines) == 1, out
    return int(lines[0].split()[1])


def read_acks(path):
    with open(path) as f:
        return [l.strip() for l in f if l.strip()]


def fresh(name):
    db = os.path.join(WORK, name)
    shutil.copy(os.path.join(WORK, 'study.db'), db)
    return db


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix='tarvelon-study-serve-')
    lab('report', study_process.SAMPLE, '--factors', '2,4', '--codec', 'jpeg:20,40,60,80', '--codec', 'webp:30,60,90',
        '--out', os.path.join(WORK, 'report'))
    lab('study', 'create', os.path.join(WORK, 'study.db'), '--from', os.path.join(WORK, 'report'), '--crop', '128x96',
        '--batch-size', '8', '--bias', '1', '--traps', '1', '--answers', '50')


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class StudyServe(unittest.TestCase):
    def test_fifty_observers_at_once_each_answer_stored_once(self):
        db = fresh('load.db')
        server = Server(db)
        try:
            acks = os.path.join(WORK, 'load.acks')
            r = simulate(db, server.url, 50, acks, '--batches', '3')
            self.assertEqual(r.returncode, 0, r.stderr)
            n = acknowledged(r.stdout)
            ids = read_acks(acks)
            self.assertEqual(len(ids), n)
            self.assertEqual(len(set(ids)), n)
            # 50 observers, 3 batches each, every batch 8 questions or fewer.
            self.assertGreater(n, 50 * 3 * 4)
            # A request costs at most its bounded body; the pictures are read
            # from the file as asked: the server stays small.
            self.assertLess(server.high_water_kib(), 256 * 1024)
        finally:
            server.kill(signal.SIGTERM)
        rows = exported(db)
        self.assertEqual(sorted(r['request_id'] for r in rows), sorted(ids))
        status = json.loads(lab('study', 'status', db, '--json').stdout)
        self.assertEqual(status['answers'], n)
        self.assertEqual(status['observers_answering'], 50)
        self.assertEqual(sum(q['left'] + q['right'] + q['not_sure'] for q in status['per_question']), n)

    def test_kill_nine_under_load_loses_nothing_acknowledged(self):
        db = fresh('kill.db')
        acks = os.path.join(WORK, 'kill.acks')
        server = Server(db)
        sim = subprocess.Popen([study_process.LAB, 'study', 'simulate', db, '--url', server.url, '--observers', '20', '--truth', 'psnr',
                                '--acks', acks], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            for _ in range(600):  # at most 60 s for the first 100 answers
                if os.path.exists(acks) and len(read_acks(acks)) >= 100:
                    break
                time.sleep(0.1)
            else:
                self.fail('no 100 answers acknowledged in 60 s')
            server.kill(signal.SIGKILL)
            out, err = sim.communicate(timeout=120)
        finally:
            if sim.poll() is None:
                sim.kill()
                sim.communicate()
            server.kill()
        # The simulated observers saw the server go, and said so.
        self.assertNotEqual(sim.returncode, 0)
        self.assertIn('cannot be reached', err)
        ids = read_acks(acks)
        self.assertEqual(acknowledged(out), len(ids))
        stored = [r['request_id'] for r in exported(db)]
        self.assertEqual(len(stored), len(set(stored)))
        missing = set(ids) - set(stored)
        self.assertEqual(missing, set(), 'acknowledged but not stored')
        # Started again on the same file, the study goes on where it was.
        again = Server(db)
        try:
            r = simulate(db, again.url, 3, os.path.join(WORK, 'kill-again.acks'), '--batches', '1')
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertGreater(acknowledged(r.stdout), 0)
        finally:
            again.kill(signal.SIGTERM)
        self.assertEqual(len(exported(db)), len(stored) + acknowledged(r.stdout))

    def test_a_full_disk_tells_the_observer_and_keeps_the_file_whole(self):
        # The rest runs in a mount namespace of its own, where a small tmpfs
        # holds the study file.
        r = subprocess.run(['unshare', '--mount', '--propagation', 'private', sys.executable, __file__, '--full-disk',
                            study_process.LAB, WORK], capture_output=True, text=True, timeout=240)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        result = json.loads(r.stdout.splitlines()[-1])
        self.assertIn("the study's disk is full", result['said'])
        self.assertGreater(result['acknowledged'], 0)
        # What was left on the full disk, whole: every acknowledged answer
        # and no other.
        kept = os.path.join(WORK, 'full-copy.db')
        con = sqlite3.connect(kept)
        self.assertEqual(con.execute('PRAGMA integrity_check').fetchone()[0], 'ok')
        con.close()
        self.assertEqual(sorted(r['request_id'] for r in exported(kept)), sorted(result['ids']))

    def test_requests_too_large_are_refused_before_they_are_read(self):
        db = fresh('large.db')
        server = Server(db)
        try:
            host, port = server.url[len('http://'):].rstrip('/').split(':')
            for body_size, declared in [(5000, 5000), (0, 10 ** 9), (100, 100)]:
                with socket.create_connection((host, int(port)), timeout=10) as s:
                    s.sendall(f'POST /api/answer HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n'
                              f'Content-Length: {declared}\r\nConnection: close\r\n\r\n'.encode() + b'x' * body_size)
                    head = s.recv(4096).decode('latin-1')
                    status = int(head.split()[1])
                    self.assertEqual(status, 400 if declared == 100 else 413, head)
                    self.assertIn('Content-Security-Policy:', head)
        finally:
            server.kill(signal.SIGTERM)
        self.assertEqual(exported(db), [])


def full_disk(lab_path, work):
    """In a private mount namespace: the study on a tmpfs with room for a few
    answers, one observer answering until the disk is full."""
    study_process.LAB = lab_path
    mnt = os.path.join(work, 'small-disk')
    os.makedirs(mnt, exist_ok=True)
    size = os.path.getsize(os.path.join(work, 'study.db'))
    room = (size // 4096 + 1) * 4096 + 32 * 1024 + 160 * 1024  # the file, its -shm, and a few answers' WAL
    subprocess.run(['mount', '-t', 'tmpfs', '-o', f'size={room}', 'tmpfs', mnt], check=True)
    db = os.path.join(mnt, 'study.db')
    shutil.copy(os.path.join(work, 'study.db'), db)
    server = Server(db)
    acks = os.path.join(work, 'full.acks')
    try:
        r = simulate(db, server.url, 1, acks, timeout=120)
    finally:
        server.kill(signal.SIGKILL)
    if r.returncode == 0:
        raise SystemExit('the observer answered everything: the disk never filled')
    for name in ('study.db', 'study.db-wal'):
        if os.path.exists(os.path.join(mnt, name)):
            shutil.copy(os.path.join(mnt, name), os.path.join(work, 'full-copy' + name[len('study'):]))
    ids = read_acks(acks) if os.path.exists(acks) else []
    print(json.dumps({'said': r.stderr, 'acknowledged': acknowledged(r.stdout), 'ids': ids}))


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == '--full-disk':
        full_disk(sys.argv[2], sys.argv[3])
    else:
        unittest.main()
