// The report's Matched section in Chromium: after the BD table, its cells
// those of `tarvelon-lab matched results.json --csv` on the report's rows;
// and a page whose rows are all targets' still shows its pictures.
import {test, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {lab, work, browser, parseCsv, smallPictures} from './fixture.mjs';

const dir = smallPictures('matched', 5);
let context;
after(async () => { await context?.close(); fs.rmSync(work, {recursive: true, force: true}); });
const run = args => spawnSync(path.resolve(lab), args, {cwd: dir, encoding: 'utf8'});

test('the Matched section follows the BD table, cell for cell the matched command\'s CSV', async () => {
  const made = run(['report', 'pics', '--codec', 'jpeg', '--codec', 'webp', '--target', 'bpp=2.5,3.5',
                    '--target', 'psnr=30', '--out', 'rep']);
  // One picture's jpeg reaches no 2.5 bpp: its row fails, the table counts it.
  assert.equal(made.status, 1, made.stderr);
  // results.json: its figures whole (results.csv's are rounded, and a mean of
  // them can end a digit off), as sweep --matched reads them.
  const m = run(['matched', 'rep/results.json', '--csv', 'm.csv']);
  assert.equal(m.status, 0, m.stderr);
  const want = parseCsv(fs.readFileSync(path.join(dir, 'm.csv'), 'utf8'));
  assert.ok(want.length > 6);
  context = await browser();
  const page = await context.newPage();
  const problems = [];
  page.on('requestfailed', r => problems.push(`failed request: ${r.url()}`));
  page.on('pageerror', e => problems.push(`page error: ${e.message}`));
  await page.goto(pathToFileURL(path.join(dir, 'rep', 'index.html')).href, {waitUntil: 'load'});
  await page.waitForSelector('html[data-ready]', {state: 'attached'});
  const cells = await page.$$eval('#matched-table tr', trs => trs.map(tr => [...tr.cells].map(c => c.textContent)));
  assert.deepEqual(cells, want);
  assert.ok(await page.locator('#matched-table').isVisible());
  assert.equal(await page.evaluate(() =>
    document.getElementById('bd').compareDocumentPosition(document.getElementById('matched')) &
    Node.DOCUMENT_POSITION_FOLLOWING), 4);
  // Each viewer's original is there, though no row but a target's ran.
  for (const fig of await page.locator('figure.viewer').all()) {
    await fig.scrollIntoViewIfNeeded();
    await page.waitForFunction(f => [...f.querySelectorAll('img')].some(i =>
      /p\d+\.webp$/.test(i.src) && i.complete && i.naturalWidth > 0), await fig.elementHandle());
  }
  assert.deepEqual(problems, []);
});
