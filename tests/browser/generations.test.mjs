// The report's generations chart in Chromium: a line a setting over k = 1..N
// at the means of results.csv's rows, none with one generation; and a later
// generation's picture in the viewer.
import {test, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {lab, work, browser, parseCsv, smallPictures} from './fixture.mjs';

const dir = smallPictures('generations', 3);
let context;
after(async () => { await context?.close(); fs.rmSync(work, {recursive: true, force: true}); });

async function reportOf(generations) {
  const out = path.join(dir, `report-${generations}`);
  const run = spawnSync(path.resolve(lab), ['report', 'pics', '--factors', '2', '--codec', 'jpeg:40,90', '--generations',
                              String(generations), '--out', out], {cwd: dir, encoding: 'utf8'});
  assert.equal(run.status, 0, `report: status ${run.status}: ${run.stderr}`);
  const csv = parseCsv(fs.readFileSync(path.join(out, 'results.csv'), 'utf8'));
  context ??= await browser();
  const page = await context.newPage();
  await page.goto(pathToFileURL(path.join(out, 'index.html')).href, {waitUntil: 'load'});
  await page.waitForSelector('html[data-ready]', {state: 'attached'});
  return {page, rows: csv.slice(1).map(f => Object.fromEntries(csv[0].map((name, i) => [name, f[i]])))};
}

test('with 3 generations a line a setting over k = 1..3 at the means of the rows; with 1 no chart', async () => {
  const N = 3;
  const {page, rows} = await reportOf(N);
  const drawn = await page.$$eval('#charts .generations svg[data-column="psnr"] .generation-series', gs =>
    gs.map(g => [g.dataset.series, g.dataset.means.split(';').map(m => m.split(' ').map(Number))]));
  const want = new Map();
  for (const r of rows) {
    const name = r.codec === 'scheme' ? `scheme s${r.factor}` : `${r.codec} q${r.quality}`;
    const at = want.get(name) || new Map();
    const k = Number(r.generation);
    at.set(k, [...(at.get(k) || []), Number(r.psnr)]);
    want.set(name, at);
  }
  assert.deepEqual(drawn.map(d => d[0]), ['scheme s2', 'jpeg q40', 'jpeg q90']);
  for (const [name, means] of drawn) {
    assert.deepEqual(means.map(m => m[0]), [1, 2, 3], name);
    for (const [k, v] of means) {
      const vs = want.get(name).get(k);
      const mean = vs.reduce((a, b) => a + b, 0) / vs.length;
      assert.ok(Math.abs(v - mean) < 1e-4 * Math.abs(mean), `${name} k=${k}: ${v} against ${mean}`);
    }
  }
  assert.equal(await page.locator('#charts .generations svg .generation-series').first().isVisible(), true);
  // A later generation's picture opens in the viewer, named as its row.
  const last = rows.findIndex(r => r.codec === 'jpeg' && r.generation === String(N));
  const fig = page.locator('figure.viewer').first();
  assert.match(await fig.locator(`select.side-b option[value="${last}"]`).textContent(), /, generation 3$/);
  await fig.locator('select.side-b').selectOption(String(last));
  await fig.scrollIntoViewIfNeeded();
  await page.waitForFunction(([f, file]) => [...f.querySelectorAll('img')].some(i =>
    i.src.endsWith(file) && i.complete && i.naturalWidth === 64), [await fig.elementHandle(), `r${last}.jpg`]);

  const one = await reportOf(1);
  assert.equal(await one.page.locator('#generations-data').count(), 0);
  assert.equal(await one.page.locator('#charts .generations svg').count(), 0);
});
