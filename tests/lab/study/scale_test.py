#!/usr/bin/python3
"""tarvelon-lab scale on studies answered by simulated observers through the
server: the same bytes run to run, the truth's order recovered, careless and
side-biased observers screened out, unanimous pairs without the prior named,
and the one-line refusals and notes of studies it cannot scale whole.

    scale_test.py LAB SAMPLE

Every wait is bounded.
"""
import csv
import io
import json
import os
import shutil
import tempfile
import unittest

import study_process
from study_process import Server, lab

WORK = None


def study(name):
    """A fresh copy of the module's unanswered study."""
    path = os.path.join(WORK, name + '.db')
    shutil.copyfile(os.path.join(WORK, 'blank.db'), path)
    return path


def answer(db, *simulate):
    """Serves the study on a free loopback port and answers it with
    `study simulate` and the given options, then stops the server."""
    server = Server(db)
    try:
        for options in simulate:
            lab('study', 'simulate', db, '--url', server.url, '--truth', 'psnr', '--span', '4', *options)
    finally:
        server.kill()


def scales(db, *options):
    out = os.path.join(WORK, 'scale.json')
    lab('scale', db, '--json', out, '--resamples', '100', *options)
    with open(out) as f:
        return json.load(f)


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix='tarvelon-scale-')
    # Levels far enough apart that a side-biased observer's answers read as
    # wrong, not as noise.
    lab('report', study_process.SAMPLE, '--codec', 'jpeg:8,30,90', '--codec', 'webp:5,40,95', '--out', os.path.join(WORK, 'report'))
    lab('study', 'create', os.path.join(WORK, 'blank.db'), '--from', os.path.join(WORK, 'report'), '--crop', '128x96',
        '--views', 'plain,boosted', '--batch-size', '8', '--answers', '40')


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class Scale(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = study('answered')
        answer(cls.db, ['--observers', '30', '--seed', '1'])

    def test_the_same_bytes_run_to_run_and_on_any_number_of_threads(self):
        outputs = []
        for threads in ('1', '6', '6'):
            csv_path = os.path.join(WORK, f'scale-{len(outputs)}.csv')
            lab('scale', self.db, '--csv', csv_path, '--resamples', '200', '--threads', threads)
            with open(csv_path, 'rb') as f:
                outputs.append(f.read())
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[1], outputs[2])
        rows = list(csv.DictReader(io.StringIO(outputs[0].decode())))
        self.assertEqual({r['answers'] for r in rows}, {'plain', 'boosted', 'joint'})
        for r in rows:
            self.assertTrue(r['jnd'], r)
            self.assertLessEqual(float(r['jnd_low']), float(r['jnd']), r)
            self.assertGreaterEqual(float(r['jnd_high']), float(r['jnd']), r)
            self.assertTrue(r['quality'] or r['factor'], r)

    def test_the_scale_follows_the_truth_and_every_metric_is_held_against_it(self):
        s = scales(self.db, '--metrics')
        # The simulated truth is PSNR's order: the scale falls as PSNR rises.
        psnr = next(m for m in s['metrics'] if m['metric'] == 'psnr')
        self.assertLess(psnr['srocc'], -0.7)
        self.assertLessEqual(psnr['srocc_low'], psnr['srocc'])
        self.assertGreater(psnr['plcc'], 0.7)
        # No sweep row has Butteraugli unless asked: an empty figure with a note.
        butteraugli = next(m for m in s['metrics'] if m['metric'] == 'butteraugli_3norm')
        self.assertIsNone(butteraugli['srocc'])
        self.assertIn('no scaled image', butteraugli['note'])
        names = {m['metric'] for m in s['metrics'] if m['srocc'] is not None}
        self.assertEqual(len(s['tests']), len(s['metrics']) * (len(s['metrics']) - 1) // 2)
        for t in s['tests']:
            if t['p'] is None:
                self.assertTrue(t['note'], t)
            else:
                self.assertIn(t['first'], names)
                self.assertTrue(0 <= t['p'] <= 1, t)

    def test_unanimous_pairs_without_the_prior_are_named_not_infinite(self):
        # Observers that never err: every pair a few levels apart is unanimous.
        db = study('unanimous')
        answer(db, ['--observers', '6', '--noise', '0.01', '--seed', '2'])
        with_prior = scales(db)
        self.assertTrue(all(r['jnd'] is not None for r in with_prior['scales']))
        without = scales(db, '--prior', 'none')
        self.assertTrue(any('unbounded' in n for n in without['notes']), without['notes'])
        self.assertTrue(any(r['jnd'] is None and 'unbounded' in r['note'] for r in without['scales']))


class Screening(unittest.TestCase):
    def test_careless_observers_fail_the_traps_and_side_biased_ones_are_flagged(self):
        # Leaning 6 JND to the left: every bias answer "left" (8 of 8 flag
        # the side at p < 0.01), every trap still seen.
        db = study('screened')
        answer(db, ['--observers', '24', '--seed', '3'], ['--observers', '8', '--careless', '1', '--seed', '4'],
               ['--observers', '4', '--side-bias', '6', '--seed', '5'])
        status = json.loads(lab('study', 'status', db, '--json').stdout)
        self.assertGreater(status['rejected_by_trap'] + status['rejected_by_bias'], 0, status)
        s = scales(db)
        self.assertGreater(s['batches_rejected'], 0)
        flagged = {o['participant'] for o in s['observers'] if o['flagged']}
        # Participants in the order they joined: 24 careful, 8 careless, 4 side-biased.
        joined = sorted(o['participant'] for o in s['observers'])
        careless, biased = set(joined[24:32]), set(joined[32:])
        self.assertTrue(biased <= flagged, s['observers'])
        # Careless batches that passed the traps by luck read as outliers.
        kept_careless = {o['participant'] for o in s['observers'] if o['participant'] in careless}
        if kept_careless:
            self.assertTrue(flagged & kept_careless, s['observers'])
        # Which batch each simulated observer gets depends on the server's
        # threads, so the careful observers' answers differ run to run: a few
        # of them may fall past the outlier rule's cut by chance.
        self.assertLessEqual(len(flagged - careless - biased), 3, s['observers'])
        dropped = scales(db, '--drop-outliers')
        self.assertEqual({o['participant'] for o in dropped['observers'] if o['dropped']}, flagged)
        self.assertLess(sum(r['count'] for r in dropped['scales']), sum(r['count'] for r in s['scales']))


class Refusals(unittest.TestCase):
    def test_a_study_without_answers_is_refused_in_one_line(self):
        r = lab('scale', study('empty'), check=False)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, '')
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        self.assertIn('nothing to scale', r.stderr)

    def test_an_image_no_kept_answer_shows_is_an_empty_cell_with_a_note(self):
        db = study('partial')
        answer(db, ['--observers', '1', '--batches', '1', '--seed', '6'])
        s = scales(db)
        empty = [r for r in s['scales'] if r['jnd'] is None]
        self.assertTrue(empty, 'one batch answered should leave images unanswered')
        self.assertTrue(all(r['note'] == 'no answer' and r['count'] == 0 for r in empty), empty)
        self.assertTrue(any(r['jnd'] is not None for r in s['scales']))

    def test_a_file_that_is_no_study_is_refused_in_one_line(self):
        path = os.path.join(WORK, 'not-a-study.db')
        with open(path, 'w') as f:
            f.write('plain text\n')
        r = lab('scale', path, check=False)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)


if __name__ == '__main__':
    unittest.main()
