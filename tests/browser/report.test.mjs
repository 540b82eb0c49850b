// The lab's report page in a real browser: the system's headless Chromium,
// driven through playwright-core. A report of generated photograph-like
// pictures, a photograph of scikit-image's and the bundled sample is built
// with the built tarvelon-lab, opened from the file system, and used as a
// person would.
//
//   TARVELON_LAB=build/tarvelon-lab TARVELON_SAMPLE=samples/chelsea.bmp \
//   TARVELON_OUT=build/tests/browser node --test tests/browser/report.test.mjs
//
// CHROMIUM names the browser when it is not `chromium` on PATH. The test fails
// when node's packages (npm ci), the browser or the lab are missing.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {photo, writeBmp, readPng} from './pictures.mjs';

const need = name => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set (CTest sets it; see the top of this file)`);
  return v;
};
const lab = need('TARVELON_LAB'), sample = need('TARVELON_SAMPLE');
const out = path.resolve(need('TARVELON_OUT'));

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter))
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch {}
    }
  throw new Error('chromium is not on PATH and CHROMIUM is not set: run tools/install-deps.sh');
}

async function playwright() {
  try {
    return await import('playwright-core');
  } catch (e) {
    throw new Error(`playwright-core is missing (${e.message}): run tools/install-deps.sh, which runs npm ci in tests/browser`);
  }
}

// Factor 1 cannot be decoded and one picture cannot be read: their rows
// fail, and the page must say so.
const factors = '0,1,2,6', codec = 'jpeg:40,90';
const settings = factors.split(',').length + codec.split(/[:,]/).length - 1;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelon-browser-'));
const reportDir = path.join(work, 'report');
let context, page, csv, rows;
const problems = [], requests = [];

// The fields of each line of a CSV text.
function parseCsv(text) {
  const lines = [];
  let fields = [], field = '', quoted = false;
  for (let i = 0; i < text.length; ++i) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; ++i; }
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { fields.push(field); field = ''; }
    else if (c === '\n') { fields.push(field); lines.push(fields); fields = []; field = ''; }
    else field += c;
  }
  return lines;
}

before(async () => {
  fs.mkdirSync(out, {recursive: true});
  fs.mkdirSync(path.join(work, 'pics'));
  writeBmp(path.join(work, 'pics', 'meadow.bmp'), photo(160, 120, 1));
  writeBmp(path.join(work, 'pics', 'odd size.bmp'), photo(97, 61, 2));
  fs.writeFileSync(path.join(work, 'pics', 'broken.bmp'), 'BM and then nothing a picture needs');
  fs.copyFileSync(sample, path.join(work, 'sample.bmp'));
  // A photograph nobody tuned the page for, as PNG.
  const photograph = '/usr/lib/python3/dist-packages/skimage/data/coffee.png';
  assert.ok(fs.existsSync(photograph), `${photograph} is missing: install python3-skimage (tools/install-deps.sh)`);
  fs.copyFileSync(photograph, path.join(work, 'pics', 'coffee.png'));
  const run = spawnSync(lab, ['report', 'pics', 'sample.bmp', '--factors', factors, '--codec', codec, '--out', 'report'],
                        {cwd: work, encoding: 'utf8'});
  assert.equal(run.error, undefined, `cannot run ${lab}: ${run.error}`);
  assert.equal(run.status, 1, `report: status ${run.status}: ${run.stderr}`);
  assert.equal(run.stdout, path.join(fs.realpathSync(work), 'report', 'index.html') + '\n');
  csv = parseCsv(fs.readFileSync(path.join(reportDir, 'results.csv'), 'utf8'));
  rows = csv.slice(1).map(f => Object.fromEntries(csv[0].map((name, i) => [name, f[i]])));

  const {chromium} = await playwright();
  context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(work, 'profile-')), {
    executablePath: findChromium(),
    headless: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--force-color-profile=srgb'],
    viewport: {width: 1280, height: 900},
    deviceScaleFactor: 1,
  });
  page = await context.newPage();
  page.on('console', m => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', e => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', r => problems.push(`failed request: ${r.url()} (${r.failure()?.errorText})`));
  page.on('request', r => requests.push(r.url()));
  await page.goto(pathToFileURL(path.join(reportDir, 'index.html')).href, {waitUntil: 'load'});
});

after(async () => {
  await context?.close();
  fs.rmSync(work, {recursive: true, force: true});
});

const viewerOf = name => page.locator('figure.viewer', {has: page.locator('.name', {hasText: name})});

// A screenshot of the viewer's stage with a margin of 3 pixels, as RGB
// pixels: the stage may sit between device pixels, so where its pictures
// start is found by fitting (fit below).
async function shoot(fig, file) {
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  const box = await fig.locator('.stage').boundingBox();
  const clip = {x: Math.floor(box.x) - 3, y: Math.floor(box.y) - 3,
                width: Math.ceil(box.width) + 6, height: Math.ceil(box.height) + 6};
  const png = await page.screenshot({clip});
  if (file) fs.writeFileSync(path.join(out, file), png);
  return readPng(png);
}

// The part of the screenshot, of `want`'s size, that fits it best.
function fit(shot, want) {
  let best = null;
  for (let dy = 0; dy + want.height <= shot.height; ++dy)
    for (let dx = 0; dx + want.width <= shot.width; ++dx) {
      const data = new Uint8Array(3 * want.width * want.height);
      for (let y = 0; y < want.height; ++y)
        data.set(shot.data.subarray(3 * ((y + dy) * shot.width + dx), 3 * ((y + dy) * shot.width + dx + want.width)),
                 3 * y * want.width);
      const part = {width: want.width, height: want.height, data};
      const d = distance(part, want, 0, want.width);
      if (!best || d < best.d) best = {d, part};
    }
  return best.part;
}

// Mean absolute difference per sample between columns [x0, x1) of two pictures.
function distance(a, b, x0, x1) {
  let sum = 0, n = 0;
  for (let y = 0; y < a.height; ++y)
    for (let x = Math.round(x0); x < Math.round(x1); ++x)
      for (let k = 0; k < 3; ++k, ++n) sum += Math.abs(a.data[3 * (y * a.width + x) + k] - b.data[3 * (y * b.width + x) + k]);
  return sum / n;
}

const picture = file => readPng(fs.readFileSync(path.join(reportDir, file)));
const rowOf = (name, factor) => rows.findIndex(r => r.picture === name && r.factor === String(factor));

test('opens from the file system with no error and nothing but file: requests', async () => {
  assert.deepEqual(problems, []);
  assert.ok(requests.length > 0);
  assert.deepEqual(requests.filter(u => !u.startsWith('file:')), []);
  // Lazily: no heat map is loaded before it is asked for, and no more than
  // one reconstruction a picture.
  assert.equal(requests.filter(u => /\/pictures\/e\d+\.png$/.test(u)).length, 0);
  assert.ok(requests.filter(u => /\/pictures\/r\d+\.png$/.test(u)).length <= 3);
  const html = fs.readFileSync(path.join(reportDir, 'index.html'), 'utf8');
  assert.doesNotMatch(html, /(src|href)="(https?:)?\/\//);
  // Where the results came from: results.json's "lab" object, in the header.
  const header = await page.locator('header').innerText();
  assert.match(header, /tarvelon-lab \d+\.\d+\.\d+\.\d+/);
  const {lab} = JSON.parse(fs.readFileSync(path.join(reportDir, 'results.json'), 'utf8'));
  assert.ok(header.includes(lab.date), header);
  for (const [name, version] of Object.entries(lab.libraries))
    assert.ok(header.includes(`${name} ${version}`), `${name} ${version} in\n${header}`);
  assert.ok(header.includes(`libjxl, effort=${lab.scheme.coder_settings.effort}`), header);
  assert.ok(header.includes(`libjpeg-turbo: ${codec}`), header);
});

test('the table equals results.csv cell for cell, failed rows marked', async () => {
  const head = await page.locator('#results thead th').allInnerTexts();
  assert.deepEqual(head, csv[0]);
  const cells = await page.locator('#results tbody tr').evaluateAll(trs =>
    trs.map(tr => ({id: tr.id, failed: tr.classList.contains('failed'),
                    fields: [...tr.cells].map(td => td.dataset.v), shown: [...tr.cells].map(td => td.textContent)})));
  assert.deepEqual(cells.map(c => c.fields), csv.slice(1));
  assert.deepEqual(cells.map(c => c.id), rows.map((_, i) => `row-${i}`));
  assert.deepEqual(cells.map(c => c.failed), rows.map(r => r.error !== ''));
  assert.ok(rows.some(r => r.error !== '') && rows.some(r => r.error === ''));
  // Shown as in the lab's table: PSNR to two decimals, of the value itself
  // (results.json's), not of the CSV's three.
  const psnr = csv[0].indexOf('psnr');
  const json = JSON.parse(fs.readFileSync(path.join(reportDir, 'results.json'), 'utf8')).rows;
  cells.forEach((c, i) => {
    const v = rows[i].psnr;
    assert.equal(c.shown[psnr], v === '' || v === 'inf' ? v : json[i].psnr.toFixed(2));
  });
});

test('every picture it shows decodes', async () => {
  assert.equal(await page.locator('figure.viewer').count(), 5);
  assert.match(await viewerOf('pics/broken.bmp').innerText(), /pics\/broken\.bmp: .+/);
  assert.equal(await viewerOf('pics/broken.bmp').locator('img').count(), 0);
  const figures = page.locator('figure.viewer', {has: page.locator('.stage')});
  assert.equal(await figures.count(), 4);
  for (const fig of await figures.all()) {
    await fig.locator('input.heat').check();
    const options = await fig.locator('select.choice option').evaluateAll(os => os.map(o => ({value: o.value, disabled: o.disabled})));
    // One option a factor or a codec's quality, the failed one disabled.
    assert.equal(options.length, settings);
    assert.deepEqual(options.map(o => o.disabled), rows.filter((_, i) => options.some(o => +o.value === i)).map(r => r.error !== ''));
    for (const o of options.filter(o => !o.disabled)) {
      await fig.locator('select.choice').selectOption(o.value);
      await fig.scrollIntoViewIfNeeded();
      const shown = await fig.locator('img').evaluateAll(async imgs => {
        for (const img of imgs) { img.loading = 'eager'; img.hidden = false; }
        await Promise.all(imgs.map(img => img.decode().catch(() => {})));
        return imgs.map(img => ({src: img.getAttribute('src'), width: img.naturalWidth}));
      });
      for (const s of shown) assert.ok(s.src && s.width > 0, `${s.src} does not decode`);
      assert.ok(shown.some(s => s.src === `pictures/r${o.value}.png`));
      assert.ok(shown.some(s => s.src === `pictures/e${o.value}.png`));
    }
    await fig.evaluate(f => f.querySelectorAll('img').forEach(img => { img.hidden = false; }));
    await fig.locator('input.heat').uncheck();
  }
  // The page's own pictures only, each a file the report wrote.
  const written = fs.readdirSync(path.join(reportDir, 'pictures')).map(f => `pictures/${f}`);
  const used = requests.filter(u => u.includes('/pictures/')).map(u => 'pictures/' + u.split('/pictures/')[1]);
  for (const u of used) assert.ok(written.includes(u), u);
  assert.deepEqual(problems, []);
});

// What the stage should show: each screen pixel from the original left of the
// split and from `right` beyond it, through the view (zoom z, then shift).
function expected(original, right, splitX, {z, x, y}) {
  const {width, height} = original, data = new Uint8Array(3 * width * height);
  for (let sy = 0; sy < height; ++sy)
    for (let sx = 0; sx < width; ++sx) {
      const from = sx < splitX ? original : right;
      const ix = Math.min(width - 1, Math.floor((sx - x) / z)), iy = Math.min(height - 1, Math.floor((sy - y) / z));
      for (let k = 0; k < 3; ++k) data[3 * (sy * width + sx) + k] = from.data[3 * (iy * width + ix) + k];
    }
  return {width, height, data};
}

// Left and right of the split (a few columns either side left out: the
// divider line), the mean difference per sample from what should be there.
function compare(screenshot, want, splitX) {
  const shot = fit(screenshot, want), w = shot.width;
  return [splitX > 3 ? distance(shot, want, 0, splitX - 3) : 0, splitX < w - 3 ? distance(shot, want, splitX + 3, w) : 0];
}

test('the range moves the split; the selector, the flip key, the heat map and the zoom change what is shown', async () => {
  const name = 'pics/meadow.bmp';
  const fig = viewerOf(name);
  await fig.scrollIntoViewIfNeeded();
  const original = photo(160, 120, 1); // the pixels the lab was given
  const two = rowOf(name, 2), six = rowOf(name, 6);
  const rec2 = picture(`pictures/r${two}.png`), rec6 = picture(`pictures/r${six}.png`);
  assert.ok(distance(original, rec2, 0, 160) > 20, 'factor 2 should look nothing like the original');
  const range = fig.locator('input.split'), stage = fig.locator('.stage');
  const flat = {z: 1, x: 0, y: 0};

  await fig.locator('select.choice').selectOption(String(two));
  // Drag the range's thumb to about a quarter of the way.
  const box = await range.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.25, box.y + box.height / 2, {steps: 5});
  await page.mouse.up();
  let at = Number(await range.inputValue()) / 1000 * 160;
  assert.ok(at > 20 && at < 60, `split at ${at}`);
  let shot = await shoot(fig, 'report-split.png');
  for (const d of compare(shot, expected(original, rec2, at, flat), at)) assert.ok(d < 3, `split: ${d}`);
  // The other way round fits badly: the split is where the range says.
  assert.ok(compare(shot, expected(rec2, original, at, flat), at).every(d => d > 20));

  // The arrow keys move it too, 2 % a press.
  const before = Number(await range.inputValue());
  await range.focus();
  for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowRight');
  assert.equal(Number(await range.inputValue()), before + 100);
  at = (before + 100) / 1000 * 160;
  shot = await shoot(fig);
  for (const d of compare(shot, expected(original, rec2, at, flat), at)) assert.ok(d < 3, `after the arrows: ${d}`);

  // Another factor from the selector.
  await fig.locator('select.choice').selectOption(String(six));
  shot = await shoot(fig);
  for (const d of compare(shot, expected(original, rec6, at, flat), at)) assert.ok(d < 3, `factor 6: ${d}`);

  // The flip key shows one whole, then the other; the range brings the split back.
  await stage.click();
  await page.keyboard.press('f');
  shot = await shoot(fig);
  assert.ok(distance(fit(shot, original), original, 0, 160) < 3, 'flipped to the original');
  await page.keyboard.press('f');
  shot = await shoot(fig);
  assert.ok(distance(fit(shot, rec6), rec6, 0, 160) < 3, 'flipped to the reconstruction');
  await range.focus();
  await page.keyboard.press('ArrowLeft');
  at = Number(await range.inputValue()) / 1000 * 160;

  // The heat map in place of the reconstruction.
  await stage.focus();
  await page.keyboard.press('h');
  shot = await shoot(fig);
  const heat = picture(`pictures/e${six}.png`);
  for (const d of compare(shot, expected(original, heat, at, flat), at)) assert.ok(d < 3, `heat map: ${d}`);
  await page.keyboard.press('h');

  // Zoomed to 4x about the middle, pixel for pixel, the same view for both.
  await fig.locator('select.zoom').selectOption('4');
  const transforms = await fig.locator('img').evaluateAll(imgs => imgs.map(i => i.style.transform));
  assert.equal(new Set(transforms).size, 1);
  shot = await shoot(fig);
  const zoomed = {z: 4, x: 80 - 80 * 4, y: 60 - 60 * 4};
  for (const d of compare(shot, expected(original, rec6, at, zoomed), at)) assert.ok(d < 3, `zoomed: ${d}`);
  const css = await fig.locator('img.original').evaluate(i => getComputedStyle(i).imageRendering);
  assert.equal(css, 'pixelated');
  await page.keyboard.press('0');
  assert.deepEqual(problems, []);
});

test('a click on a header sorts the rows', async () => {
  const th = page.locator('#results thead th', {hasText: /^psnr$/});
  const column = csv[0].indexOf('psnr');
  const values = () => page.locator('#results tbody tr').evaluateAll((trs, c) => trs.map(tr => tr.cells[c].dataset.v), column);
  const check = (got, dir) => {
    const filled = got.filter(v => v !== '').map(Number);
    assert.deepEqual(got.slice(filled.length).filter(v => v !== ''), [], 'empty cells last');
    assert.deepEqual(filled, [...filled].sort((a, b) => dir * (a - b)));
    assert.equal(got.length, rows.length);
  };
  await th.click();
  check(await values(), 1);
  assert.equal(await th.getAttribute('aria-sort'), 'ascending');
  await th.click();
  check(await values(), -1);
  assert.equal(await th.getAttribute('aria-sort'), 'descending');
  // Back in the CSV's order by the row number.
  await page.locator('#results thead th', {hasText: /^factor$/}).click();
  const factorsShown = await page.locator('#results tbody tr').evaluateAll(trs => trs.map(tr => Number(tr.cells[3].dataset.v)));
  assert.deepEqual(factorsShown, [...factorsShown].sort((a, b) => a - b));
});

test('the charts have one point per row in each panel, each linked to its row', async () => {
  const points = await page.locator('#charts svg circle.point').evaluateAll(cs =>
    cs.map(c => ({row: c.dataset.row, href: c.closest('a')?.getAttribute('href')})));
  const count = new Map();
  for (const p of points) {
    assert.equal(p.href, `#row-${p.row}`);
    count.set(p.row, (count.get(p.row) || 0) + 1);
  }
  // A panel for PSNR and one for SSIM; a row is in each where it has a value.
  rows.forEach((r, i) => {
    const want = r.error ? 0 : (r.psnr !== '' && r.psnr !== 'inf') + (r.ssim !== '');
    assert.equal(count.get(String(i)) || 0, want, `row ${i}`);
  });
  assert.ok(points.length >= rows.filter(r => !r.error).length);
  // Following a point's link shows its row.
  const first = page.locator('#charts svg circle.point').first();
  const row = await first.getAttribute('data-row');
  await first.scrollIntoViewIfNeeded();
  await first.click();
  assert.equal(await page.evaluate(() => location.hash), `#row-${row}`);
  assert.ok(await page.locator(`#row-${row}`).isVisible());
});

test('a screenshot of the sample for the README', async () => {
  await page.reload({waitUntil: 'load'});
  const fig = viewerOf('sample.bmp');
  await fig.locator('select.choice').selectOption(String(rowOf('sample.bmp', 0)));
  await fig.locator('select.zoom').selectOption('2');
  await fig.scrollIntoViewIfNeeded();
  await fig.evaluate(f => f.querySelector('img.original').decode());
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  fs.writeFileSync(path.join(out, 'report.png'), await fig.screenshot());
  assert.deepEqual(problems, []);
});
