// The study's page in headless Chromium, served by the built lab on
// loopback: an observer answers a plain and a boosted batch with the keyboard
// and the mouse, and the study file holds what was clicked; a closed tab
// comes back to its batch; a screen that cannot show one picture pixel a
// screen pixel is told so; the boosted view flickers at 10 Hz (on the page's
// own clock, driven by the test) and shows the lab's boosted pictures pixel
// for pixel.
import {before, after, test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {browser, lab, work} from './fixture.mjs';
import {photo, writeBmp, readPng} from './pictures.mjs';

const crop = {width: 96, height: 64};
const title = '<b>Lab & "co"</b>';
const servers = [];
let context;

function run(...args) {
  const r = spawnSync(lab, args, {cwd: work, encoding: 'utf8'});
  assert.equal(r.error, undefined, `cannot run ${lab}: ${r.error}`);
  assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

// study serve on a free loopback port; its address from its first line, at
// most 30 s away. With `room`, the study file is served from a tmpfs of that
// many bytes in a mount namespace of the server's own (as root).
function serve(db, room) {
  const small = path.join(work, 'small-disk');
  if (room) fs.mkdirSync(small, {recursive: true});
  const child = room
    ? spawn('unshare', ['--mount', '--propagation', 'private', 'sh', '-c',
                        'mount -t tmpfs -o size=$1 tmpfs "$2" && cp "$3" "$2/study.db" && exec "$4" study serve "$2/study.db"',
                        'sh', String(room), small, path.join(work, db), lab], {cwd: work, stdio: ['ignore', 'pipe', 'inherit']})
    : spawn(lab, ['study', 'serve', db], {cwd: work, stdio: ['ignore', 'pipe', 'inherit']});
  servers.push(child);
  return new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error('study serve printed no address in 30 s')), 30000);
    let text = '';
    child.stdout.on('data', d => {
      text += d;
      if (text.includes('\n')) { clearTimeout(timer); ok(text.trim()); }
    });
    child.on('exit', code => fail(new Error(`study serve ended with ${code}`)));
  });
}

function answers(db) {
  const [head, ...lines] = run('study', 'export', db, '--csv').trim().split('\n');
  const names = head.split(',');
  return lines.map(l => Object.fromEntries(l.split(',').map((v, i) => [names[i], v])));
}

// A picture of the study file, as the lab made it, straight from the file.
function studyPicture(db, id) {
  const r = spawnSync('/usr/bin/python3', ['-c',
    'import sqlite3, sys; sys.stdout.buffer.write(sqlite3.connect(sys.argv[1]).execute(' +
    '"SELECT png FROM picture WHERE id = ?", (int(sys.argv[2]),)).fetchone()[0])', path.join(work, db), String(id)]);
  assert.equal(r.status, 0, String(r.stderr));
  return readPng(r.stdout);
}

const canvasPixels = (page, side) => page.evaluate(side => {
  const c = document.getElementById(side);
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const rgb = [];
  for (let i = 0; i < d.length; i += 4) rgb.push(d[i], d[i + 1], d[i + 2]);
  return {width: c.width, height: c.height, css: c.getBoundingClientRect().width, rgb};
}, side);

function samePixels(got, want, what) {
  assert.equal(got.width, want.width, what);
  assert.equal(got.height, want.height, what);
  assert.equal(got.css, want.width, `${what}: one picture pixel a CSS pixel`);
  let differ = 0;
  for (let i = 0; i < want.data.length; ++i) differ += got.rgb[i] !== want.data[i];
  assert.equal(differ, 0, `${what}: samples that differ from the lab's picture (${JSON.stringify(got.rgb.slice(0, 6))} ${JSON.stringify(Array.from(want.data.slice(0, 6)))})`);
}

// The next batch the page is handed, as the server sent it.
const nextBatch = page => page.waitForResponse(r => r.url().endsWith('/api/batch')).then(r => r.json());

const state = page => page.evaluate(() => document.documentElement.dataset.state);
const waitState = (page, s) => page.waitForFunction(s => document.documentElement.dataset.state === s, s);
const position = page => page.evaluate(() => Number(document.getElementById('trial').dataset.position));

before(async () => {
  fs.mkdirSync(path.join(work, 'pics'), {recursive: true});
  writeBmp(path.join(work, 'pics', 'field.bmp'), photo(160, 120, 11));
  writeBmp(path.join(work, 'pics', 'hill.bmp'), photo(150, 100, 12));
  run('report', 'pics', '--factors', '2', '--codec', 'jpeg:30,70', '--codec', 'webp:60', '--out', 'report');
  for (const view of ['plain', 'boosted'])
    run('study', 'create', `${view}.db`, '--from', 'report', '--views', view, '--crop', `${crop.width}x${crop.height}`,
        '--batch-size', '4', '--bias', '1', '--traps', '1', '--answers', '5', '--title', title);
  // Many small batches, for an observer to answer until the disk is full.
  run('study', 'create', 'many.db', '--from', 'report', '--crop', `${crop.width}x${crop.height}`,
      '--batch-size', '3', '--bias', '1', '--traps', '1');
  context = await browser();
});

after(async () => {
  await context?.close();
  for (const s of servers) s.kill('SIGKILL');
  fs.rmSync(work, {recursive: true, force: true});
});

test('an observer answers a plain batch with keys and clicks, toggles first, and comes back to it', async () => {
  const url = await serve('plain.db');
  const page = await context.newPage();
  const handed = nextBatch(page);
  await page.goto(url);
  await waitState(page, 'intro');
  // The study's name is text, never markup.
  assert.equal(await page.title(), title);
  assert.equal(await page.locator('h1 b').count(), 0);
  await page.click('#start');
  await waitState(page, 'question');
  const batch = await handed;
  const clicked = new Map();
  const ways = [['key', 'ArrowLeft', 'left'], ['mouse', 'Right (→)', 'right'], ['key', 'ArrowDown', 'not_sure'],
                ['mouse', 'Left (←)', 'left']];
  let token = null;
  for (let k = 0; k < batch.questions.length; ++k) {
    const at = await position(page);
    const q = batch.questions.find(x => x.position === at);
    // No answer before a look at the original: the buttons wait for a toggle.
    assert.equal(await page.locator('#buttons button[data-choice=left]').isDisabled(), true);
    samePixels(await canvasPixels(page, 'left'), studyPicture('plain.db', q.left), 'the left side');
    if (k % 2) await page.click('#right'); else await page.keyboard.press(' ');
    // Toggled in place: both sides show the source.
    for (const side of ['left', 'right'])
      samePixels(await canvasPixels(page, side), studyPicture('plain.db', q.pivot), `${side} toggled to the source`);
    const [how, which, choice] = ways[k % ways.length];
    if (how === 'key') await page.keyboard.press(which); else await page.getByRole('button', {name: which}).click();
    clicked.set(at, choice);
    if (k === 1) {
      // The tab closed after two answers, opened again: the same batch, at its third question.
      await page.waitForFunction(at => Number(document.getElementById('trial').dataset.position) !== at, at);
      token = await page.evaluate(() => document.getElementById('token').textContent);
      await page.close();
      const back = await context.newPage();
      const again = nextBatch(back);
      await back.goto(`${url}#t=${token}`);
      await waitState(back, 'intro');
      assert.equal((await again).assignment, batch.assignment);
      assert.match(await back.textContent('#progress'), /^Question 3 of /);
      await back.click('#start');
      await waitState(back, 'question');
      return finish(back, batch, clicked, ways, k + 1);
    }
    await page.waitForFunction(at => document.documentElement.dataset.state !== 'question' ||
                               Number(document.getElementById('trial').dataset.position) !== at, at);
  }
  assert.fail('the batch ended before the tab was closed');
});

async function finish(page, batch, clicked, ways, from) {
  for (let k = from; k < batch.questions.length; ++k) {
    const at = await position(page);
    await page.keyboard.press(' ');
    const [how, which, choice] = ways[k % ways.length];
    if (how === 'key') await page.keyboard.press(which); else await page.getByRole('button', {name: which}).click();
    clicked.set(at, choice);
    await page.waitForFunction(at => document.documentElement.dataset.state !== 'question' ||
                               Number(document.getElementById('trial').dataset.position) !== at, at);
  }
  await page.waitForFunction(() => ['intro', 'finished'].includes(document.documentElement.dataset.state));
  const stored = answers('plain.db').filter(a => a.assignment === String(batch.assignment));
  assert.deepEqual(new Map(stored.map(a => [Number(a.position), a.choice])), clicked);
  for (const a of stored) {
    assert.equal(Number(a.pixel_ratio), 1);
    assert.ok(Number(a.screen_width) > 0 && Number(a.screen_height) > 0);
    assert.ok(Number(a.ms) > 0);
  }
  await page.close();
}

test('a screen that cannot show one picture pixel a screen pixel is told so, and asked nothing', async () => {
  const url = await serve('plain.db');
  for (const [what, options, said] of [
    ['a pixel ratio of 2', {deviceScaleFactor: 2}, /shows 2 screen pixels/],
    ['a window too small', {viewport: {width: 2 * crop.width, height: 300}}, /needs at least/],
  ]) {
    const small = await browser(options);
    try {
      const page = await small.newPage();
      await page.goto(url);
      await waitState(page, 'refused');
      assert.match(await page.textContent('#refused-why'), said, what);
      assert.equal(await page.locator('#trial').isVisible(), false, what);
    } finally {
      await small.close();
    }
  }
});

test('the boosted view flickers at 10 Hz for 8 s, shows the lab\'s boosted pictures, and takes keys and clicks', async () => {
  const url = await serve('boosted.db');
  const page = await context.newPage();
  // The page's clock stands still but when the test moves it.
  await page.clock.install({time: new Date('2027-01-01T00:00:00Z')});
  await page.clock.pauseAt(new Date('2027-01-01T00:00:01Z'));
  const handed = nextBatch(page);
  await page.goto(url);
  await waitState(page, 'intro');
  await page.click('#start');
  await waitState(page, 'question');
  const batch = await handed;
  const at = await position(page);
  const q = batch.questions.find(x => x.position === at);
  const phase = () => page.evaluate(() => document.getElementById('trial').dataset.phase);

  // The pixels of each phase are the lab's: its boosted test images, then the
  // boosted source on both sides.
  assert.equal(await phase(), 'test');
  for (const side of ['left', 'right'])
    samePixels(await canvasPixels(page, side), studyPicture('boosted.db', q[side]), `${side}, boosted`);
  // 100 ms and the frame that draws it.
  await page.clock.runFor(100 + 17);
  assert.equal(await phase(), 'source');
  for (const side of ['left', 'right'])
    samePixels(await canvasPixels(page, side), studyPicture('boosted.db', q.pivot), `${side}, the boosted source`);

  // Each phase lasts 100 ms (to a frame) over two seconds of the page's clock.
  const changes = [];
  let last = await phase();
  for (let t = 0; t < 2000; t += 8) {
    await page.clock.runFor(8);
    const now = await phase();
    if (now !== last) changes.push(t);
    last = now;
  }
  assert.ok(changes.length >= 19 && changes.length <= 21, `${changes.length} changes in 2 s`);
  for (let i = 1; i < changes.length; ++i) {
    const gap = changes[i] - changes[i - 1];
    assert.ok(gap >= 80 && gap <= 120, `a phase of ${gap} ms`);
  }
  // Shown for 8 s, then blank.
  await page.clock.runFor(8000);
  assert.equal(await phase(), 'blank');

  const ways = [['mouse', 'Left (←)', 'left'], ['key', 'ArrowRight', 'right'], ['key', 'ArrowDown', 'not_sure'],
                ['mouse', 'Not sure (↓)', 'not_sure']];
  const clicked = new Map();
  for (let k = 0; k < batch.questions.length; ++k) {
    const now = await position(page);
    const [how, which, choice] = ways[k % ways.length];
    if (how === 'key') await page.keyboard.press(which); else await page.getByRole('button', {name: which}).click();
    clicked.set(now, choice);
    await page.waitForFunction(at => document.documentElement.dataset.state !== 'question' ||
                               Number(document.getElementById('trial').dataset.position) !== at, now);
  }
  await page.waitForFunction(() => ['intro', 'finished'].includes(document.documentElement.dataset.state));
  const stored = answers('boosted.db').filter(a => a.assignment === String(batch.assignment));
  assert.deepEqual(new Map(stored.map(a => [Number(a.position), a.choice])), clicked);
  assert.ok(stored.every(a => a.view === 'boosted'));
  await page.close();
});

test('a full disk tells the observer the answer was not stored, and the page stays on the question', async () => {
  // The file, its -shm and the log of a few answers.
  const room = Math.ceil(fs.statSync(path.join(work, 'many.db')).size / 4096) * 4096 + 32 * 1024 + 96 * 1024;
  const url = await serve('many.db', room);
  const page = await context.newPage();
  await page.goto(url);
  let answered = 0;
  for (; answered < 300; ++answered) {
    await page.waitForFunction(() => ['intro', 'question', 'finished'].includes(document.documentElement.dataset.state) ||
                               document.getElementById('message').textContent !== '');
    if (await page.textContent('#message') !== '') break;
    const now = await state(page);
    assert.notEqual(now, 'finished', 'the study ran out of questions before the disk filled');
    if (now === 'intro') { await page.click('#start'); await waitState(page, 'question'); }
    const at = await position(page);
    await page.keyboard.press(' ');
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction(at => document.documentElement.dataset.state !== 'question' ||
                               Number(document.getElementById('trial').dataset.position) !== at ||
                               document.getElementById('message').textContent !== '', at);
    if (await page.textContent('#message') !== '') break;
  }
  assert.match(await page.textContent('#message'), /the study's disk is full, so this answer was not stored/);
  assert.ok(answered < 300);
  // Not stored, so not passed: the question is still the one on screen.
  assert.equal(await state(page), 'question');
  await page.close();
});
