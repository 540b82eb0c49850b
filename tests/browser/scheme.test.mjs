// The scheme rows' pictures, which the page makes itself with the codec core
// built to WebAssembly: pixel for pixel what `tarvelon-lab run` writes (an
// odd size, factor 0, a flat picture whose coded range is 0, a factor whose
// levels wrap around 2^32, a second generation), and one line in place of
// the picture when the page's differs from the lab's or cannot be made.
import {test, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {lab, work, browser, parseCsv, madePicture} from './fixture.mjs';
import {photo, writeBmp, readPng} from './pictures.mjs';

const dir = path.join(work, 'scheme');
fs.mkdirSync(path.join(dir, 'pics'), {recursive: true});
writeBmp(path.join(dir, 'pics', 'a odd.bmp'), photo(37, 23, 7));
writeBmp(path.join(dir, 'pics', 'b flat.bmp'), {width: 33, height: 17, data: new Uint8Array(3 * 33 * 17)});
// At factor 200 its sums pass 2^24, so the levels' shift and product wrap.
writeBmp(path.join(dir, 'pics', 'c large.bmp'), photo(400, 400, 8));
const factors = [0, 2, 5, 200];
let context;
after(async () => { await context?.close(); fs.rmSync(work, {recursive: true, force: true}); });
const run = args => {
  const r = spawnSync(path.resolve(lab), args, {cwd: dir, encoding: 'utf8'});
  assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
  return r;
};

async function open(folder) {
  context ??= await browser();
  const page = await context.newPage(), problems = [];
  page.on('console', m => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  page.on('pageerror', e => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', r => problems.push(`failed request: ${r.url()}`));
  await page.goto(pathToFileURL(path.join(folder, 'index.html')).href, {waitUntil: 'load'});
  await page.waitForSelector('html[data-ready]', {state: 'attached'});
  return {page, problems};
}

run(['report', 'pics', '--factors', factors.join(','), '--generations', '2', '--out', 'rep']);
const csv = parseCsv(fs.readFileSync(path.join(dir, 'rep', 'results.csv'), 'utf8'));
const rows = csv.slice(1).map(f => Object.fromEntries(csv[0].map((name, i) => [name, f[i]])));

test('every scheme row\'s picture the page makes is the lab\'s, pixel for pixel, and no file holds it', async () => {
  const range = (name, s) => rows.find(r => r.picture === `pics/${name}` && r.factor === String(s) && r.generation === '1').range;
  assert.equal(range('b flat.bmp', 2), '0');
  assert.ok(Number(range('c large.bmp', 200)) >= 2 ** 24);
  assert.deepEqual(fs.readdirSync(path.join(dir, 'rep', 'pictures')).filter(f => /^r\d+\.(?!sum$)/.test(f)), []);
  const {page, problems} = await open(path.join(dir, 'rep'));
  for (const name of ['a odd.bmp', 'b flat.bmp', 'c large.bmp'])
    for (const s of factors) {
      // The lab's: generation 2 coded from generation 1's picture.
      let from = path.join('pics', name);
      for (const g of [1, 2]) {
        const want = `${name} s${s} g${g}.png`;
        run(['run', from, '--factor', String(s), '--out', want]);
        from = want;
        const i = rows.findIndex(r => r.picture === `pics/${name}` && r.factor === String(s) && r.generation === String(g));
        assert.ok(i >= 0 && !rows[i].error, `${name} s${s} g${g}`);
        const made = await madePicture(i, page), lab = readPng(fs.readFileSync(path.join(dir, want)));
        assert.equal(made.width, lab.width);
        assert.ok(Buffer.from(made.data).equals(Buffer.from(lab.data)), `${name} at factor ${s}, generation ${g}`);
      }
    }
  assert.deepEqual(await page.locator('.scheme-notice:not([hidden])').count(), 0);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a picture the page cannot make as the lab did is one line in its place, never a wrong picture', async () => {
  const row = rows.findIndex(r => r.picture === 'pics/a odd.bmp' && r.factor === '5' && r.generation === '1');
  const cases = [
    {name: 'another checksum', line: /^scheme s5: the page's own reconstruction differs from the lab's \(checksum [0-9a-f]{16}, the lab's 0{16}\); not shown$/,
     change: folder => {
       const file = path.join(folder, 'index.html'), html = fs.readFileSync(file, 'utf8');
       const at = new RegExp(`(<option value="${row}"[^>]*data-sum=")[0-9a-f]{16}`);
       assert.match(html, at);
       fs.writeFileSync(file, html.replace(at, `$1${'0'.repeat(16)}`));
     }},
    {name: 'no original', line: /^scheme s5: the page's own reconstruction could not be made \(pictures\/p0\.js cannot be loaded\); not shown$/,
     change: folder => fs.rmSync(path.join(folder, 'pictures', 'p0.js'))},
  ];
  for (const c of cases) {
    const folder = path.join(dir, c.name);
    fs.cpSync(path.join(dir, 'rep'), folder, {recursive: true});
    c.change(folder);
    const {page} = await open(folder);
    const fig = page.locator('figure.viewer').first();
    await fig.scrollIntoViewIfNeeded();
    await fig.locator('select.side-b').selectOption(String(row));
    const notice = fig.locator('.scheme-notice');
    await notice.waitFor({state: 'visible'});
    assert.match(await notice.textContent(), c.line, c.name);
    assert.equal(await fig.locator('.side.b img.pic').getAttribute('src'), null, c.name);
    // The original on that side instead, and the line goes.
    await fig.locator('select.side-b').selectOption('original');
    await fig.locator('.side.b img.pic[data-row="original"]').waitFor({state: 'attached'});
    assert.ok(await notice.isHidden(), c.name);
    await page.close();
  }
});

test('a page without scheme rows carries no codec core', () => {
  run(['report', 'pics', '--codec', 'jpeg:50', '--out', 'codecs']);
  assert.doesNotMatch(fs.readFileSync(path.join(dir, 'codecs', 'index.html'), 'utf8'), /id="scheme-core"/);
  assert.deepEqual(fs.readdirSync(path.join(dir, 'codecs', 'pictures')).filter(f => /\.(js|sum)$/.test(f)), []);
  assert.match(fs.readFileSync(path.join(dir, 'rep', 'index.html'), 'utf8'), /id="scheme-core"/);
});
