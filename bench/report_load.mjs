// How long a large report takes to open: 24 photograph-like pictures of
// 768 x 512 at 10 factors (240 rows), built with the built tarvelon-lab and
// opened from the file system in the system's headless Chromium, against an
// empty page opened the same way (the browser's own floor), interleaved.
// Reports the median and the slowest time to the load event of each.
//
//     node bench/report_load.mjs [BUILD_DIR] [RUNS]     (default: build, 7)
//
// Needs the browser tests' packages (tools/install-deps.sh).
import {spawnSync} from 'node:child_process';
import {createRequire} from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {photo, writeBmp} from '../tests/browser/pictures.mjs';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const runs = Number(process.argv[3] || 7);
const lab = path.join(build, 'tarvelon-lab');
const {chromium} = createRequire(path.join(root, 'tests/browser/package.json'))('playwright-core');
const browser = process.env.CHROMIUM || '/usr/bin/chromium';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelon-report-load-'));
try {
  fs.mkdirSync(path.join(work, 'pics'));
  for (let i = 0; i < 24; ++i)
    writeBmp(path.join(work, 'pics', `photo${String(i).padStart(2, '0')}.bmp`), photo(768, 512, 100 + i));
  let t = process.hrtime.bigint();
  const r = spawnSync(lab, ['report', 'pics', '--factors', '0,2-10', '--out', 'report'], {cwd: work, encoding: 'utf8'});
  if (r.status !== 0) throw new Error(`report: status ${r.status}: ${r.stderr}`);
  const buildSeconds = Number(process.hrtime.bigint() - t) / 1e9;
  fs.writeFileSync(path.join(work, 'empty.html'), '<!DOCTYPE html><title>empty</title>');
  const index = path.join(work, 'report', 'index.html');
  const files = fs.readdirSync(path.join(work, 'report', 'pictures'));
  const bytes = files.reduce((s, f) => s + fs.statSync(path.join(work, 'report', 'pictures', f)).size, 0);

  const context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(work, 'profile-')), {
    executablePath: browser, headless: true, viewport: {width: 1280, height: 900},
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  // Time from the start of the navigation to the end of the load event, in a
  // fresh tab each time so that nothing is served from the tab's memory.
  const open = async file => {
    const page = await context.newPage();
    await page.goto(pathToFileURL(file).href, {waitUntil: 'load'});
    const ms = await page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd);
    const loaded = await page.evaluate(() => [...document.images].filter(i => i.complete && i.naturalWidth).length);
    await page.close();
    return {ms, loaded};
  };
  const page = [], floor = [];
  let loaded = 0;
  for (let i = 0; i < runs; ++i) {
    floor.push((await open(path.join(work, 'empty.html'))).ms);
    const o = await open(index);
    page.push(o.ms);
    loaded = o.loaded;
  }
  await context.close();

  const median = v => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  console.log(`${os.cpus().length} cores, ${runs} runs a figure; report of 240 rows built in ${buildSeconds.toFixed(1)} s`);
  console.log(`index.html ${(fs.statSync(index).size / 1024).toFixed(0)} KiB; ${files.length} pictures, ${(bytes / 2 ** 20).toFixed(0)} MiB; ${loaded} loaded at the load event`);
  console.log('page          median_ms  slowest_ms');
  console.log(`report        ${median(page).toFixed(0).padStart(9)}  ${Math.max(...page).toFixed(0).padStart(10)}`);
  console.log(`empty page    ${median(floor).toFixed(0).padStart(9)}  ${Math.max(...floor).toFixed(0).padStart(10)}`);
} finally {
  fs.rmSync(work, {recursive: true, force: true});
}
