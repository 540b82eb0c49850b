// The report page as a whole in Chromium: what it opens with, its first
// screen, the results table, a narrow screen and a browser without scripts.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {useReport, browser, pageUrl, lab, codec, reportDir, page, csv, rows, problems, requests, reload, viewerOf, fit, picture, drawnPoints, panels, fits} from './fixture.mjs';
useReport();

test('opens from the file system with no error and nothing but file: requests', async () => {
  assert.deepEqual(problems, []);
  assert.ok(requests.length > 0);
  assert.deepEqual(requests.filter(u => !u.startsWith('file:')), []);
  // Lazily: no more than one reconstruction a picture, no original's script
  // before a scheme row's picture is asked for; no heat map is stored.
  assert.ok(requests.filter(u => /\/pictures\/r\d+\.(webp|jpg|avif)$/.test(u)).length <= 4);
  assert.deepEqual(requests.filter(u => /\/pictures\/p\d+\.js$/.test(u)), []);
  const stored = fs.readdirSync(path.join(reportDir, 'pictures'));
  assert.deepEqual(stored.filter(f => !/^(p\d+\.(webp|js)|r\d+\.(webp|jpg|avif|sum))$/.test(f)), []);
  const html = fs.readFileSync(path.join(reportDir, 'index.html'), 'utf8');
  assert.doesNotMatch(html, /(src|href)="(https?:)?\/\//);
  // Where the results came from: results.json's "lab" object, in the header,
  // folded under a line that says what ran.
  assert.equal(await page.locator('header details.run').getAttribute('open'), null);
  await page.locator('header details.run summary').click();
  const header = await page.locator('header').innerText();
  assert.match(header, /tarvelon-lab \d+\.\d+\.\d+\.\d+/);
  const {lab} = JSON.parse(fs.readFileSync(path.join(reportDir, 'results.json'), 'utf8'));
  assert.ok(header.includes(lab.date), header);
  for (const [name, version] of Object.entries(lab.libraries))
    assert.ok(header.includes(`${name} ${version}`), `${name} ${version} in\n${header}`);
  assert.ok(header.includes(`libjxl, effort=${lab.scheme.coder_settings.effort}`), header);
  assert.ok(header.includes(`libjpeg-turbo: ${codec}`), header);
  assert.match(header, new RegExp(`^5 pictures, ${rows.length} rows \\(${rows.filter(r => r.error).length} failed\\)`, 'm'));
  await page.locator('header details.run summary').click();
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
  // The metrics the charts draw (no Butteraugli here: the fixture asks for none) and MS-SSIM.
  const defaults = ['picture', 'codec', 'quality', 'factor', 'rate_bpp', 'psnr', 'ssim', 'ssimulacra2',
                    'msssim', 'encode_mpx_s', 'decode_mpx_s', 'error'];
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

test('at 420 px the charts stack at a readable size, the table scrolls under a fixed picture column, the viewers fit', async () => {
  await page.setViewportSize({width: 420, height: 800});
  const layout = await page.evaluate(() => {
    const charts = [...document.querySelectorAll('#charts .panels svg.panel')].map(s => s.getBoundingClientRect());
    const texts = [...document.querySelectorAll('#charts svg text')].map(t =>
      parseFloat(getComputedStyle(t).fontSize) * Math.hypot(t.getScreenCTM().a, t.getScreenCTM().b));
    const figures = [...document.querySelectorAll('figure.viewer, figure.viewer .frame')].map(f => f.getBoundingClientRect().right);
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

  // The picture's file name, its path in its title, in at most a third of the
  // screen: whole, or cut in the middle, its start and its end kept.
  const names = await page.locator('#results tbody tr').evaluateAll(trs => trs.map(tr => {
    const td = tr.cells[0];
    return {row: Number(tr.dataset.row), text: [...td.childNodes].filter(n => n.nodeType === Node.TEXT_NODE).map(n => n.textContent).join(''),
            title: td.title, width: td.getBoundingClientRect().width};
  }));
  assert.equal(names.length, rows.length);
  names.forEach(n => {
    const i = n.row;
    assert.equal(n.title, rows[i].picture);
    const name = path.basename(rows[i].picture), parts = n.text.split('…');
    assert.ok(n.text === name || (parts.length > 1 && name.startsWith(parts[0]) && name.endsWith(parts.at(-1))),
              `row ${i}: ${n.text} for ${name}`);
    assert.ok(n.width <= 140, `row ${i}: ${n.width} px`);
  });
  // The BD tables scroll sideways in their own boxes, the page not at all.
  await page.locator('#bd details.bd-pictures summary').click();
  const bd = await page.evaluate(() => [...document.querySelectorAll('#bd table.bd')].map(t => {
    const box = t.parentElement, wide = box.scrollWidth > box.clientWidth;
    box.scrollLeft = box.scrollWidth;
    const last = t.querySelector('th:last-child').getBoundingClientRect();
    return {wide, scrolls: box.scrollLeft > 0, last: last.right,
            lastLeft: last.left, page: document.documentElement.scrollWidth};
  }));
  assert.ok(bd.length === 2 && bd.some(t => t.wide), JSON.stringify(bd));
  for (const t of bd.filter(t => t.wide))
    assert.ok(t.scrolls && t.lastLeft >= 0 && t.last <= 420 && t.page <= 420, JSON.stringify(t));
  await page.locator('#bd details.bd-pictures summary').click();
  await page.setViewportSize({width: 1280, height: 900});
  assert.deepEqual(problems, []);
});

test('the first screen shows a chart at 1400 x 900 and at 420 x 900', async () => {
  for (const width of [1400, 420]) {
    await page.setViewportSize({width, height: 900});
    await reload();
    await page.evaluate(() => scrollTo(0, 0));
    const first = await page.evaluate(() => {
      const r = document.querySelector('#charts svg.panel:not([hidden])').getBoundingClientRect();
      return {top: r.top, bottom: r.bottom, right: r.right};
    });
    assert.ok(first.top >= 0 && first.bottom <= 900 && first.right <= width, `${width} px: ${JSON.stringify(first)}`);
  }
  await page.setViewportSize({width: 1280, height: 900});
  assert.deepEqual(problems, []);
});

test('without JavaScript the page says so and shows the results as a plain table', async () => {
  const plain = await browser({javaScriptEnabled: false});
  try {
    const p = await plain.newPage();
    await p.goto(pageUrl(), {waitUntil: 'load'});
    assert.match(await p.locator('.noscript').innerText(), /JavaScript is off/);
    assert.equal(await p.locator('#results').isVisible(), false);
    const shown = await p.locator('table.plain').evaluate(t => ({
      head: [...t.tHead.rows[0].cells].map(c => c.textContent),
      rows: [...t.tBodies[0].rows].map(tr => [...tr.cells].map(c => c.textContent))}));
    assert.deepEqual(shown.head, csv[0]);
    assert.equal(shown.rows.length, rows.length);
    // As the scripted table shows them.
    const scripted = await page.locator('#results tbody tr').evaluateAll(trs => trs.sort((a, b) => a.dataset.row - b.dataset.row)
      .map(tr => [...tr.cells].map((td, i) => i ? td.textContent : td.dataset.shown ?? td.textContent)));
    assert.deepEqual(shown.rows, scripted);
    assert.ok(await p.locator('table.plain').isVisible());
  } finally {
    await plain.close();
  }
});
