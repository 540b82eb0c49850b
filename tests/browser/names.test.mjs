// Pictures named as corpora name them, with a long start in common: at a
// narrow and a wide window every row of the results table shows a name no
// other picture's row shows, and so does the picture choice; and with one
// codec the BD and Matched sections say in one line why they compare nothing.
import {test, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {lab, work, browser} from './fixture.mjs';
import {photo, writeBmp} from './pictures.mjs';

const dir = path.join(work, 'names');
const names = ['kodak_photo_set_image_01.bmp', 'kodak_photo_set_image_02.bmp', 'kodak_photo_set_image_03.bmp',
               'kodak_photo_set_image_03_cropped_for_the_web.bmp'];
fs.mkdirSync(path.join(dir, 'pics'), {recursive: true});
names.forEach((n, i) => writeBmp(path.join(dir, 'pics', n), photo(40, 32, 20 + i)));
let context;
after(async () => { await context?.close(); fs.rmSync(work, {recursive: true, force: true}); });

// What a person sees of each picture cell: the characters that lie inside
// the cell's box, then an ellipsis where the rest is cut off.
const shownNames = page => page.$$eval('#results tbody tr', trs => trs.map(tr => {
  const td = tr.cells[0], text = td.lastChild;
  const cs = getComputedStyle(td);
  const right = td.getBoundingClientRect().right - parseFloat(cs.paddingRight) - parseFloat(cs.borderRightWidth);
  const range = document.createRange();
  let seen = 0;
  for (; seen < text.length; ++seen) {
    range.setStart(text, seen);
    range.setEnd(text, seen + 1);
    if (range.getBoundingClientRect().right > right + 0.5) break;
  }
  return {picture: tr.dataset.picture, shown: text.data.slice(0, seen) + (seen < text.length ? '…' : '')};
}));

test('names that share a long start are told apart at 420 and 1400 px; one codec compares nothing', async () => {
  const made = spawnSync(path.resolve(lab), ['report', 'pics', '--codec', 'jpeg:40,90', '--target', 'psnr=24',
                                             '--out', 'rep'], {cwd: dir, encoding: 'utf8'});
  assert.equal(made.status, 0, made.stderr);
  context = await browser();
  const page = await context.newPage(), problems = [];
  page.on('pageerror', e => problems.push(`page error: ${e.message}`));
  await page.goto(pathToFileURL(path.join(dir, 'rep', 'index.html')).href, {waitUntil: 'load'});
  await page.waitForSelector('html[data-ready]', {state: 'attached'});
  for (const width of [420, 1400, 420]) {
    await page.setViewportSize({width, height: 900});
    await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
    await page.locator('#results').scrollIntoViewIfNeeded();
    const rows = await shownNames(page);
    assert.equal(rows.length, names.length * 3); // two qualities and a target's row each
    for (const a of rows)
      for (const b of rows)
        if (a.picture !== b.picture) assert.notEqual(a.shown, b.shown, `at ${width} px: ${JSON.stringify(rows)}`);
    // Cut, a name keeps its end.
    for (const {shown} of rows) assert.match(shown, /\.bmp$/, `at ${width} px`);
  }
  const choices = await page.$$eval('#picture-filter option', os => os.slice(1).map(o => [o.textContent, o.title]));
  assert.deepEqual(choices.map(c => c[1]), names.map(n => 'pics/' + n).sort());
  assert.equal(new Set(choices.map(c => c[0])).size, names.length, JSON.stringify(choices));
  for (const [shown] of choices) assert.ok(shown.length <= 24 && shown.endsWith('.bmp'), shown);

  assert.equal(await page.locator('#bd-shown').textContent(),
               'No BD table against jpeg in psnr: one curve, the anchor jpeg: nothing to compare');
  assert.equal(await page.locator('#matched p.note').textContent(), 'one curve, the anchor jpeg: nothing to compare');
  assert.deepEqual(problems, []);
});
