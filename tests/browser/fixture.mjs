// What the browser tests of the lab's report page share: a report of
// generated photograph-like pictures, a photograph of scikit-image's and the
// bundled sample, built with the built tarvelon-lab and opened from the file
// system in the system's headless Chromium, driven through playwright-core;
// and what they measure it with. Each test file calls useReport() and uses
// the page as a person would.
//
//   TARVELON_LAB=build/tarvelon-lab TARVELON_SAMPLE=samples/chelsea.bmp \
//   TARVELON_OUT=build/tests/browser node --test tests/browser/*.test.mjs
//
// CHROMIUM names the browser when it is not `chromium` on PATH. The test fails
// when node's packages (npm ci), the browser or the lab are missing.
import {before, after} from 'node:test';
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
export const lab = need('TARVELON_LAB'), sample = need('TARVELON_SAMPLE');
export const out = path.resolve(need('TARVELON_OUT'));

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
export const factors = '0,1,2,6', codec = 'jpeg:40,90';
export const settings = factors.split(',').length + codec.split(/[:,]/).length - 1;
export const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelon-browser-'));
export const reportDir = path.join(work, 'report');
export let context, page, csv, rows;
export const problems = [], requests = [];
// A request the tests' own reload cuts off is not the page's fault; any
// other that fails is.
let reloading = false;

// Reloads the page once nothing is loading, and waits for its rows and
// viewers. A viewer near the screen may begin loading its original's script
// at any moment, so an abort during the reload itself is allowed.
export async function reload() {
  await page.waitForLoadState('networkidle');
  reloading = true;
  try {
    await page.reload({waitUntil: 'load'});
  } finally {
    reloading = false;
  }
  await page.waitForSelector('html[data-ready]', {state: 'attached'});
}

// The fields of each line of a CSV text.
export function parseCsv(text) {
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

// A browser of its own, as the tests use it (with options of the context's:
// javaScriptEnabled).
export async function browser(options = {}) {
  const {chromium} = await playwright();
  return chromium.launchPersistentContext(fs.mkdtempSync(path.join(work, 'profile-')), {
    executablePath: findChromium(),
    headless: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--force-color-profile=srgb'],
    viewport: {width: 1280, height: 900},
    deviceScaleFactor: 1,
    ...options,
  });
}
// A folder of its own under the work folder, for a file that builds a small
// report of its own: pics/a.bmp and pics/b.bmp, photograph-like from `seed`.
export function smallPictures(name, seed) {
  const dir = path.join(work, name);
  fs.mkdirSync(path.join(dir, 'pics'), {recursive: true});
  writeBmp(path.join(dir, 'pics', 'a.bmp'), photo(64, 48, seed));
  writeBmp(path.join(dir, 'pics', 'b.bmp'), photo(50, 40, seed + 1));
  return dir;
}
export const pageUrl = () => pathToFileURL(path.join(reportDir, 'index.html')).href;

// Builds the report and opens it, before the file's tests; closes it after.
export function useReport() {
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

  context = await browser();
  page = await context.newPage();
  page.on('console', m => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', e => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', r => {
    const why = r.failure()?.errorText;
    if (!(reloading && why === 'net::ERR_ABORTED')) problems.push(`failed request: ${r.url()} (${why})`);
  });
  page.on('request', r => requests.push(r.url()));
  await page.goto(pageUrl(), {waitUntil: 'load'});
  // The rows and the viewers come in just after the load event.
  await page.waitForSelector('html[data-ready]', {state: 'attached'});
});

after(async () => {
  await context?.close();
  fs.rmSync(work, {recursive: true, force: true});
});
}

export const viewerOf = name => page.locator('figure.viewer', {has: page.locator('.name', {hasText: name})});

// A screenshot of the viewer's stage with a margin of 3 pixels, as RGB
// pixels: the stage may sit between device pixels, so where its pictures
// start is found by fitting (fit below).
export async function shoot(fig, file) {
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  const box = await fig.locator('.stage').boundingBox();
  const clip = {x: Math.floor(box.x) - 3, y: Math.floor(box.y) - 3,
                width: Math.ceil(box.width) + 6, height: Math.ceil(box.height) + 6};
  const png = await page.screenshot({clip});
  if (file) fs.writeFileSync(path.join(out, file), png);
  return readPng(png);
}

// The part of the screenshot, of `want`'s size, that fits it best.
export function fit(shot, want) {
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
export function distance(a, b, x0, x1) {
  let sum = 0, n = 0;
  for (let y = 0; y < a.height; ++y)
    for (let x = Math.round(x0); x < Math.round(x1); ++x)
      for (let k = 0; k < 3; ++k, ++n) sum += Math.abs(a.data[3 * (y * a.width + x) + k] - b.data[3 * (y * b.width + x) + k]);
  return sum / n;
}

// Pixels as the browser decodes them, RGB top row first: a file's bytes
// handed to the page as a blob (a file: picture would taint the canvas), or
// an object URL of the page's own, drawn and read back.
export async function decoded(at, source) {
  const {width, height, rgb} = await at.evaluate(async ({b64, type, url}) => {
    const blob = url ? await (await fetch(url)).blob()
                     : new Blob([Uint8Array.from(atob(b64), c => c.charCodeAt(0))], {type});
    const bitmap = await createImageBitmap(blob, {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d', {colorSpace: 'srgb'});
    g.drawImage(bitmap, 0, 0);
    const d = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return {width: bitmap.width, height: bitmap.height, rgb: btoa(s)};
  }, source);
  return {width, height, data: Uint8Array.from(Buffer.from(rgb, 'base64'))};
}
// A picture file of the report as the browser decodes it.
export async function picture(file, dir = reportDir, at = page) {
  const b64 = fs.readFileSync(path.join(dir, file)).toString('base64');
  const type = {jpg: 'image/jpeg', webp: 'image/webp', avif: 'image/avif', bmp: 'image/bmp'}[file.split('.').pop()];
  return decoded(at, {b64, type});
}
// Where the report keeps a codec row's picture: its codec's own file for the
// codecs the browser decodes to the lab's very pixels, else a lossless WebP.
// A scheme row has none: the page makes its picture (madePicture).
export const fileOf = (i, of = rows) =>
  `pictures/r${i}.${{jpeg: 'jpg', webp: 'webp', avif: 'avif'}[of[i].codec] || 'webp'}`;
// A scheme row's picture as the page made it: the row chosen on the right of
// its viewer, and what that side shows once it is there (as its files, made
// only once the viewer comes near the screen).
export async function madePicture(row, at = page) {
  const fig = at.locator('figure.viewer', {has: at.locator(`select.side-b option[value="${row}"]`)});
  await fig.scrollIntoViewIfNeeded();
  await fig.locator('select.side-b').selectOption(String(row));
  const img = fig.locator(`.side.b img.pic[data-row="${row}"]`);
  await img.waitFor({state: 'attached'});
  return decoded(at, {url: await img.getAttribute('src')});
}
// What the page shows for a row: its file, or the picture it made.
export const rowPicture = (i, of = rows, at = page) =>
  of[i].codec === 'scheme' ? madePicture(i, at) : picture(fileOf(i, of), reportDir, at);
export const rowOf = (name, factor) => rows.findIndex(r => r.picture === name && r.factor === String(factor));

// What the stage should show: each screen pixel from the original left of the
// split and from `right` beyond it, through the view (zoom z, then shift).
export function expected(original, right, splitX, {z, x, y}) {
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
export function compare(screenshot, want, splitX) {
  const shot = fit(screenshot, want), w = shot.width;
  return [splitX > 3 ? distance(shot, want, 0, splitX - 3) : 0, splitX < w - 3 ? distance(shot, want, splitX + 3, w) : 0];
}

// The heat map the page should draw of `pic` against `original` on an error
// scale of `top`: each pixel's largest channel difference through viridis.
export const viridis = ['440154', '482878', '3e4a89', '31688e', '26828e', '1f9e89', '35b779', '6ece58', 'b5de2b', 'fde725']
  .map(c => [0, 1, 2].map(k => parseInt(c.slice(2 * k, 2 * k + 2), 16)));
export function heatOf(original, pic, top) {
  const {width, height} = original, data = new Uint8Array(3 * width * height);
  for (let i = 0; i < width * height; ++i) {
    let e = 0;
    for (let k = 0; k < 3; ++k) e = Math.max(e, Math.abs(original.data[3 * i + k] - pic.data[3 * i + k]));
    const t = Math.min(1, e / top) * (viridis.length - 1), j = Math.min(viridis.length - 2, Math.floor(t));
    for (let k = 0; k < 3; ++k) data[3 * i + k] = Math.round(viridis[j][k] + (t - j) * (viridis[j + 1][k] - viridis[j][k]));
  }
  return {width, height, data};
}

// Where the charts draw each row's points: a panel's marks of a series are
// one path, which lists their rows in the order of its marks, each mark a
// circle of radius 3 whose path starts at its left edge. In the page's
// coordinates, as the pointer is moved.
export const drawnPoints = () => page.evaluate(() => [...document.querySelectorAll('#charts svg.panel')].flatMap((svg, panel) =>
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
export async function pointAt(row, panel) {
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
    const card = document.querySelector('#charts .card:not([hidden])');
    return el?.matches('circle.point') ? {row: Number(el.dataset.row), card: card && {
      text: card.innerText, values: Object.fromEntries([...card.querySelectorAll('dd')].map(d => [d.dataset.col, d.textContent])),
      box: card.getBoundingClientRect().toJSON()}} : null;
  }, [p.x, p.y])};
}

// Follows a point's link and says whether its row is what the browser has at
// the row's centre (within the part of it the results' box shows).
export async function followPoint(row) {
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

// A panel's axes as its tick labels say them ("1/4" a quarter), and the rows
// whose points it draws.
export const panels = () => page.evaluate(() => [...document.querySelectorAll('#charts svg.panel')].filter(s => !s.hidden).map(svg => {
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
export function fits(ticks, values, log) {
  const lo = Math.min(...values), hi = Math.max(...values), eps = 1e-9;
  const [a, b] = [ticks[0], ticks[1]], [y, z] = [ticks[ticks.length - 2], ticks[ticks.length - 1]];
  if (log)
    return a <= lo * (1 + eps) && b > lo && z >= hi * (1 - eps) && (y < hi || ticks.length === 2);
  return a <= lo + eps && b > lo && z >= hi - eps && y < hi;
}
