#!/usr/bin/python3
"""study serve --design active answered by study simulate over loopback: every
acknowledged answer stored once, across a kill -9 and a restart; each batch
the design made holds its catch questions and compares images of one
source; and tarvelon-lab scale scales the study it gives, in the truth's
order.

    active_serve_test.py LAB SAMPLE

Every wait is bounded.
"""
import json
import os
import shutil
import sqlite3
import tempfile
import unittest

import study_process
from study_process import Server, lab

WORK = None


def serve(db):
    """study serve --design active on a free loopback port, refitting often."""
    return Server(db, '--design', 'active', '--refit-answers', '5', '--refit-ms', '50')


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix='tarvelon-active-')
    lab('report', study_process.SAMPLE, '--codec', 'jpeg:8,30,90', '--codec', 'webp:5,40,95', '--out', os.path.join(WORK, 'report'))
    lab('study', 'create', os.path.join(WORK, 'study.db'), '--from', os.path.join(WORK, 'report'), '--crop', '128x96',
        '--views', 'plain,boosted', '--batch-size', '8', '--answers', '30')


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class ActiveDesign(unittest.TestCase):
    def test_served_answered_restarted_and_scaled(self):
        db = os.path.join(WORK, 'study.db')
        acks = os.path.join(WORK, 'acks')
        acknowledged = 0
        # Two runs of the server, the first killed outright.
        for observers, seed in ((8, '1'), (6, '2')):
            server = serve(db)
            try:
                r = lab('study', 'simulate', db, '--url', server.url, '--truth', 'psnr', '--span', '4', '--observers',
                        str(observers), '--seed', seed, '--acks', acks)
                acknowledged += int(r.stdout.split()[-1])
            finally:
                server.kill()
        with open(acks) as f:
            ids = f.read().split()
        self.assertEqual(len(ids), acknowledged)
        self.assertEqual(len(set(ids)), len(ids))

        con = sqlite3.connect(db)
        try:
            stored = [row[0] for row in con.execute('SELECT request_id FROM answer')]
            self.assertEqual(sorted(stored), sorted(ids), 'every acknowledged answer stored, once')
            (last_planned,) = con.execute("SELECT CAST(value AS INTEGER) FROM setting WHERE key = 'active_after_batch'").fetchone()
            made = con.execute('SELECT count(*) FROM batch WHERE id > ?', (last_planned,)).fetchone()[0]
            served = con.execute('SELECT count(*) FROM assignment WHERE batch_id > ?', (last_planned,)).fetchone()[0]
            self.assertEqual(con.execute('SELECT count(*) FROM assignment WHERE batch_id <= ?', (last_planned,)).fetchone()[0], 0,
                             'the fixed plan\'s batches are not served')
            self.assertEqual(made, served)
            self.assertGreater(made, 0)
            views = dict(con.execute('SELECT b.view, count(*) FROM assignment x JOIN batch b ON b.id = x.batch_id GROUP BY b.view'))
            self.assertLessEqual(abs(views.get('plain', 0) - views.get('boosted', 0)), 1, views)
            for (batch,) in con.execute('SELECT id FROM batch WHERE id > ?', (last_planned,)).fetchall():
                rows = con.execute('''
SELECT q.kind, q.view, b.view, q.source_id, l.source_id, r.source_id, l.role, r.role, q.left_id = q.right_id
FROM batch_question bq JOIN question q ON q.id = bq.question_id JOIN batch b ON b.id = bq.batch_id
JOIN image l ON l.id = q.left_id JOIN image r ON r.id = q.right_id WHERE bq.batch_id = ?''', (batch,)).fetchall()
                kinds = [row[0] for row in rows]
                self.assertEqual(len(rows), 8)
                self.assertEqual(kinds.count('bias'), 2)
                self.assertEqual(kinds.count('trap'), 2)
                for kind, qview, bview, source, ls, rs, lrole, rrole, same in rows:
                    self.assertEqual(qview, bview)
                    self.assertEqual(len({source, ls, rs}), 1)
                    if kind in ('same_codec', 'cross_codec'):
                        self.assertFalse(same)
                        self.assertNotIn('trap', (lrole, rrole))
                        self.assertIn('test', (lrole, rrole))
            psnr = {row[0]: json.loads(row[1])['psnr'] for row in
                    con.execute("SELECT setting, metrics FROM image WHERE role = 'test'")}
        finally:
            con.close()

        out = os.path.join(WORK, 'scale.json')
        lab('scale', db, '--json', out, '--resamples', '50')
        with open(out) as f:
            scales = json.load(f)['scales']
        for view in ('plain', 'boosted'):
            rows = [s for s in scales if s['answers'] == view]
            self.assertEqual({s['setting'] for s in rows}, set(psnr))
            for s in rows:
                self.assertIsNotNone(s['jnd'], s)
                self.assertLessEqual(s['jnd_low'], s['jnd'])
                self.assertLessEqual(s['jnd'], s['jnd_high'])
            # The truth's order: the more PSNR, the fewer JND, for most pairs.
            pairs = [(a, b) for a in rows for b in rows if psnr[a['setting']] > psnr[b['setting']] + 1]
            agree = sum(a['jnd'] < b['jnd'] for a, b in pairs)
            self.assertGreaterEqual(agree, 0.8 * len(pairs), (view, rows))


if __name__ == '__main__':
    unittest.main()
