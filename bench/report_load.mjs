// How heavy a report is and how long it takes to open: 12 of scikit-image's
// photographs at factors 0,2 and four codecs at three qualities (168 rows),
// built by each tarvelon-lab named and opened from the file system in the
// system's headless Chromium, against an empty page opened the same way (the
// browser's own floor), all interleaved in one run. Reports each report's
// folder size, the median and slowest time to its load event, and the median
// time until all of it is in (the table's rows and the viewers, which come
// just after the load event: the root's data-ready attribute); then the time
// a scheme row's picture of the largest photograph takes to be shown once
// chosen in its viewer.
//
//     node bench/report_load.mjs [RUNS] [LAB...]   (default: 7, build/tarvelon-lab)
//
// With REPORT_SET=libjxl, libjxl's CC0 photographs instead (the five of
// wesaturate/500px and flower), four codecs at nine qualities and the scheme
// at three factors: a run as a researcher makes it, for the folder's size
// against its inputs'.
//
// e.g. node bench/report_load.mjs 7 /work/main/build/tarvelon-lab build/tarvelon-lab
// Needs the browser tests' packages (tools/install-deps.sh) and
// python3-skimage (its photographs).
import {spawnSync} from 'node:child_process';
import {createRequire} from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const runs = Number(process.argv[2] || 7);
const labs = (process.argv.length > 3 ? process.argv.slice(3) : [path.join(root, 'build', 'tarvelon-lab')])
  .map(p => path.resolve(p));
const {chromium} = createRequire(path.join(root, 'tests/browser/package.json'))('playwright-core');
const browser = process.env.CHROMIUM || '/usr/bin/chromium';
const photos = process.env.SKIMAGE_DATA || '/usr/lib/python3/dist-packages/skimage/data';
const libjxl = process.env.REPORT_SET === 'libjxl';
const testdata = '/usr/share/libjxl-testdata';
const inputs = libjxl
  ? [...fs.readdirSync(path.join(testdata, 'external/wesaturate/500px')).filter(f => f.endsWith('.png'))
       .map(f => path.join(testdata, 'external/wesaturate/500px', f)), path.join(testdata, 'jxl/flower/flower.png')]
  : ['astronaut', 'brick', 'camera', 'chelsea', 'coffee', 'coins', 'grass', 'gravel', 'ihc', 'moon', 'motorcycle_left',
     'motorcycle_right'].map(n => path.join(photos, `${n}.png`));
const qualities = libjxl ? '10,20,30,40,50,60,70,80,90' : '30,60,90';
const codecs = ['jpeg', 'webp', 'jxl', 'avif'].map(c => `${c}:${qualities}`);
const factors = libjxl ? '2,4,6' : '0,2';

const folderBytes = dir => fs.readdirSync(dir, {withFileTypes: true}).reduce((s, e) => {
  const p = path.join(dir, e.name);
  return s + (e.isDirectory() ? folderBytes(p) : fs.statSync(p).size);
}, 0);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelon-report-load-'));
try {
  fs.mkdirSync(path.join(work, 'pics'));
  let inputBytes = 0;
  for (const f of inputs) {
    fs.copyFileSync(f, path.join(work, 'pics', path.basename(f)));
    inputBytes += fs.statSync(f).size;
  }
  const reports = labs.map((lab, i) => {
    const out = `report${i}`;
    const t = process.hrtime.bigint();
    const r = spawnSync(lab, ['report', 'pics', '--factors', factors, ...codecs.flatMap(c => ['--codec', c]),
                              '--out', out], {cwd: work, encoding: 'utf8'});
    if (r.status !== 0) throw new Error(`${lab} report: status ${r.status}: ${r.stderr}`);
    const dir = path.join(work, out);
    const rows = fs.readFileSync(path.join(dir, 'results.csv'), 'utf8').trim().split('\n').length - 1;
    return {lab, index: path.join(dir, 'index.html'), seconds: Number(process.hrtime.bigint() - t) / 1e9,
            bytes: folderBytes(dir), html: fs.statSync(path.join(dir, 'index.html')).size, rows, times: [], ready: []};
  });
  fs.writeFileSync(path.join(work, 'empty.html'), '<!DOCTYPE html><title>empty</title>');
  // The largest picture's size, as its viewer's caption gives it.
  const sizes = JSON.parse(fs.readFileSync(path.join(path.dirname(reports[0].index), 'results.json'), 'utf8')).rows
    .map(r => [r.width * r.height, `${r.width} × ${r.height}`]);
  const largest = sizes.reduce((a, b) => (b[0] > a[0] ? b : a))[1];

  const context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(work, 'profile-')), {
    executablePath: browser, headless: true, viewport: {width: 1400, height: 900},
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  // When the root gets its data-ready attribute, from the page's own clock.
  await context.addInitScript(() => {
    new MutationObserver((_, o) => {
      if (document.documentElement?.dataset.ready === undefined) return;
      window.readyAt = performance.now();
      o.disconnect();
    }).observe(document, {attributes: true, subtree: true, attributeFilter: ['data-ready']});
  });
  // Times from the start of the navigation to the end of the load event (and
  // for a report, to its data-ready), in a fresh tab each time so that
  // nothing is served from the tab's memory.
  const open = async (file, ready) => {
    const page = await context.newPage();
    await page.goto(pathToFileURL(file).href, {waitUntil: 'load'});
    if (ready) await page.waitForFunction(() => window.readyAt !== undefined);
    const ms = await page.evaluate(() => [performance.getEntriesByType('navigation')[0].loadEventEnd, window.readyAt]);
    await page.close();
    return ms;
  };
  const floor = [];
  for (let i = 0; i < runs; ++i) {
    floor.push((await open(path.join(work, 'empty.html'), false))[0]);
    for (const r of reports) {
      const [load, ready] = await open(r.index, true);
      r.times.push(load);
      r.ready.push(ready);
    }
  }
  // A scheme row's picture, once the viewers are in: the largest picture's
  // last scheme row chosen on the right of its viewer, until the browser has
  // decoded what that side shows (a file, or the picture the page makes).
  for (let i = 0; i < runs; ++i)
    for (const r of reports) {
      const page = await context.newPage();
      await page.goto(pathToFileURL(r.index).href, {waitUntil: 'load'});
      await page.waitForFunction(() => window.readyAt !== undefined);
      const fig = page.locator('figure.viewer').filter({has: page.locator('option[data-curve="scheme"]:not([disabled])')})
        .filter({has: page.locator(`.size:text-is("${largest}")`)}).first();
      if (!await fig.count()) { await page.close(); continue; }
      await fig.scrollIntoViewIfNeeded();
      // What it shows first (its first row), in; then its last scheme row.
      await page.waitForFunction(f => { const i = f.querySelector('.side.b img.pic');
        return i.getAttribute('src') && i.complete && i.naturalWidth > 0; }, await fig.elementHandle());
      const row = await fig.locator('option[data-curve="scheme"]:not([disabled])').last().getAttribute('value');
      (r.scheme ??= []).push(await fig.evaluate(async (f, row) => {
        const t = performance.now(), pick = f.querySelector('select.side-b'), img = f.querySelector('.side.b img.pic');
        const before = img.getAttribute('src');
        pick.value = row;
        pick.dispatchEvent(new Event('change'));
        while (!img.getAttribute('src') || img.getAttribute('src') === before)
          await new Promise(r => setTimeout(r, 1));
        await img.decode();
        return performance.now() - t;
      }, row));
      await page.close();
    }
  await context.close();

  const median = v => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const mib = b => (b / 2 ** 20).toFixed(1);
  console.log(`${os.cpus().length} cores, ${runs} runs a figure; inputs ${inputs.length} photographs, ${mib(inputBytes)} MiB`);
  console.log('page                                   rows  build_s  folder_MiB  html_KiB  median_ms  slowest_ms  ready_ms');
  for (const r of reports)
    console.log(`${r.lab.slice(-38).padEnd(38)} ${String(r.rows).padStart(5)} ${r.seconds.toFixed(1).padStart(8)} ` +
                `${mib(r.bytes).padStart(11)} ${(r.html / 1024).toFixed(0).padStart(9)} ` +
                `${median(r.times).toFixed(0).padStart(10)} ${Math.max(...r.times).toFixed(0).padStart(11)} ` +
                `${median(r.ready).toFixed(0).padStart(9)}`);
  console.log(`${'empty page'.padEnd(38)} ${''.padStart(5)} ${''.padStart(8)} ${''.padStart(11)} ${''.padStart(9)} ` +
              `${median(floor).toFixed(0).padStart(10)} ${Math.max(...floor).toFixed(0).padStart(11)}`);
  for (const r of reports)
    console.log(`${r.lab.slice(-38)}: folder ${(r.bytes / inputBytes).toFixed(1)}× its inputs`);
  for (const r of reports)
    console.log(`${r.lab.slice(-38)}: load event ${(median(r.times) / median(floor)).toFixed(2)}× an empty page's`);
  for (const r of reports.filter(r => r.scheme))
    console.log(`${r.lab.slice(-38)}: a scheme row's picture of ${largest} shown in ${median(r.scheme).toFixed(0)} ms ` +
                `(median; slowest ${Math.max(...r.scheme).toFixed(0)})`);
} finally {
  fs.rmSync(work, {recursive: true, force: true});
}
