// Codecs of one's own in the report, in Chromium: a report made from Python
// (tarvelon.report) with a codec written in Python and one defined by its
// command lines (docs/codecs/cjpeg.json) beside the built-in jpeg, each shown
// as any codec is: its rows in the table, its series in the charts and the
// legend, its settings in the header, its reconstructions in the viewer.
//
// Beyond fixture.mjs's variables: TARVELON_PYTHON, the interpreter the module
// was built for, with PYTHONPATH reaching it, and TARVELON_SOURCE, the
// checkout (CTest sets them).
import {test, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {work, browser, parseCsv, smallPictures} from './fixture.mjs';

const python = process.env.TARVELON_PYTHON, source = process.env.TARVELON_SOURCE;
const dir = smallPictures('own-codecs', 7);
let context;
after(async () => { await context?.close(); fs.rmSync(work, {recursive: true, force: true}); });

const script = `
import sys, tarvelon
tarvelon.codec_file(sys.argv[1])

class Mine:
    name = "pyjpeg"
    extension = "jpg"
    version = "1"
    def encode(self, rgb, quality):
        return tarvelon.codec("jpeg", quality).encode(rgb)
    def decode(self, data):
        return tarvelon.codec("jpeg", 50).decode(data)

said = tarvelon.report(sys.argv[2], sys.argv[3], factors="2",
                       codecs=[(Mine(), "40,90"), "cjpeg:40,90", "jpeg:40,90"])
assert said == [], said
`;

test('a codec written in Python and one defined by its command lines show as any codec does', async () => {
  assert.ok(python && source, 'TARVELON_PYTHON and TARVELON_SOURCE are not set (CTest sets them)');
  const out = path.join(dir, 'report');
  const run = spawnSync(python, ['-c', script, path.join(source, 'docs', 'codecs', 'cjpeg.json'), 'pics', out],
                        {cwd: dir, encoding: 'utf8'});
  assert.equal(run.error, undefined, `cannot run ${python}: ${run.error}`);
  assert.equal(run.status, 0, `report from Python: status ${run.status}: ${run.stderr}`);
  const csv = parseCsv(fs.readFileSync(path.join(out, 'results.csv'), 'utf8'));
  const rows = csv.slice(1).map(f => Object.fromEntries(csv[0].map((name, i) => [name, f[i]])));
  const mine = ['pyjpeg', 'cjpeg'];
  // Both pictures at both qualities, every row measured, the bytes jpeg's.
  for (const name of mine) {
    const own = rows.filter(r => r.codec === name);
    assert.equal(own.length, 4, name);
    for (const r of own) {
      assert.equal(r.error, '', `${name}: ${r.error}`);
      const jpeg = rows.find(j => j.codec === 'jpeg' && j.picture === r.picture && j.quality === r.quality);
      assert.equal(r.bytes, jpeg.bytes, `${name} q${r.quality}`);
      assert.equal(r.psnr, jpeg.psnr, `${name} q${r.quality}`);
    }
  }

  context = await browser();
  const page = await context.newPage();
  const problems = [];
  page.on('console', m => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', e => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', r => problems.push(`failed request: ${r.url()} (${r.failure()?.errorText})`));
  await page.goto(pathToFileURL(path.join(out, 'index.html')).href, {waitUntil: 'load'});
  await page.waitForSelector('html[data-ready]', {state: 'attached'});

  // The table is results.csv's, these codecs' rows among them.
  const cells = await page.locator('#results tbody tr').evaluateAll(trs => trs.map(tr => [...tr.cells].map(td => td.dataset.v)));
  assert.deepEqual(cells, csv.slice(1));
  // A series of its own in the legend and the charts, a point a row and panel.
  for (const name of mine) {
    assert.equal(await page.locator(`#charts .legend .entry[data-series="${name}"]`).count(), 1, name);
    const drawn = await page.$$eval(`#charts svg.panel path.points[data-series="${name}"]`,
                                    ps => ps.flatMap(p => p.dataset.rows.split(' ').map(Number)));
    const want = rows.flatMap((r, i) => r.codec === name ? [i] : []);
    assert.ok(drawn.length >= want.length, `${name}: ${drawn.length} points`);
    assert.deepEqual([...new Set(drawn)].sort((a, b) => a - b), want, name);
  }
  // The header says what each is: the version line of cjpeg, Python's version.
  await page.locator('header details.run summary').click();
  const header = await page.locator('header').innerText();
  assert.match(header, /Python, version 1: pyjpeg:40,90/);
  assert.match(header, /libjpeg-turbo version [^\n]*: cjpeg:40,90/);
  // Its reconstruction opens in the viewer, named as its row.
  for (const name of mine) {
    const row = rows.findIndex(r => r.codec === name && r.picture.endsWith('a.bmp') && r.quality === '40');
    const fig = page.locator('figure.viewer').first();
    assert.match(await fig.locator(`select.side-b option[value="${row}"]`).textContent(), new RegExp(`${name} q40`));
    await fig.locator('select.side-b').selectOption(String(row));
    await fig.scrollIntoViewIfNeeded();
    await page.waitForFunction(([f, file]) => [...f.querySelectorAll('img')].some(i =>
      i.src.endsWith(file) && i.complete && i.naturalWidth === 64), [await fig.elementHandle(), `r${row}.webp`]);
  }
  assert.deepEqual(problems, []);
});
