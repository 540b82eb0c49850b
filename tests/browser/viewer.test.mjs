// The report's viewers in Chromium: every picture decodes, pixel for pixel
// where it should; the split, the flip, the heat maps, the zoom and the keys.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {spawnSync} from 'node:child_process';
import {useReport, fileOf, rowPicture, work, lab, sample, out, codec, settings, reportDir, page, csv, rows, problems, requests, reload, viewerOf, shoot, fit, distance, picture, rowOf, expected, compare, heatOf, fits} from './fixture.mjs';
import {photo} from './pictures.mjs';
useReport();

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
      // A scheme row's picture comes once the page has made it.
      await fig.locator(`.side.b img.pic[data-row="${o.value}"]`).waitFor({state: 'attached'});
      const shown = await fig.locator('img').evaluateAll(async imgs => {
        for (const img of imgs) { img.loading = 'eager'; img.hidden = false; }
        await Promise.all(imgs.map(img => img.decode().catch(() => {})));
        return imgs.map(img => ({src: img.getAttribute('src'), width: img.naturalWidth}));
      });
      for (const s of shown) assert.ok(s.src && s.width > 0, `${s.src} does not decode`);
      const src = shown[3].src; // the right side's picture
      assert.ok(rows[+o.value].codec === 'scheme' ? src.startsWith('blob:') : src === fileOf(+o.value), src);
    }
    await fig.locator('input.heat').uncheck();
  }
  const written = fs.readdirSync(path.join(reportDir, 'pictures')).map(f => `pictures/${f}`);
  // The page's own pictures only, each a file the report wrote; no scheme
  // row has one, the page made theirs.
  assert.deepEqual(written.filter(f => rows[Number(/r(\d+)\./.exec(f)?.[1])]?.codec === 'scheme' && !f.endsWith('.sum')), []);
  const used = requests.filter(u => u.includes('/pictures/')).map(u => 'pictures/' + u.split('/pictures/')[1]);
  for (const u of used) assert.ok(written.includes(u), u);
  assert.deepEqual(problems, []);
});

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
    assert.ok(Math.abs(psnrOf(original, await rowPicture(i)) - Number(rows[i].psnr)) < 0.0006,
              `factor ${f}`);
  }
});

// Each channel's PSNR of `pic` against `original`, as the lab reports them.
function channelPsnr(original, pic) {
  const sums = [0, 0, 0];
  for (let i = 0; i < original.data.length; ++i) sums[i % 3] += (original.data[i] - pic.data[i]) ** 2;
  let max = 0;
  for (let i = 0; i < original.data.length; ++i) max = Math.max(max, Math.abs(original.data[i] - pic.data[i]));
  return {channels: sums.map(s => 10 * Math.log10(255 * 255 / (s / (original.data.length / 3)))), max};
}

test('a JPEG, WebP or AVIF row is stored as its codec\'s own file, which the browser decodes to the lab\'s pixels', async () => {
  // Every channel's sum of squared errors and the largest error, from the
  // browser's pixels, the same as the lab measured from its own decoder's:
  // nothing short of the same pixels gives that.
  const dir = path.join(work, 'coded');
  const run = spawnSync(lab, ['report', path.join(work, 'pics', 'coffee.png'), path.join(work, 'sample.bmp'),
                              '--codec', 'jpeg:20,75', '--codec', 'webp:30,90', '--codec', 'avif:25,80', '--codec', 'jxl:50',
                              '--out', dir], {encoding: 'utf8'});
  assert.equal(run.status, 0, run.stderr);
  const made = JSON.parse(fs.readFileSync(path.join(dir, 'results.json'), 'utf8')).rows;
  const stored = fs.readdirSync(path.join(dir, 'pictures')).sort();
  const originals = [await picture('pictures/p0.webp', dir), await picture('pictures/p1.webp', dir)];
  const per = made.length / 2;
  for (const [i, r] of made.entries()) {
    const file = fileOf(i, made), what = `${r.picture} ${r.codec} q${r.quality}: ${file}`;
    assert.ok(stored.includes(file.split('/')[1]), what);
    if (r.codec !== 'jxl') assert.match(file, new RegExp(`\\.${r.codec === 'jpeg' ? 'jpg' : r.codec}$`), what);
    const bytes = fs.statSync(path.join(dir, file)).size;
    if (r.codec !== 'jxl') assert.equal(bytes, r.bytes, `${what}: the codec's file itself`);
    const {channels, max} = channelPsnr(originals[Math.floor(i / per)], await picture(file, dir));
    assert.equal(max, r.max_error, what);
    channels.forEach((p, k) => assert.ok(Math.abs(p - r[['psnr_red', 'psnr_green', 'psnr_blue'][k]]) < 1e-9,
                                         `${what}: channel ${k}: ${p} against ${r[['psnr_red', 'psnr_green', 'psnr_blue'][k]]}`));
  }
});

test('the range moves the split; either side shows any setting; the flip key, the heat map and the zoom change what is shown', async () => {
  const name = 'pics/meadow.bmp';
  const fig = viewerOf(name);
  await fig.scrollIntoViewIfNeeded();
  const original = photo(160, 120, 1); // the pixels the lab was given
  const two = rowOf(name, 2), six = rowOf(name, 6);
  const rec2 = await rowPicture(two), rec6 = await rowPicture(six);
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

  // The flip key shows the left side whole, then the right, then the split
  // again, the line above the picture saying which; the range brings the
  // split back too.
  const sides = async () => ({shown: await stage.getAttribute('data-shown'),
    ...await fig.locator('.sides').evaluate(d => ({
      left: d.children[0].textContent, right: d.children[1].textContent,
      whole: [...d.children].filter(c => c.classList.contains('whole')).map(c => c.className)}))});
  assert.deepEqual(await sides(), {shown: 'split', left: '◀ left: scheme s2', right: 'right: scheme s6 ▶', whole: []});
  await stage.click();
  await page.keyboard.press('f');
  shot = await shoot(fig);
  assert.ok(distance(fit(shot, rec2), rec2, 0, 160) < 3, 'flipped to the left side');
  assert.deepEqual(await sides(), {shown: 'left', left: '◀ left, whole (F): scheme s2', right: 'right: scheme s6 ▶',
                                   whole: ['side-a whole']});
  await page.keyboard.press('f');
  shot = await shoot(fig);
  assert.ok(distance(fit(shot, rec6), rec6, 0, 160) < 3, 'flipped to the right side');
  assert.equal((await sides()).shown, 'right');
  await page.keyboard.press('f');
  assert.equal((await sides()).shown, 'split');
  assert.ok(await fig.locator('.divider').isVisible());
  shot = await shoot(fig);
  for (const d of compare(shot, expected(rec2, rec6, at, flat), at)) assert.ok(d < 3, `split again: ${d}`);
  await page.keyboard.press('f');
  await range.focus();
  await page.keyboard.press('ArrowLeft');
  assert.equal((await sides()).shown, 'split');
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
  for (const setting of ['jpeg q40', 'jpeg q90', 'scheme s6']) {
    const [c, v] = setting.split(' ');
    const i = rows.findIndex(r => r.picture === name && r.codec === c && (c === 'scheme' ? 's' + r.factor : 'q' + r.quality) === v);
    const rec = await rowPicture(i); // and chosen on the right
    await fig.locator('select.side-b').selectOption(String(i));
    const shot = fit(await shoot(fig), heatOf(original, rec, 64));
    assert.ok(distance(shot, heatOf(original, rec, 64), 0, 160) < 3, `${setting} on the shared scale`);
    legends.add(await fig.locator('.scale').innerText());
    // Per row: its own largest error at the top.
    await fig.locator('select.heat-scale').selectOption('row');
    const top = Number(rows[i].max_error);
    const own = fit(await shoot(fig), heatOf(original, rec, top));
    assert.ok(distance(own, heatOf(original, rec, top), 0, 160) < 3, `${setting} on its own scale`);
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

test('a screenshot of the sample for the README', async () => {
  await reload();
  const fig = viewerOf('sample.bmp'), row = rowOf('sample.bmp', 0);
  await fig.locator('select.side-b').selectOption(String(row));
  await fig.locator('select.zoom').selectOption('2');
  await fig.scrollIntoViewIfNeeded();
  await fig.locator(`.side.b img.pic[data-row="${row}"]`).waitFor({state: 'attached'}); // made by the page
  await fig.evaluate(f => Promise.all([...f.querySelectorAll('img[src]')].map(i => i.decode())));
  await page.evaluate(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
  fs.writeFileSync(path.join(out, 'report.png'), await fig.screenshot());
  assert.deepEqual(problems, []);
});

test('the wheel over a picture zooms it, focused or not; at 1x a picture pixel is a screen pixel, a wide picture scrolling in its frame', async () => {
  await page.setViewportSize({width: 420, height: 900});
  const fig = viewerOf('sample.bmp');
  await fig.locator('select.zoom').selectOption('1');
  await fig.scrollIntoViewIfNeeded();
  const size = () => fig.evaluate(f => {
    const stage = f.querySelector('.stage'), frame = f.querySelector('.frame'), img = f.querySelector('img.pic');
    return {stage: stage.getBoundingClientRect().width, img: img.getBoundingClientRect().width, width: Number(img.getAttribute('width')),
            frame: frame.clientWidth, scrolls: frame.scrollWidth > frame.clientWidth, page: document.documentElement.scrollWidth};
  });
  const flat = await size();
  assert.ok(flat.width === 451 && flat.stage === 451 && flat.img === 451, JSON.stringify(flat));
  assert.ok(flat.scrolls && flat.frame < 420 && flat.page <= 420, JSON.stringify(flat));
  // Another element focused, the picture in view.
  await page.locator('#row-filter').focus();
  await fig.locator('.stage').scrollIntoViewIfNeeded();
  const box = await fig.locator('.stage').boundingBox();
  await page.mouse.move(box.x + 100, box.y + 100);
  await page.mouse.wheel(0, -100);
  await page.waitForFunction(f => f.querySelector('select.zoom').value === '2', await fig.elementHandle());
  const zoomed = await size();
  assert.equal(zoomed.img, 451 * 2);
  await page.mouse.wheel(0, 100);
  await page.waitForFunction(f => f.querySelector('select.zoom').value === '1', await fig.elementHandle());
  await page.setViewportSize({width: 1280, height: 900});
  assert.deepEqual(problems, []);
});
