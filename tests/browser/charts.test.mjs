// The report's charts in Chromium: their points and lines, their axes, the
// legend, the picture choice, the pointer's card and the links to the rows,
// the viewers and the BD table.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {spawnSync} from 'node:child_process';
import {useReport, fileOf, lab, reportDir, parseCsv, problems, codec, page, csv, rows, viewerOf, fit, picture, drawnPoints, pointAt, followPoint, panels, fits} from './fixture.mjs';
useReport();

test('the charts have one point per row in each panel, each linked to its row', async () => {
  await page.setViewportSize({width: 1280, height: 900});
  const points = await drawnPoints();
  const count = new Map();
  for (const p of points) count.set(p.row, (count.get(p.row) || 0) + 1);
  // A panel for PSNR and one for SSIM; a row is in each where it has a value.
  rows.forEach((r, i) => {
    // A panel for PSNR, one for SSIM and one for SSIMULACRA 2.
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
  assert.equal(await marked().count(), 3); // PSNR, SSIM, SSIMULACRA 2
  assert.equal(await page.locator('#charts .legend .entry[data-series="jpeg"]').getAttribute('aria-pressed'), 'false');
});

test('the legend hides and shows a series; a codec has its colour by name; a point\'s card says what it is', async () => {
  await page.setViewportSize({width: 1280, height: 900});
  const jpeg = async () => (await drawnPoints()).filter(p => p.series === 'jpeg');
  const first = (await jpeg())[0];
  const row = first.row;
  const {under} = await pointAt(row, first.panel);
  // Its card: the picture, the setting, the rate and every metric the row
  // has (each one the charts draw, whatever they are), as the table shows them.
  const cell = c => page.locator(`#row-${row} td`).nth(csv[0].indexOf(c)).textContent();
  const [name, setting] = under.card.text.split('\n');
  assert.equal(name, rows[row].picture);
  assert.equal(setting, `jpeg q${rows[row].quality}`);
  const metrics = [...new Set(await page.locator('#charts svg.panel').evaluateAll(ss => ss.map(s => s.dataset.column)))];
  assert.ok(metrics.includes('psnr') && metrics.includes('ssim'));
  const want = {rate_bpp: `${await cell('rate_bpp')} bpp`};
  for (const c of [...metrics, 'msssim', 'psnr_y', 'psnr_yuv', 'ciede2000', 'butteraugli'])
    if (rows[row][c] !== undefined && rows[row][c] !== '') want[c] = await cell(c);
  assert.deepEqual(under.card.values, want);
  assert.ok(under.card.box.right <= 1280 && under.card.box.bottom <= 900, JSON.stringify(under.card.box));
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

test('over the pictures the mean curves are drawn over muted points with their bands; the scheme has panels of its own when its figures lie outside the codecs\'', async () => {
  await page.setViewportSize({width: 1280, height: 900});
  const drawing = await page.evaluate(() => [...document.querySelectorAll('#charts svg.panel:not([hidden])')].map(svg => {
    const kids = [...svg.children];
    const points = kids.filter(e => e.matches('path.points')), means = kids.filter(e => e.matches('polyline.mean'));
    return {group: svg.dataset.group, lastPoints: kids.indexOf(points.at(-1)), firstMean: kids.indexOf(means[0]),
            means: means.map(m => m.dataset.series), bands: kids.filter(e => e.matches('polygon.band')).map(b => b.dataset.series),
            opacity: points.map(p => Number(p.getAttribute('fill-opacity') ?? 1)),
            series: [...new Set(points.map(p => p.dataset.series))]};
  }));
  assert.ok(drawing.length >= 4, JSON.stringify(drawing));
  for (const d of drawing) {
    assert.ok(d.firstMean > d.lastPoints && d.means.length === d.series.length, JSON.stringify(d));
    assert.ok(d.opacity.every(o => o < 1), JSON.stringify(d));
  }
  // A band under its mean curve, of the series' own; gone with the series.
  assert.ok(drawing.every(d => d.bands.every(b => d.means.includes(b))), JSON.stringify(drawing));
  assert.ok(drawing.some(d => d.bands.includes('jpeg')), JSON.stringify(drawing));
  const jpeg = page.locator('#charts .legend .entry[data-series="jpeg"]');
  await jpeg.click();
  assert.equal(await page.locator('#charts polygon.band[data-series="jpeg"]').count(), 0);
  await jpeg.click();
  // The scheme's PSNR and SSIM reach far below the codecs': its own panels.
  assert.ok(drawing.filter(d => d.group === 'all').every(d => !d.series.includes('scheme')), JSON.stringify(drawing));
  assert.ok(drawing.filter(d => d.group === 'scheme').every(d => d.series.join() === 'scheme'), JSON.stringify(drawing));
  assert.ok(drawing.some(d => d.group === 'scheme'));
});

test('the chosen picture names the charts and picks the BD table\'s rows', async () => {
  await page.setViewportSize({width: 1280, height: 900});
  const title = () => page.locator('#charts .chart-title').textContent();
  const all = await title();
  assert.match(all, /over 5 pictures/);
  await page.locator('#picture-filter').selectOption(await viewerOf('pics/meadow.bmp').getAttribute('data-picture'));
  assert.equal(await title(), 'Rate and distortion of pics/meadow.bmp');
  const bd = await page.locator('#bd').evaluate(s => ({
    means: s.querySelector('.bd-means').checkVisibility(),
    pictures: [...s.querySelectorAll('tr[data-picture]')].filter(tr => tr.checkVisibility()).map(tr => tr.dataset.picture)}));
  assert.equal(bd.means, false);
  assert.ok(bd.pictures.length > 0 && bd.pictures.every(p => p === 'pics/meadow.bmp'), JSON.stringify(bd));
  await page.locator('#picture-filter').selectOption('');
  assert.equal(await title(), all);
  assert.ok(await page.locator('#bd .bd-means').isVisible());
});

test('a point with Shift and a row\'s picture link each open the viewer at that setting', async () => {
  await page.setViewportSize({width: 1280, height: 900});
  // The right side shows the row's picture: its file, or (a scheme row's)
  // the one the page makes, once made.
  const shownIn = async row => {
    await page.locator(`.side.b img.pic[data-row="${row}"]`).waitFor({state: 'attached'});
    return page.evaluate(r => {
      const fig = [...document.querySelectorAll('figure.viewer')].find(f => f.querySelector(`select.side-b option[value="${r}"]`));
      const box = fig.querySelector('.stage').getBoundingClientRect(), img = fig.querySelector('.side.b img.pic');
      return {right: fig.querySelector('select.side-b').value, left: fig.querySelector('select.side-a').value,
              onScreen: box.top >= 0 && box.top < innerHeight, focused: document.activeElement === fig.querySelector('.stage'),
              img: img.getAttribute('src').startsWith('blob:') ? 'made' : img.getAttribute('src')};
    }, row);
  };
  const row = rows.findIndex(r => r.codec === 'jpeg' && r.quality === '90' && r.picture === 'pics/coffee.png');
  const {point} = await pointAt(row);
  await page.keyboard.down('Shift');
  await page.mouse.click(point.x, point.y);
  await page.keyboard.up('Shift');
  assert.deepEqual(await shownIn(row), {right: String(row), left: 'original', onScreen: true, focused: true,
                                        img: fileOf(row)});
  const other = rows.findIndex(r => r.factor === '2' && r.picture === 'sample.bmp');
  await page.locator(`#row-${other}`).scrollIntoViewIfNeeded();
  await page.locator(`#row-${other} a.to-viewer`).click();
  assert.deepEqual(await shownIn(other), {right: String(other), left: 'original', onScreen: true, focused: true,
                                          img: 'made'});
});

test('the BD table\'s anchor and metric are chosen on the page, every pair as tarvelon-lab bd computes it', async () => {
  await page.setViewportSize({width: 1280, height: 900});
  const options = id => page.locator(`#${id} option`).allTextContents();
  const anchors = await options('bd-anchor'), metrics = await options('bd-metric');
  assert.deepEqual(anchors, ['scheme', 'jpeg']);
  assert.ok(['psnr', 'ssim', 'msssim'].every(m => metrics.includes(m)), metrics.join());
  assert.equal(await page.locator('#bd-anchor').inputValue(), 'jpeg');
  // Each picture's rows shown, as they stay from one pair to the next.
  if (!await page.locator('#bd details.bd-pictures').evaluate(d => d.open))
    await page.locator('#bd details.bd-pictures summary').click();
  for (const anchor of anchors)
    for (const metric of metrics) {
      await page.locator('#bd-anchor').selectOption(anchor);
      await page.locator('#bd-metric').selectOption(metric);
      const file = path.join(reportDir, '..', `bd-${anchor}-${metric}.csv`);
      const run = spawnSync(lab, ['bd', path.join(reportDir, 'results.json'), '--anchor', anchor, '--metric', metric,
                                  '--csv', file], {encoding: 'utf8'});
      const shown = await page.locator('#bd-shown').evaluate(s => ({
        hint: s.querySelector('p')?.textContent, open: s.querySelector('details.bd-pictures')?.open,
        rows: [...s.querySelectorAll('table.bd tbody tr')].map(tr => [...tr.cells].map(c => c.textContent))}));
      if (run.status !== 0) {
        assert.match(shown.hint, /^No BD table/, `${anchor} ${metric}: ${run.stderr}`);
        assert.equal(shown.rows.length, 0);
        continue;
      }
      assert.equal(shown.open, true);
      assert.match(shown.hint, new RegExp(`^Against ${anchor}, in ${metric},`));
      const want = parseCsv(fs.readFileSync(file, 'utf8')).slice(1);
      // The means first, then each picture's rows.
      const order = [...want.filter(f => f[1] !== 'picture'), ...want.filter(f => f[1] === 'picture')];
      assert.equal(shown.rows.length, order.length, `${anchor} ${metric}`);
      const close = (text, value, decimals) => text === '' ? value === '' :
        Math.abs(Number(text) - Number(value)) <= 0.5 * 10 ** -decimals + 0.5 * 10 ** -((value.split('.')[1] || '').length) + 1e-12;
      order.forEach((f, i) => {
        // The means' table has BD-rate's median, interval and wins after it.
        const cells = shown.rows[i], spread = cells.length === 8;
        const [curve, over, rate] = cells, [delta, note] = cells.slice(spread ? 6 : 3);
        const what = `${anchor} ${metric} row ${i}: ${JSON.stringify(shown.rows[i])} against ${f.join()}`;
        if (spread && f[1] === 'mean') {
          assert.ok(close(cells[3], f[9], 2), what);
          assert.equal(cells[5], f[15] === '' ? '' : `${f[15]} of ${f[16]}`, what);
        }
        assert.equal(curve, f[0], what);
        assert.equal(over, f[1] === 'picture' ? f[2] : f[1] === 'mean' ? 'mean of the pictures' : 'mean curves', what);
        assert.ok(close(rate, f[6], 2) && close(delta, f[7], 4), what);
        assert.equal(note, f[8], what);
      });
    }
  await page.locator('#bd-anchor').selectOption('jpeg');
  await page.locator('#bd-metric').selectOption('psnr');
  assert.deepEqual(problems, []);
});
