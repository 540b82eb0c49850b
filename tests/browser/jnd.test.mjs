// A report made with a subjective study (report --study) in Chromium: its
// JND panel's points, error bars and mean curves, its table's JND column and
// its viewers' figures are the values `tarvelon-lab scale` gives of the same
// study, answered by the lab's simulated observers over loopback.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {lab, work, browser, parseCsv, smallPictures} from './fixture.mjs';

const dir = smallPictures('jnd', 11);
const codecs = ['--codec', 'jpeg:30,60,90', '--codec', 'webp:40,80'];
let context, page, server, rows, scale;
const problems = [];

function run(...args) {
  const r = spawnSync(path.resolve(lab), args, {cwd: dir, encoding: 'utf8'});
  assert.equal(r.error, undefined, `cannot run ${lab}: ${r.error}`);
  assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
  return r;
}

// study serve on a free loopback port: its address is its first line.
function serve(db) {
  server = spawn(path.resolve(lab), ['study', 'serve', db], {cwd: dir, stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((ok, fail) => {
    let text = '';
    server.stdout.on('data', d => {
      text += d;
      if (text.includes('\n')) ok(text.trim());
    });
    server.on('exit', code => fail(new Error(`study serve ended with ${code}`)));
  });
}

before(async () => {
  run('report', 'pics', ...codecs, '--out', 'plain');
  run('study', 'create', 'st.db', '--from', 'plain', '--answers', '20');
  const url = await serve('st.db');
  run('study', 'simulate', 'st.db', '--url', url, '--observers', '20', '--truth', 'ssimulacra2');
  server.kill('SIGKILL');
  run('scale', 'st.db', '--json', 'scale.json');
  scale = JSON.parse(fs.readFileSync(path.join(dir, 'scale.json'), 'utf8')).scales.filter(s => s.answers === 'joint');
  assert.ok(scale.length >= 8 && scale.every(s => s.jnd !== null && s.jnd_low !== null));
  const made = run('report', 'pics', ...codecs, '--study', 'st.db', '--out', 'rep');
  assert.equal(made.stderr, '');
  const csv = parseCsv(fs.readFileSync(path.join(dir, 'rep', 'results.csv'), 'utf8'));
  rows = csv.slice(1).map(f => Object.fromEntries(csv[0].map((name, i) => [name, f[i]])));
  context = await browser();
  page = await context.newPage();
  page.on('pageerror', e => problems.push(`page error: ${e.message}`));
  page.on('console', m => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
  await page.goto(pathToFileURL(path.join(dir, 'rep', 'index.html')).href, {waitUntil: 'load'});
  await page.waitForSelector('html[data-ready]', {state: 'attached'});
});
after(async () => {
  server?.kill('SIGKILL');
  await context?.close();
  fs.rmSync(work, {recursive: true, force: true});
});

// The scale's value of a row of the report: the same picture and setting.
const scaleOf = r => scale.find(s => s.picture === r.picture && s.codec === r.codec && String(s.quality) === r.quality);

test('the results carry each row\'s JND and interval, as the scale command says them', () => {
  assert.equal(rows.length, 10);
  for (const r of rows) {
    const s = scaleOf(r);
    assert.ok(s, `${r.picture} ${r.codec} q${r.quality}: not in the study`);
    assert.deepEqual([r.jnd, r.jnd_low, r.jnd_high].map(Number), [s.jnd, s.jnd_low, s.jnd_high].map(v => Number(v.toFixed(6))));
  }
});

test('the JND panel draws each row at its JND, its error bar from the interval\'s low to its high', async () => {
  const drawn = await page.evaluate(() => {
    const svg = document.querySelector('#charts svg.panel[data-column="jnd"]');
    const num = s => Number(s);
    // The axis as its labels say it: a label sits 4 units below its tick.
    const ticks = [...svg.querySelectorAll('text.tick.y')].map(t => [num(t.textContent), num(t.getAttribute('y')) - 4]);
    const points = [...svg.querySelectorAll('path.points')].flatMap(p => {
      const at = [...p.getAttribute('d').matchAll(/M([-\d.]+) ([-\d.]+)/g)];
      return p.dataset.rows.split(' ').map((row, i) => ({row: num(row), x: num(at[i][1]) + 3, y: num(at[i][2])}));
    });
    const bars = [...svg.querySelectorAll('path.error-bars')].flatMap(p => {
      const at = [...p.getAttribute('d').matchAll(/M([-\d.]+) ([-\d.]+)V([-\d.]+)/g)];
      return p.dataset.rows.split(' ').map((row, i) => ({row: num(row), x: num(at[i][1]), high: num(at[i][2]), low: num(at[i][3])}));
    });
    const means = [...svg.querySelectorAll('polyline.mean')].map(l => ({series: l.dataset.series,
      ys: l.getAttribute('points').split(' ').map(p => num(p.split(',')[1]))}));
    return {hidden: svg.hidden, ticks, points, bars, means, bands: svg.querySelectorAll('polygon.band').length};
  });
  assert.equal(drawn.hidden, false);
  const [[v0, y0], [v1, y1]] = drawn.ticks;
  const yOf = v => y0 + (v - v0) * (y1 - y0) / (v1 - v0);
  assert.deepEqual(drawn.points.map(p => p.row).sort((a, b) => a - b), rows.map((_, i) => i));
  assert.deepEqual(drawn.bars.map(b => b.row), drawn.points.map(p => p.row));
  const near = (a, b, what) => assert.ok(Math.abs(a - b) < 0.02, `${what}: drawn at ${a}, expected ${b}`);
  drawn.points.forEach((p, i) => {
    const s = scaleOf(rows[p.row]), bar = drawn.bars[i];
    near(p.y, yOf(s.jnd), `row ${p.row}'s point`);
    near(bar.x, p.x, `row ${p.row}'s bar`);
    near(bar.low, yOf(s.jnd_low), `row ${p.row}'s bar's low end`);
    near(bar.high, yOf(s.jnd_high), `row ${p.row}'s bar's high end`);
  });
  // Each codec's mean curve over the two pictures, setting by setting, with its band.
  assert.deepEqual(drawn.means.map(m => m.series).sort(), ['jpeg', 'webp']);
  assert.equal(drawn.bands, 2);
  for (const m of drawn.means) {
    const levels = [...new Set(rows.filter(r => r.codec === m.series).map(r => r.quality))];
    const mean = q => rows.filter(r => r.codec === m.series && r.quality === q)
      .reduce((sum, r) => sum + scaleOf(r).jnd, 0) / 2;
    // In the order of the mean rates, which grow with the quality.
    levels.sort((a, b) => a - b).forEach((q, i) => near(m.ys[i], yOf(mean(q)), `${m.series} q${q}'s mean`));
  }
  assert.deepEqual(problems, []);
});

test('the table shows the JND column by default, and a viewer says a row\'s JND with its interval', async () => {
  const cells = await page.evaluate(() => {
    const heads = [...document.querySelectorAll('#results thead th')];
    const at = heads.findIndex(th => th.dataset.col === 'jnd');
    return {shown: at >= 0 && getComputedStyle(heads[at]).display !== 'none',
            values: [...document.querySelectorAll('#results tbody tr')].map(tr =>
              [Number(tr.id.slice(4)), tr.cells[at].textContent, tr.cells[at].dataset.v])};
  });
  assert.ok(cells.shown);
  for (const [row, text, v] of cells.values) {
    assert.equal(text, scaleOf(rows[row]).jnd.toFixed(2));
    assert.equal(v, rows[row].jnd);
  }
  const fig = page.locator('figure.viewer').first();
  await fig.scrollIntoViewIfNeeded();
  const row = Number(await fig.locator('select.side-b').inputValue());
  const s = scaleOf(rows[row]);
  assert.match(await fig.locator('.figures-b').textContent(),
               new RegExp(`${s.jnd.toFixed(2)} JND \\(95 % ${s.jnd_low.toFixed(2)} to ${s.jnd_high.toFixed(2)}\\)`));
  assert.deepEqual(problems, []);
});
