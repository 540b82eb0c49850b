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
  // The rows and the viewers come in just after the load event.
  await page.waitForSelector('html[data-ready]', {state: 'attached'});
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

// A picture of the report as the browser decodes it: its bytes handed to the
// page as a blob (a file: picture would taint the canvas), drawn and read back.
async function picture(file) {
  const b64 = fs.readFileSync(path.join(reportDir, file)).toString('base64');
  const {width, height, rgba} = await page.evaluate(async b64 => {
    const bytes = Uint8Array.from(atob(b64), c => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], {type: 'image/webp'}),
                                           {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d', {colorSpace: 'srgb'});
    g.drawImage(bitmap, 0, 0);
    const d = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return {width: bitmap.width, height: bitmap.height, rgba: btoa(s)};
  }, b64);
  return {width, height, data: Uint8Array.from(Buffer.from(rgba, 'base64'))};
}
// A cell's text as shown, without the link to the row's points.
const cellText = td => [...td.childNodes].filter(n => !n.classList?.contains('to-points')).map(n => n.textContent).join('');
const rowOf = (name, factor) => rows.findIndex(r => r.picture === name && r.factor === String(factor));

test('opens from the file system with no error and nothing but file: requests', async () => {
  assert.deepEqual(problems, []);
  assert.ok(requests.length > 0);
  assert.deepEqual(requests.filter(u => !u.startsWith('file:')), []);
  // Lazily: no more than one reconstruction a picture; no heat map is stored.
  assert.ok(requests.filter(u => /\/pictures\/r\d+\.webp$/.test(u)).length <= 4);
  const stored = fs.readdirSync(path.join(reportDir, 'pictures'));
  assert.deepEqual(stored.filter(f => !/^[pr]\d+\.webp$/.test(f)), []);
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
  const head = await page.locator('#results thead th').allTextContents();
  assert.deepEqual(head, csv[0]);
  const cells = await page.locator('#results tbody tr').evaluateAll(trs =>
    trs.map(tr => ({id: tr.id, failed: tr.classList.contains('failed'),
                    fields: [...tr.cells].map(td => td.dataset.v),
                    shown: [...tr.cells].map(td => [...td.childNodes].filter(n => !n.classList?.contains('to-points'))
                                                     .map(n => n.textContent).join(''))})));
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
  assert.match(await viewerOf('pics/broken.bmp').textContent(), /pics\/broken\.bmp: .+/);
  assert.equal(await viewerOf('pics/broken.bmp').locator('img').count(), 0);
  const figures = page.locator('figure.viewer', {has: page.locator('.stage')});
  assert.equal(await figures.count(), 4);
  for (const fig of await figures.all()) {
    await fig.locator('input.heat').check();
    const options = await fig.locator('select.side-b option:not([value="original"])')
      .evaluateAll(os => os.map(o => ({value: o.value, disabled: o.disabled})));
    // One option a factor or a codec's quality, the failed one disabled, and
    // the original; the left side offers the same.
    assert.equal(options.length, settings);
    assert.equal(await fig.locator('select.side-a option').count(), settings + 1);
    assert.deepEqual(options.map(o => o.disabled), rows.filter((_, i) => options.some(o => +o.value === i)).map(r => r.error !== ''));
    for (const o of options.filter(o => !o.disabled)) {
      await fig.locator('select.side-b').selectOption(o.value);
      await fig.scrollIntoViewIfNeeded();
      const shown = await fig.locator('img').evaluateAll(async imgs => {
        for (const img of imgs) { img.loading = 'eager'; img.hidden = false; }
        await Promise.all(imgs.map(img => img.decode().catch(() => {})));
        return imgs.map(img => ({src: img.getAttribute('src'), width: img.naturalWidth}));
      });
      for (const s of shown) assert.ok(s.src && s.width > 0, `${s.src} does not decode`);
      assert.ok(shown.some(s => s.src === `pictures/r${o.value}.webp`));
    }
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

// The heat map the page should draw of `pic` against `original` on an error
// scale of `top`: each pixel's largest channel difference through viridis.
const viridis = ['440154', '482878', '3e4a89', '31688e', '26828e', '1f9e89', '35b779', '6ece58', 'b5de2b', 'fde725']
  .map(c => [0, 1, 2].map(k => parseInt(c.slice(2 * k, 2 * k + 2), 16)));
function heatOf(original, pic, top) {
  const {width, height} = original, data = new Uint8Array(3 * width * height);
  for (let i = 0; i < width * height; ++i) {
    let e = 0;
    for (let k = 0; k < 3; ++k) e = Math.max(e, Math.abs(original.data[3 * i + k] - pic.data[3 * i + k]));
    const t = Math.min(1, e / top) * (viridis.length - 1), j = Math.min(viridis.length - 2, Math.floor(t));
    for (let k = 0; k < 3; ++k) data[3 * i + k] = Math.round(viridis[j][k] + (t - j) * (viridis[j + 1][k] - viridis[j][k]));
  }
  return {width, height, data};
}

test('the pictures are stored without loss: the originals exact, the reconstructions at their PSNR', async () => {
  const index = await viewerOf('pics/meadow.bmp').getAttribute('data-picture');
  assert.equal(distance(await picture(`pictures/p${index}.webp`), photo(160, 120, 1), 0, 160), 0);
  const psnrOf = (a, b) => {
    let sum = 0;
    for (let i = 0; i < a.data.length; ++i) sum += (a.data[i] - b.data[i]) ** 2;
    return 10 * Math.log10(255 * 255 / (sum / a.data.length));
  };
  const original = photo(160, 120, 1);
  for (const f of [0, 2, 6]) {
    const i = rowOf('pics/meadow.bmp', f);
    assert.ok(Math.abs(psnrOf(original, await picture(`pictures/r${i}.webp`)) - Number(rows[i].psnr)) < 0.0006,
              `factor ${f}`);
  }
});

test('the range moves the split; either side shows any setting; the flip key, the heat map and the zoom change what is shown', async () => {
  const name = 'pics/meadow.bmp';
  const fig = viewerOf(name);
  await fig.scrollIntoViewIfNeeded();
  const original = photo(160, 120, 1); // the pixels the lab was given
  const two = rowOf(name, 2), six = rowOf(name, 6);
  const rec2 = await picture(`pictures/r${two}.webp`), rec6 = await picture(`pictures/r${six}.webp`);
  assert.ok(distance(original, rec2, 0, 160) > 20, 'factor 2 should look nothing like the original');
  const range = fig.locator('input.split'), stage = fig.locator('.stage');
  const flat = {z: 1, x: 0, y: 0};

  await fig.locator('select.side-b').selectOption(String(two));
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

  // A/B: factor 6 on the right, factor 2 on the left, each side's figures beside.
  await fig.locator('select.side-b').selectOption(String(six));
  await fig.locator('select.side-a').selectOption(String(two));
  shot = await shoot(fig);
  for (const d of compare(shot, expected(rec2, rec6, at, flat), at)) assert.ok(d < 3, `A/B: ${d}`);
  const figures = await fig.locator('.figures').innerText();
  for (const i of [two, six])
    for (const [c, unit] of [['rate_bpp', 'bpp'], ['psnr', 'dB PSNR'], ['ssim', 'SSIM'], ['ssimulacra2', 'SSIMULACRA 2']]) {
      const text = await page.locator(`#row-${i} td`).nth(csv[0].indexOf(c)).textContent();
      assert.ok(figures.includes(`${text} ${unit}`), `${figures} lacks row ${i}'s ${c}`);
    }

  // The flip key shows one side whole, then the other; the range brings the split back.
  await stage.click();
  await page.keyboard.press('f');
  shot = await shoot(fig);
  assert.ok(distance(fit(shot, rec2), rec2, 0, 160) < 3, 'flipped to the left side');
  await page.keyboard.press('f');
  shot = await shoot(fig);
  assert.ok(distance(fit(shot, rec6), rec6, 0, 160) < 3, 'flipped to the right side');
  await range.focus();
  await page.keyboard.press('ArrowLeft');
  at = Number(await range.inputValue()) / 1000 * 160;
  await fig.locator('select.side-a').selectOption('original');

  // The heat map of each side against the original, both on the fixed scale.
  await stage.focus();
  await page.keyboard.press('h');
  shot = await shoot(fig);
  for (const d of compare(shot, expected(heatOf(original, original, 64), heatOf(original, rec6, 64), at, flat), at))
    assert.ok(d < 3, `heat map: ${d}`);
  assert.match(await fig.locator('.scale').innerText(), /^0\s+64\+/);
  await page.keyboard.press('h');

  // Zoomed to 4x about the middle, pixel for pixel, the same view for both.
  await fig.locator('select.zoom').selectOption('4');
  const transforms = await fig.locator('img').evaluateAll(imgs => imgs.map(i => i.style.transform));
  assert.equal(new Set(transforms).size, 1);
  shot = await shoot(fig);
  const zoomed = {z: 4, x: 80 - 80 * 4, y: 60 - 60 * 4};
  for (const d of compare(shot, expected(original, rec6, at, zoomed), at)) assert.ok(d < 3, `zoomed: ${d}`);
  const css = await fig.locator('img.pic').first().evaluate(i => getComputedStyle(i).imageRendering);
  assert.equal(css, 'pixelated');
  await page.keyboard.press('0');
  assert.deepEqual(problems, []);
});

test('the heat maps of a picture share one scale, stated on the legend, or each its own on request', async () => {
  const name = 'pics/meadow.bmp';
  const fig = viewerOf(name);
  await fig.scrollIntoViewIfNeeded();
  const original = photo(160, 120, 1);
  await fig.locator('input.split').fill('0'); // the right side whole
  await fig.locator('input.heat').check();
  const legends = new Set();
  for (const q of [40, 90]) {
    const i = rows.findIndex(r => r.picture === name && r.codec === 'jpeg' && r.quality === String(q));
    await fig.locator('select.side-b').selectOption(String(i));
    const rec = await picture(`pictures/r${i}.webp`);
    const shot = fit(await shoot(fig), heatOf(original, rec, 64));
    assert.ok(distance(shot, heatOf(original, rec, 64), 0, 160) < 3, `jpeg q${q} on the shared scale`);
    legends.add(await fig.locator('.scale').innerText());
    // Per row: its own largest error at the top.
    await fig.locator('select.heat-scale').selectOption('row');
    const top = Number(rows[i].max_error);
    const own = fit(await shoot(fig), heatOf(original, rec, top));
    assert.ok(distance(own, heatOf(original, rec, top), 0, 160) < 3, `jpeg q${q} on its own scale`);
    assert.match(await fig.locator('.scale').innerText(), new RegExp(`\\b${top} right`));
    await fig.locator('select.heat-scale').selectOption('64');
  }
  assert.equal(legends.size, 1);
  await fig.locator('input.heat').uncheck();
  await fig.locator('input.split').fill('500');
});

test('the keys step either side through the settings of its codec', async () => {
  const name = 'pics/meadow.bmp', fig = viewerOf(name);
  const jpeg = rows.map((r, i) => ({r, i})).filter(({r}) => r.picture === name && r.codec === 'jpeg').map(({i}) => String(i));
  await fig.locator('select.side-b').selectOption(jpeg[0]);
  await fig.locator('.stage').focus();
  await page.keyboard.press(']');
  assert.equal(await fig.locator('select.side-b').inputValue(), jpeg[1]);
  await page.keyboard.press(']'); // the last of its codec: stays
  assert.equal(await fig.locator('select.side-b').inputValue(), jpeg[1]);
  await page.keyboard.press('[');
  assert.equal(await fig.locator('select.side-b').inputValue(), jpeg[0]);
  const scheme = rows.map((r, i) => ({r, i})).filter(({r}) => r.picture === name && r.codec === 'scheme' && !r.error)
    .map(({i}) => String(i));
  await fig.locator('select.side-a').selectOption(scheme[0]);
  await fig.locator('.stage').focus();
  await page.keyboard.press('}');
  assert.equal(await fig.locator('select.side-a').inputValue(), scheme[1]);
  await fig.locator('select.side-a').selectOption('original');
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

// Where the charts draw each row's points: a panel's marks of a series are
// one path, which lists their rows in the order of its marks, each mark a
// circle of radius 3 whose path starts at its left edge. In the page's
// coordinates, as the pointer is moved.
const drawnPoints = () => page.evaluate(() => [...document.querySelectorAll('#charts svg.panel')].flatMap((svg, panel) =>
  svg.hidden ? [] : [...svg.querySelectorAll('path.points')].flatMap(p => {
    const rows = p.dataset.rows.split(' ').map(Number);
    const at = [...p.getAttribute('d').matchAll(/M([-\d.]+) ([-\d.]+)/g)];
    const m = svg.getScreenCTM();
    return rows.map((row, i) => {
      const s = new DOMPoint(Number(at[i][1]) + 3, Number(at[i][2])).matrixTransform(m);
      return {row, panel, series: p.dataset.series, colour: p.getAttribute('fill'), x: s.x, y: s.y};
    });
  })));

// Puts the pointer on a row's point in a panel (its first, by default), and
// says what the chart then shows under it.
async function pointAt(row, panel) {
  // Scrolled to, then again once the sections below have been laid out
  // (which may move it), so that it stays where it is measured.
  await page.evaluate(async ([r, k]) => {
    const svgs = [...document.querySelectorAll('#charts svg.panel')];
    const svg = k === undefined ? svgs.find(s => [...s.querySelectorAll('path.points')].some(p => p.dataset.rows.split(' ').includes(String(r)))) : svgs[k];
    svg.scrollIntoView({block: 'center'});
    await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));
    svg.scrollIntoView({block: 'center'});
  }, [row, panel]);
  const p = (await drawnPoints()).find(q => q.row === row && (panel === undefined || q.panel === panel));
  await page.mouse.move(p.x, p.y);
  return {point: p, under: await page.evaluate(([x, y]) => {
    const el = document.elementFromPoint(x, y);
    return el?.matches('circle.point') ? {row: Number(el.dataset.row), title: el.querySelector('title')?.textContent} : null;
  }, [p.x, p.y])};
}

test('the charts have one point per row in each panel, each linked to its row', async () => {
  await page.setViewportSize({width: 1280, height: 900});
  const points = await drawnPoints();
  const count = new Map();
  for (const p of points) count.set(p.row, (count.get(p.row) || 0) + 1);
  // A panel for PSNR, one for SSIM and one for SSIMULACRA 2; a row is in
  // each where it has a value.
  rows.forEach((r, i) => {
    const want = r.error ? 0 : (r.psnr !== '' && r.psnr !== 'inf') + (r.ssim !== '') + (r.ssimulacra2 !== '');
    assert.equal(count.get(i) || 0, want, `row ${i}`);
  });
  // Following a point's link shows its row.
  const row = points[0].row;
  const {under} = await pointAt(row);
  assert.equal(under?.row, row);
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await page.evaluate(() => location.hash), `#row-${row}`);
  assert.ok(await page.locator(`#row-${row}`).isVisible());
});

// Follows a point's link and says whether its row is what the browser has at
// the row's centre (within the part of it the results' box shows).
async function followPoint(row) {
  const {under, point} = await pointAt(row);
  assert.equal(under?.row, row);
  await page.mouse.click(point.x, point.y);
  assert.equal(await page.evaluate(() => location.hash), `#row-${row}`);
  return page.evaluate(r => {
    const tr = document.getElementById(`row-${r}`);
    const box = tr.getBoundingClientRect(), view = tr.closest('.scroll').getBoundingClientRect();
    const x = (Math.max(box.left, view.left, 0) + Math.min(box.right, view.right, innerWidth)) / 2;
    const el = document.elementFromPoint(x, (box.top + box.bottom) / 2);
    return {atCentre: tr.contains(el), marked: tr.classList.contains('marked')};
  }, row);
}

test('a point\'s link lands on its row, clear of the sticky header, at 1400 and 420 px; a row leads back to its points', async () => {
  for (const width of [1400, 420]) {
    await page.setViewportSize({width, height: 800});
    // Rows with a point no other point lies on, early, middle and late.
    const points = await drawnPoints();
    const ran = [...new Set(points.filter(p => points.every(q => q === p || q.panel !== p.panel ||
      Math.hypot(q.x - p.x, q.y - p.y) > 0.5)).map(p => p.row))].sort((a, b) => a - b);
    assert.ok(ran.length > 5);
    for (const row of [ran[1], ran[Math.floor(ran.length / 2)], ran[ran.length - 1]])
      assert.deepEqual(await followPoint(row), {atCentre: true, marked: true}, `row ${row} at ${width} px`);
  }
  await page.setViewportSize({width: 1280, height: 900});
  const row = rows.findIndex(r => r.codec === 'jpeg' && !r.error);
  await page.locator(`#row-${row} a.to-points`).click();
  const marked = () => page.locator(`#charts circle.marked[data-row="${row}"]`);
  assert.equal(await marked().count(), 3); // PSNR, SSIM, SSIMULACRA 2
  assert.ok(await marked().first().isVisible());
  // Its series hidden, the row's ◆ shows it again.
  await page.locator('#charts .legend .entry[data-series="jpeg"]').click();
  assert.equal(await marked().count(), 0);
  await page.locator(`#row-${row} a.to-points`).click();
  assert.equal(await marked().count(), 3);
  assert.equal(await page.locator('#charts .legend .entry[data-series="jpeg"]').getAttribute('aria-pressed'), 'false');
});

test('the default table fits 1400 px; the chooser shows the other columns; the filter and the picture choice pick rows', async () => {
  await page.setViewportSize({width: 1400, height: 900});
  const fits = await page.evaluate(() => {
    const box = document.querySelector('#table .scroll');
    return {table: document.getElementById('results').getBoundingClientRect().right, box: box.scrollWidth - box.clientWidth,
            page: document.documentElement.scrollWidth};
  });
  assert.ok(fits.table <= 1400 && fits.box <= 0 && fits.page <= 1400, JSON.stringify(fits));
  const visible = () => page.locator('#results thead th').evaluateAll(ths =>
    ths.filter(th => th.offsetParent !== null).map(th => th.dataset.col));
  const defaults = ['picture', 'codec', 'quality', 'factor', 'rate_bpp', 'psnr', 'ssimulacra2',
                    'butteraugli_3norm', 'encode_mpx_s', 'decode_mpx_s', 'error'];
  assert.deepEqual(await visible(), csv[0].filter(c => defaults.includes(c)));
  await page.locator('details.columns summary').click();
  await page.locator('details.columns input[value="mse"]').check();
  await page.locator('details.columns input[value="psnr"]').uncheck();
  const now = await visible();
  assert.ok(now.includes('mse') && !now.includes('psnr'));
  await page.locator('details.columns input[value="mse"]').uncheck();
  await page.locator('details.columns input[value="psnr"]').check();

  const shownRows = () => page.locator('#results tbody tr').evaluateAll(trs =>
    trs.filter(tr => !tr.hidden).map(tr => Number(tr.dataset.row)));
  await page.locator('#row-filter').fill('meadow jpeg q90');
  assert.deepEqual(await shownRows(), rows.map((r, i) => i).filter(i =>
    rows[i].picture === 'pics/meadow.bmp' && rows[i].codec === 'jpeg' && rows[i].quality === '90'));
  await page.locator('#row-filter').fill('');
  assert.equal((await shownRows()).length, rows.length);

  // One picture: its rows, its points and its own lines, no mean curves.
  const index = await viewerOf('pics/meadow.bmp').getAttribute('data-picture');
  await page.locator('#picture-filter').selectOption(index);
  assert.deepEqual(await shownRows(), rows.map((r, i) => i).filter(i => rows[i].picture === 'pics/meadow.bmp'));
  const charts = async () => ({
    pictures: [...new Set((await drawnPoints()).map(p => rows[p.row].picture))],
    ...await page.locator('#charts').evaluate(c => ({
      lines: [...c.querySelectorAll('polyline.series')].map(e => e.dataset.picture),
      means: c.querySelectorAll('polyline.mean').length}))});
  let c = await charts();
  assert.deepEqual(c.pictures, ['pics/meadow.bmp']);
  assert.ok(c.lines.length > 0 && c.lines.every(p => p === index));
  assert.equal(c.means, 0);
  await page.locator('#picture-filter').selectOption('');
  c = await charts();
  assert.ok(c.means > 0 && c.lines.length === 0 && c.pictures.length > 1);
  assert.equal((await shownRows()).length, rows.length);
});

test('the legend hides and shows a series; a codec has its colour by name; a point says what it is', async () => {
  await page.setViewportSize({width: 1280, height: 900});
  const jpeg = async () => (await drawnPoints()).filter(p => p.series === 'jpeg');
  const first = (await jpeg())[0];
  const row = first.row;
  const {under} = await pointAt(row, first.panel);
  assert.equal(under.title,
               `${rows[row].picture}, jpeg q${rows[row].quality}: ${Number(rows[row].rate_bpp).toFixed(3)} bits per pixel, ` +
               `psnr ${await page.locator(`#row-${row} td`).nth(csv[0].indexOf('psnr')).textContent()}`);
  assert.deepEqual(new Set((await jpeg()).map(p => p.colour)), new Set(['#1f77b4']));
  const entry = page.locator('#charts .legend .entry[data-series="jpeg"]');
  await entry.click();
  assert.equal((await jpeg()).length, 0);
  assert.ok((await drawnPoints()).some(p => p.series === 'scheme'));
  // Hidden whatever picture is chosen, its own curve too.
  await page.locator('#picture-filter').selectOption(await viewerOf('pics/meadow.bmp').getAttribute('data-picture'));
  assert.equal(await page.locator('#charts polyline.series[data-series="jpeg"]').count(), 0);
  assert.ok(await page.locator('#charts polyline.series[data-series="scheme"]').first().isVisible());
  await page.locator('#picture-filter').selectOption('');
  await entry.click();
  assert.ok((await jpeg()).length > 0);
});

// A panel's axes as its tick labels say them ("1/4" a quarter), and the rows
// whose points it draws.
const panels = () => page.evaluate(() => [...document.querySelectorAll('#charts svg.panel')].filter(s => !s.hidden).map(svg => {
  const ticks = cls => [...svg.querySelectorAll(`text.tick.${cls}`)].map(t => {
    const [a, b] = t.textContent.split('/');
    return b === undefined ? Number(a) : Number(a) / Number(b);
  });
  return {column: svg.dataset.column, group: svg.dataset.group, x: ticks('x'), y: ticks('y'),
          rows: [...svg.querySelectorAll('path.points')].flatMap(p => p.dataset.rows.split(' ').map(Number))};
}));

// Ticks fit values when the first tick is at or below the smallest value and
// the next one above it, and the same at the top (the whole span of a
// logarithmic axis at least one power of two).
function fits(ticks, values, log) {
  const lo = Math.min(...values), hi = Math.max(...values), eps = 1e-9;
  const [a, b] = [ticks[0], ticks[1]], [y, z] = [ticks[ticks.length - 2], ticks[ticks.length - 1]];
  if (log)
    return a <= lo * (1 + eps) && b > lo && z >= hi * (1 - eps) && (y < hi || ticks.length === 2);
  return a <= lo + eps && b > lo && z >= hi - eps && y < hi;
}

test('the axes fit the series and the picture shown', async () => {
  await page.setViewportSize({width: 1280, height: 900});
  const value = (row, column) => Number(rows[row][column === 'psnr' ? 'psnr' : column]);
  const check = async state => {
    const shown = await panels();
    assert.ok(shown.length > 0, state);
    for (const p of shown) {
      // A group's panels share their rates.
      const rates = shown.filter(q => q.group === p.group).flatMap(q => q.rows).map(r => Number(rows[r].rate_bpp));
      assert.ok(fits(p.x, rates, true), `${state}: ${p.column} rates ${JSON.stringify(p.x)} for ${Math.min(...rates)}–${Math.max(...rates)}`);
      const values = p.rows.map(r => value(r, p.column));
      assert.ok(fits(p.y, values, false), `${state}: ${p.column} ${JSON.stringify(p.y)} for ${Math.min(...values)}–${Math.max(...values)}`);
    }
    return shown;
  };
  const all = await check('every series');
  const scheme = page.locator('#charts .legend .entry[data-series="scheme"]');
  await scheme.click();
  const codecs = await check('the scheme hidden');
  assert.notDeepEqual(codecs.map(p => [p.x, p.y]), all.map(p => [p.x, p.y]), 'hiding the scheme changes an axis');
  await page.locator('#picture-filter').selectOption(await viewerOf('odd size.bmp').getAttribute('data-picture'));
  await check('one picture, the scheme hidden');
  await scheme.click();
  await check('one picture');
  await page.locator('#picture-filter').selectOption('');
  assert.deepEqual(await panels(), all);
});

test('at 420 px the charts stack at a readable size, the table scrolls under a fixed picture column, the viewers fit', async () => {
  await page.setViewportSize({width: 420, height: 800});
  const layout = await page.evaluate(() => {
    const charts = [...document.querySelectorAll('#charts .panels svg.panel')].map(s => s.getBoundingClientRect());
    const texts = [...document.querySelectorAll('#charts svg text')].map(t =>
      parseFloat(getComputedStyle(t).fontSize) * Math.hypot(t.getScreenCTM().a, t.getScreenCTM().b));
    const figures = [...document.querySelectorAll('figure.viewer, figure.viewer .stage')].map(f => f.getBoundingClientRect().right);
    return {charts: charts.map(r => ({top: r.top, right: r.right})), smallest: Math.min(...texts),
            figures: Math.max(...figures), page: document.documentElement.scrollWidth};
  });
  assert.ok(layout.smallest >= 10, `text of ${layout.smallest} px`);
  assert.equal(new Set(layout.charts.map(c => Math.round(c.top))).size, layout.charts.length, 'one chart a row');
  assert.ok(layout.charts.every(c => c.right <= 420));
  assert.ok(layout.figures <= 420 && layout.page <= 420, JSON.stringify(layout));
  const sideways = await page.evaluate(() => {
    const box = document.querySelector('#table .scroll');
    const wide = box.scrollWidth > box.clientWidth;
    box.scrollLeft = 300;
    const cell = document.querySelector('#results tbody td').getBoundingClientRect();
    return {wide, scrolled: box.scrollLeft, offset: cell.left - box.getBoundingClientRect().left};
  });
  assert.ok(sideways.wide && sideways.scrolled > 0 && Math.abs(sideways.offset) <= 2, JSON.stringify(sideways));
  await page.evaluate(() => { document.querySelector('#table .scroll').scrollLeft = 0; });
  await page.setViewportSize({width: 1280, height: 900});
  assert.deepEqual(problems, []);
});

test('a screenshot of the sample for the README', async () => {
  await page.reload({waitUntil: 'load'});
  await page.waitForSelector('html[data-ready]', {state: 'attached'});
  const fig = viewerOf('sample.bmp');
  await fig.locator('select.side-b').selectOption(String(rowOf('sample.bmp', 0)));
  await fig.locator('select.zoom').selectOption('2');
  await fig.scrollIntoViewIfNeeded();
  await fig.evaluate(f => Promise.all([...f.querySelectorAll('img[src]')].map(i => i.decode())));
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  fs.writeFileSync(path.join(out, 'report.png'), await fig.screenshot());
  assert.deepEqual(problems, []);
});
