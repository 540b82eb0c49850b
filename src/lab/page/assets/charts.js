// ---- Charts, drawn here from what the lab measured, and drawn again
// whenever the series or the picture shown change, so that the axes always
// fit what is shown. A panel's points are one path a series; the point
// under the pointer becomes a circle of its own, with a card of its row's
// figures; a click leads to its row, a Shift-click to its picture.
const hiddenSeries = new Set();
const panelSvgs = [], legendEntries = new Map();
const drawn = new Map(); // a panel's svg: its points shown, where they are drawn
let markedRow = null;

// The frame of a panel in its own box, and its axes as lab/plot.cpp makes
// them: a linear axis in steps of 1, 2 or 5 times a power of ten, a
// logarithmic one in powers of two (every second over a wide span).
const box = {left: 75, top: 12, width: 330, height: 300, w: 425, h: 360};
const f2 = v => v.toFixed(2);
const g = v => String(Number(v.toPrecision(6)));
const span = vs => vs.length ? [Math.min(...vs), Math.max(...vs)] : null;
function linearAxis(r) {
  let [lo, hi] = r || [0, 1];
  if (!(hi > lo)) { lo -= 1; hi += 1; }
  const raw = (hi - lo) / 6, p = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map(m => m * p).find(s => s >= raw);
  return {lo: Math.floor(lo / step) * step, hi: Math.ceil(hi / step) * step, step, log: false};
}
function log2Axis(r) {
  const [a, b] = r || [1, 2];
  const lo = Math.floor(Math.log2(a)), hi = Math.max(Math.ceil(Math.log2(b)), lo + 1);
  const step = hi - lo > 8 ? 2 : 1;
  return {lo: Math.floor(lo / step) * step, hi: Math.ceil(hi / step) * step, step, log: true};
}
const at = (a, v) => ((a.log ? Math.log2(v) : v) - a.lo) / (a.hi - a.lo);
const px = (a, v) => box.left + at(a, v) * box.width;
const py = (a, v) => box.top + box.height - at(a, v) * box.height;
// Its grid and ticks as a path each: a panel's elements are most of the
// first screen's, and every one costs the page's first layout.
function frame(x, y, xTitle, yTitle) {
  const bottom = box.top + box.height, right = box.left + box.width;
  let grid = '', ticks = '', labels = '';
  for (let t = x.lo; t <= x.hi + x.step / 2; t += x.step) {
    const v = x.log ? 2 ** t : t, sx = f2(px(x, v));
    grid += `M${sx} ${box.top}V${bottom}`;
    ticks += `M${sx} ${bottom}v5`;
    labels += `<text class="tick x" x="${sx}" y="${bottom + 18}" text-anchor="middle">${x.log && v < 1 ? '1/' + g(1 / v) : g(v)}</text>`;
  }
  for (let t = y.lo; t <= y.hi + y.step / 2; t += y.step) {
    const v = y.log ? 2 ** t : t, sy = py(y, v);
    grid += `M${box.left} ${f2(sy)}H${right}`;
    ticks += `M${box.left - 5} ${f2(sy)}h5`;
    labels += `<text class="tick y" x="${box.left - 8}" y="${f2(sy + 4)}" text-anchor="end">${g(v)}</text>`;
  }
  return `<path d="${grid}" stroke="#e0e0e0"/><path d="${ticks}" stroke="black"/>` + labels +
    `<rect x="${box.left}" y="${box.top}" width="${box.width}" height="${box.height}" fill="none" stroke="black"/>` +
    `<text x="${box.left + box.width / 2}" y="${bottom + 40}" text-anchor="middle">${esc(xTitle)}</text>` +
    `<text transform="translate(${box.left - 48} ${box.top + box.height / 2}) rotate(-90)" text-anchor="middle">${esc(yTitle)}</text>`;
}
const polyline = (pts, attrs) => `<polyline ${attrs} fill="none" points="${pts.map(([x, y]) => f2(x) + ',' + f2(y)).join(' ')}"/>`;

function drawCharts() {
  if (!chart) return;
  const picture = chosenPicture();
  charts.querySelector('.chart-title').textContent = picture < 0 ? chart.title
    : `Rate and distortion of ${pictureFilter.selectedOptions[0].title}`;
  const shown = q => !hiddenSeries.has(chart.series[q[1]][0]) && (picture < 0 || q[2] === picture);
  // A group's panels share their rate axis.
  const rates = new Map();
  for (const p of chart.panels)
    rates.set(p.group, [...(rates.get(p.group) || []), ...p.points.filter(shown).map(q => q[3])]);
  chart.panels.forEach((p, k) => {
    const svg = panelSvgs[k], points = p.points.filter(shown);
    svg.hidden = points.length === 0;
    const x = log2Axis(span(rates.get(p.group))), vs = span(points.flatMap(q => q.slice(4)));
    const y = p.log2 ? log2Axis(vs) : linearAxis(vs);
    let s = frame(x, y, p.group ? 'bits per pixel (the scheme)' : 'bits per pixel', p.title);
    const colour = n => chart.series[n][1], name = n => esc(chart.series[n][0]);
    const bySeries = new Map();
    for (const q of points) bySeries.set(q[1], [...(bySeries.get(q[1]) || []), q]);
    const where = [];
    // Over the pictures, the points muted under the mean curves drawn over
    // them; of one picture, its own curves under its points.
    const muted = picture < 0 ? ' fill-opacity=".3" stroke-opacity=".3"' : '';
    for (const [n, qs] of bySeries) {
      const xy = qs.map(q => [px(x, q[3]), py(y, q[4])]);
      if (picture >= 0)
        s += polyline([...xy].sort((a, b) => a[0] - b[0]),
          `class="series" data-series="${name(n)}" data-picture="${picture}" stroke="${colour(n)}" stroke-width="1.5"`);
      // A point with an interval (a study's JND) has it as an error bar,
      // capped at both ends, under the point.
      const barred = qs.filter(q => q.length > 6);
      if (barred.length)
        s += `<path class="error-bars" data-series="${name(n)}" data-rows="${barred.map(q => q[0]).join(' ')}" ` +
          `stroke="${colour(n)}" stroke-width="1"${muted} fill="none" d="${barred.map(q => {
            const bx = f2(px(x, q[3])), hi = f2(py(y, q[6])), lo = f2(py(y, q[5]));
            return `M${bx} ${hi}V${lo}M${f2(px(x, q[3]) - 3)} ${hi}h6M${f2(px(x, q[3]) - 3)} ${lo}h6`;
          }).join('')}"/>`;
      s += `<path class="points" data-series="${name(n)}" data-rows="${qs.map(q => q[0]).join(' ')}" fill="${colour(n)}" ` +
        `stroke="${colour(n)}" stroke-width="1.5"${muted} d="${xy.map(([a, b]) => `M${f2(a - 3)} ${f2(b)}a3 3 0 1 0 6 0a3 3 0 1 0-6 0`).join('')}"/>`;
      qs.forEach((q, i) => where.push({row: q[0], series: n, picture: q[2], value: q[4], x: xy[i][0], y: xy[i][1]}));
    }
    // Each mean curve's band, the 10th to the 90th percentile of the
    // pictures at each setting, shaded under it.
    if (picture < 0)
      for (const [n, band] of p.bands || [])
        if (!hiddenSeries.has(chart.series[n][0]) && band.length > 1) {
          const edge = [...band.map(([r, , hi]) => [px(x, r), py(y, hi)]),
                        ...band.map(([r, lo]) => [px(x, r), py(y, lo)]).reverse()];
          s += `<polygon class="band" data-series="${name(n)}" fill="${colour(n)}" fill-opacity=".15" stroke="none" ` +
            `points="${edge.map(([a, b]) => f2(a) + ',' + f2(b)).join(' ')}"><title>${name(n)}: 10th to 90th ` +
            'percentile of the pictures at each setting</title></polygon>';
        }
    if (picture < 0)
      for (const [n, line] of p.means)
        if (!hiddenSeries.has(chart.series[n][0]))
          s += polyline(line.map(([r, v]) => [px(x, r), py(y, v)]),
            `class="mean" data-series="${name(n)}" stroke="${colour(n)}" stroke-width="2.5"`)
            .replace('/>', `><title>${name(n)}: mean over the pictures at each setting</title></polyline>`);
    svg.innerHTML = s;
    drawn.set(svg, where);
  });
  markPoints(markedRow);
}

// A point as a circle of its own: the one under the pointer, or a marked one.
function pointCircle(svg, p, cls) {
  const c = document.createElementNS(svg.namespaceURI, 'circle');
  c.setAttribute('class', cls);
  Object.assign(c.dataset, {row: p.row, series: chart.series[p.series][0], picture: p.picture});
  for (const [k, v] of [['cx', f2(p.x)], ['cy', f2(p.y)], ['r', '5'], ['fill', chart.series[p.series][1]],
                        ['stroke', '#000'], ['stroke-width', '2']]) c.setAttribute(k, v);
  return svg.appendChild(c);
}
function markPoints(row) {
  markedRow = row;
  for (const old of charts?.querySelectorAll('circle.marked') || []) old.remove();
  if (row === null) return;
  for (const [svg, where] of drawn) for (const p of where) if (p.row === row) pointCircle(svg, p, 'point marked');
}
// The point nearest the pointer, within a few pixels of the drawing.
function nearest(e) {
  const svg = e.target.closest?.('svg.panel'), where = svg && drawn.get(svg), m = svg?.getScreenCTM();
  if (!where || !m) return null;
  const at = new DOMPoint(e.clientX, e.clientY).matrixTransform(m.inverse());
  let best = null, d = 7 * 7;
  for (const p of where) {
    const dd = (p.x - at.x) ** 2 + (p.y - at.y) ** 2;
    if (dd <= d) { best = p; d = dd; }
  }
  return best && {svg, point: best};
}

// The card of the point under the pointer: its picture, its setting, its
// rate and every metric of its row, as the table shows them.
let hover = null, card = null;
function showCard(row, e) {
  card ??= Object.assign(charts.appendChild(document.createElement('div')), {className: 'card'});
  const tr = rowById(row);
  const lines = [['rate', shownCell(row, 'rate_bpp') + ' bpp'],
                 ...everyMetric().map(c => [c, shownCell(row, c)]).filter(([, v]) => v)];
  card.innerHTML = `<b>${esc(shownCell(row, 'picture'))}</b><br>${esc(tr?.dataset.label || '')}` +
    `<dl>${lines.map(([k, v]) => `<dt>${esc(k)}</dt><dd data-col="${esc(k === 'rate' ? 'rate_bpp' : k)}">${esc(v)}</dd>`).join('')}</dl>` +
    '<small>click: its row · Shift-click: its picture</small>';
  card.hidden = false;
  const w = card.offsetWidth, h = card.offsetHeight;
  card.style.left = Math.max(0, Math.min(innerWidth - w, e.clientX + 14)) + 'px';
  card.style.top = (e.clientY + 14 + h > innerHeight ? Math.max(0, e.clientY - 14 - h) : e.clientY + 14) + 'px';
}
function pointAt(e) {
  const hit = nearest(e);
  if (hover && (!hit || hover.dataset.row !== String(hit.point.row) || hover.parentNode !== hit.svg)) { hover.remove(); hover = null; }
  if (!hit) { if (card) card.hidden = true; return null; }
  ensureTable();
  if (!hover) hover = pointCircle(hit.svg, hit.point, 'point');
  showCard(hit.point.row, e);
  return hit;
}

function chartsStart() {
  if (!chart || !charts) return;
  const panels = charts.querySelector('.panels');
  // The legend: a button a series, which hides or shows it.
  const legend = panels.appendChild(document.createElement('div'));
  legend.className = 'legend';
  for (const [name, colour] of chart.series) {
    const b = legend.appendChild(document.createElement('button'));
    Object.assign(b, {type: 'button', className: 'entry'});
    b.dataset.series = name;
    b.setAttribute('aria-pressed', 'false');
    b.innerHTML = `<svg width="28" height="10" aria-hidden="true"><line x1="0" y1="5" x2="28" y2="5" stroke="${colour}" ` +
      `stroke-width="1.5"/><circle cx="14" cy="5" r="3" fill="${colour}"/></svg> ${esc(name)}`;
    b.addEventListener('click', () => showSeries(name, hiddenSeries.has(name)));
    legendEntries.set(name, b);
  }
  // A panel a metric, the scheme's own (when it has them) on a line of
  // their own; they wrap on a narrow screen rather than shrink.
  chart.panels.forEach((p, k) => {
    if (k && p.group !== chart.panels[k - 1].group) panels.appendChild(document.createElement('div')).className = 'break';
    const svg = panels.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'svg'));
    for (const [a, v] of [['class', 'panel'], ['viewBox', `0 0 ${box.w} ${box.h}`], ['width', box.w], ['height', box.h],
                          ['font-family', 'sans-serif'], ['font-size', '12']]) svg.setAttribute(a, v);
    svg.dataset.column = p.column;
    svg.dataset.group = p.group ? 'scheme' : 'all';
    panelSvgs.push(svg);
  });
  drawCharts();
  charts.addEventListener('pointermove', pointAt);
  charts.addEventListener('pointerleave', () => { hover?.remove(); hover = null; if (card) card.hidden = true; });
  // A point leads to its row at once (the hash's own event comes later), a
  // second click on it too; with Shift, to its picture at its setting.
  charts.addEventListener('click', e => {
    const hit = pointAt(e);
    if (!hit) return;
    if (e.shiftKey) { e.preventDefault(); openViewer(hit.point.row); return; }
    location.hash = '#row-' + hit.point.row;
    land();
  });
}
function showSeries(name, on) {
  on ? hiddenSeries.delete(name) : hiddenSeries.add(name);
  const b = legendEntries.get(name);
  b?.classList.toggle('off', !on);
  b?.setAttribute('aria-pressed', String(!on));
  drawCharts();
}
