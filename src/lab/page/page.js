'use strict';
// The report's behaviour: the charts, drawn from the lab's points to fit what
// is shown, the results' sorting, filters and columns, links between the
// charts and the rows, the charts' legend and picture choice, and
// a viewer per picture: two sides of a split (the original or any setting
// each), a flip, heat maps drawn from the pictures themselves, and a shared
// zoom and pan. Everything runs from the file system; nothing is fetched but
// the pictures beside the page.

(() => {
  const table = document.getElementById('results');
  const body = table && table.tBodies[0];
  const heads = table && table.tHead ? [...table.tHead.rows[0].cells] : [];
  const column = name => heads.findIndex(th => th.dataset.col === name);
  const rowById = n => document.getElementById('row-' + n);

  // ---- Results: sort by a column on a click of its header.
  // Made on the first sort: a collator takes longer to make than the rest of
  // the page's script takes to run.
  let collator = null;
  function sortable() {
    heads.forEach((th, col) => {
      th.tabIndex = 0;
      th.addEventListener('click', () => sortBy(col));
      th.addEventListener('keydown', e => {
        if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); sortBy(col); }
      });
    });
  }
  const key = (td, numeric) => {
    const v = td ? td.dataset.v : '';
    if (v === '') return null;
    if (!numeric) return v;
    return v === 'inf' ? Infinity : Number(v);
  };
  function sortBy(col) {
    ensureTable();
    collator ??= new Intl.Collator(undefined, {numeric: true});
    const th = heads[col];
    const numeric = th.dataset.type === 'number';
    const dir = th.getAttribute('aria-sort') === 'ascending' ? -1 : 1;
    for (const h of heads) h.setAttribute('aria-sort', 'none');
    th.setAttribute('aria-sort', dir > 0 ? 'ascending' : 'descending');
    const rows = [...body.rows].map(tr => ({tr, v: key(tr.cells[col], numeric), i: Number(tr.dataset.row)}));
    rows.sort((a, b) => {
      // Empty cells last in either direction; ties keep the CSV's order.
      if (a.v === null || b.v === null) return (a.v === null) - (b.v === null) || a.i - b.i;
      const c = numeric ? (a.v < b.v ? -1 : a.v > b.v ? 1 : 0) : collator.compare(a.v, b.v);
      return c * dir || a.i - b.i;
    });
    body.append(...rows.map(r => r.tr));
  }

  // ---- Results: the columns shown. By default those a reader compares
  // settings by (today's: PSNR, SSIMULACRA 2, Butteraugli's 3-norm as the
  // charts draw it), picked by name so that a column the results lack is
  // simply not there; a chooser for the rest.
  const defaults = ['picture', 'codec', 'quality', 'factor', 'rate_bpp', 'psnr',
                    'ssimulacra2', 'butteraugli_3norm', 'encode_mpx_s', 'decode_mpx_s', 'error'];
  const columnStyle = document.head.appendChild(document.createElement('style'));
  const shown = new Set(heads.map(th => th.dataset.col).filter(c => defaults.includes(c)));
  function showColumns() {
    columnStyle.textContent = heads.map((th, i) => shown.has(th.dataset.col) ? '' :
      `#results tr > :nth-child(${i + 1}) { display: none; }`).join('\n');
  }
  function columnChooser() {
    const chooser = document.getElementById('columns');
    if (!chooser || !heads.length) return;
    const d = document.createElement('details');
    d.className = 'columns';
    d.innerHTML = '<summary>Columns</summary><div class="choices"></div>';
    for (const th of heads) {
      const name = th.dataset.col;
      const l = document.createElement('label'), box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = shown.has(name);
      box.value = name;
      box.addEventListener('change', () => { box.checked ? shown.add(name) : shown.delete(name); showColumns(); });
      l.append(box, ' ' + name);
      d.lastChild.append(l);
    }
    chooser.append(d);
  }
  showColumns();

  // ---- Results and charts: the rows and points shown, by a text filter on
  // the picture and setting and by the charts' picture choice.
  const filter = document.getElementById('row-filter');
  // The picture choice comes out of its template once the page has loaded:
  // a live <select> makes the browser lay the page out before its load
  // event, which then waits for it.
  let pictureFilter = null;
  function pictureChoice() {
    const t = document.getElementById('picture-choice');
    if (!t) return;
    t.replaceWith(t.content);
    pictureFilter = document.getElementById('picture-filter');
    pictureFilter.addEventListener('change', filterRows);
  }
  const charts = document.getElementById('charts');
  const pictureColumn = column('picture');
  function filterRows() {
    ensureTable();
    const words = (filter?.value || '').toLowerCase().split(/\s+/).filter(Boolean);
    const picture = pictureFilter?.value || '';
    for (const tr of body ? body.rows : []) {
      const text = ((tr.cells[pictureColumn]?.dataset.v || '') + ' ' + (tr.dataset.label || '')).toLowerCase();
      tr.hidden = (picture !== '' && tr.dataset.picture !== picture) || !words.every(w => text.includes(w));
    }
    drawCharts();
  }
  filter?.addEventListener('input', filterRows);

  // ---- Charts, drawn here from what the lab measured, and drawn again
  // whenever the series or the picture shown change, so that the axes always
  // fit what is shown. A panel's points are one path a series; the point
  // under the pointer becomes a circle of its own, with its title and its
  // link to its row.
  const chart = JSON.parse(document.getElementById('chart-data')?.textContent || 'null');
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
  const esc = s => String(s).replace(/[&<>"]/g, c => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);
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
    const picture = pictureFilter && pictureFilter.value !== '' ? Number(pictureFilter.value) : -1;
    const shown = q => !hiddenSeries.has(chart.series[q[1]][0]) && (picture < 0 || q[2] === picture);
    // A group's panels share their rate axis.
    const rates = new Map();
    for (const p of chart.panels)
      rates.set(p.group, [...(rates.get(p.group) || []), ...p.points.filter(shown).map(q => q[3])]);
    chart.panels.forEach((p, k) => {
      const svg = panelSvgs[k], points = p.points.filter(shown);
      svg.hidden = points.length === 0;
      const x = log2Axis(span(rates.get(p.group))), vs = span(points.map(q => q[4]));
      const y = p.log2 ? log2Axis(vs) : linearAxis(vs);
      let s = frame(x, y, p.group ? 'bits per pixel (the scheme)' : 'bits per pixel', p.title);
      const colour = n => chart.series[n][1], name = n => esc(chart.series[n][0]);
      if (picture < 0) {
        for (const [n, line] of p.means)
          if (!hiddenSeries.has(chart.series[n][0]))
            s += polyline(line.map(([r, v]) => [px(x, r), py(y, v)]),
              `class="mean" data-series="${name(n)}" stroke="${colour(n)}" stroke-width="2.5"`)
              .replace('/>', `><title>${name(n)}: mean over the pictures at each setting</title></polyline>`);
      }
      const bySeries = new Map();
      for (const q of points) bySeries.set(q[1], [...(bySeries.get(q[1]) || []), q]);
      const where = [];
      for (const [n, qs] of bySeries) {
        const xy = qs.map(q => [px(x, q[3]), py(y, q[4])]);
        if (picture >= 0)
          s += polyline([...xy].sort((a, b) => a[0] - b[0]),
            `class="series" data-series="${name(n)}" data-picture="${picture}" stroke="${colour(n)}" stroke-width="1.5"`);
        s += `<path class="points" data-series="${name(n)}" data-rows="${qs.map(q => q[0]).join(' ')}" fill="${colour(n)}" ` +
          `stroke="${colour(n)}" stroke-width="1.5" d="${xy.map(([a, b]) => `M${f2(a - 3)} ${f2(b)}a3 3 0 1 0 6 0a3 3 0 1 0-6 0`).join('')}"/>`;
        qs.forEach((q, i) => where.push({row: q[0], series: n, picture: q[2], value: q[4], x: xy[i][0], y: xy[i][1]}));
      }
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
  let hover = null;
  function pointAt(e) {
    const hit = nearest(e);
    if (hover && (!hit || hover.dataset.row !== String(hit.point.row) || hover.parentNode !== hit.svg)) { hover.remove(); hover = null; }
    if (!hit || hover) return hit;
    ensureTable();
    const {svg, point} = hit, tr = rowById(point.row);
    hover = pointCircle(svg, point, 'point');
    const cell = name => { const i = column(name); return tr && i >= 0 ? tr.cells[i].textContent.replace('◆', '') : ''; };
    const title = document.createElementNS(svg.namespaceURI, 'title');
    title.textContent = `${cell('picture')}, ${tr?.dataset.label}: ${cell('rate_bpp')} bits per pixel, ` +
      `${svg.dataset.column} ${cell(svg.dataset.column)}`;
    hover.append(title);
    return hit;
  }

  if (chart && charts) {
    charts.querySelector('.chart-title').textContent = chart.title;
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
    charts.addEventListener('pointerleave', () => { hover?.remove(); hover = null; });
    // A point leads to its row at once (the hash's own event comes later),
    // a second click on it too.
    charts.addEventListener('click', e => {
      const hit = pointAt(e);
      if (!hit) return;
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

  // ---- Links: a point's link brings its row to the middle of the results'
  // box (clear of the sticky header) and marks it; a row's ◆ marks its
  // points (showing its series again if it was hidden) and brings the first
  // into view.
  let markedTr = null;
  function land() {
    ensureTable();
    const m = /^#row-(\d+)$/.exec(location.hash);
    const tr = m && rowById(m[1]);
    if (!tr) return;
    if (tr.hidden) {
      if (filter) filter.value = '';
      if (pictureFilter) pictureFilter.value = '';
      filterRows();
    }
    markedTr?.classList.remove('marked');
    (markedTr = tr).classList.add('marked');
    tr.scrollIntoView({block: 'center'});
  }
  window.addEventListener('hashchange', land);

  // The rows are made from their data once the page has loaded (or as soon
  // as something needs them), each with its link to its points: [index,
  // picture (-1: none), setting, failed, cells], a cell its CSV field or
  // [field, as shown].
  const rowsData = document.getElementById('rows');
  function ensureTable() {
    if (!rowsData?.isConnected || !body) return;
    const rows = JSON.parse(rowsData.textContent);
    rowsData.remove();
    // The table's controls with its rows: the first screen has no need of them.
    sortable();
    columnChooser();
    const numeric = heads.map(th => th.dataset.type === 'number');
    const made = document.createDocumentFragment();
    for (const [n, picture, label, failed, cells] of rows) {
      const tr = document.createElement('tr');
      tr.id = 'row-' + n;
      tr.dataset.row = n;
      if (picture >= 0) Object.assign(tr.dataset, {picture, label});
      if (failed) tr.className = 'failed';
      cells.forEach((cell, i) => {
        const [v, text] = Array.isArray(cell) ? cell : [cell, cell];
        const td = tr.insertCell();
        td.dataset.v = v;
        td.textContent = text;
        if (numeric[i]) td.className = 'number';
      });
      const td = tr.cells[pictureColumn] || tr.cells[0];
      if (charts && td && !failed) {
        const a = document.createElement('a');
        a.className = 'to-points';
        a.href = '#charts';
        a.textContent = '◆';
        a.title = 'Its points in the charts';
        td.prepend(a);
      }
      made.append(tr);
    }
    body.append(made);
  }
  body?.addEventListener('click', e => {
    const a = e.target.closest('a.to-points');
    if (!a) return;
    e.preventDefault();
    const row = Number(a.closest('tr').dataset.row);
    const series = chart?.panels.flatMap(p => p.points).find(q => q[0] === row)?.[1];
    if (series === undefined) return;
    if (hiddenSeries.has(chart.series[series][0])) showSeries(chart.series[series][0], true);
    markPoints(row);
    charts.querySelector('circle.marked')?.scrollIntoView({block: 'center', inline: 'center'});
  });

  // ---- Viewers.
  const zooms = [1, 2, 4, 8, 16];
  const figure = (row, name) => {
    const c = column(name), tr = rowById(row);
    return c >= 0 && tr && tr.cells[c].dataset.v ? tr.cells[c].textContent : '';
  };

  // The heat map of a side: the original under its picture, the two blended
  // to their absolute difference, the largest of its channels scaled to the
  // error scale and drawn through the viridis colour map.
  const viridis = ['#440154', '#482878', '#3e4a89', '#31688e', '#26828e', '#1f9e89', '#35b779', '#6ece58',
                   '#b5de2b', '#fde725'];
  const channel = k => viridis.map(c => (parseInt(c.slice(1 + 2 * k, 3 + 2 * k), 16) / 255).toFixed(4)).join(' ');
  function heatFilter(id) {
    const only = k => [0, 1, 2].map(() => [0, 1, 2].map(j => (j === k ? 'S' : '0')).join(' ') + ' 0 0').join('  ') + '  0 0 0 1 0';
    return `<filter id="${id}" x="0" y="0" width="1" height="1" color-interpolation-filters="sRGB">` +
      [0, 1, 2].map(k => `<feColorMatrix in="SourceGraphic" type="matrix" data-m="${only(k)}" result="c${k}"/>`).join('') +
      '<feBlend in="c0" in2="c1" mode="lighten" result="m"/><feBlend in="m" in2="c2" mode="lighten"/>' +
      `<feComponentTransfer><feFuncR type="table" tableValues="${channel(0)}"/>` +
      `<feFuncG type="table" tableValues="${channel(1)}"/><feFuncB type="table" tableValues="${channel(2)}"/>` +
      '</feComponentTransfer></filter>';
  }

  function viewer(fig, stage) {
    const $ = sel => fig.querySelector(sel);
    const index = fig.dataset.picture;
    const pick = {a: $('select.side-a'), b: $('select.side-b')};
    pick.a.innerHTML = pick.b.innerHTML;
    pick.a.value = 'original';
    const zoom = $('select.zoom'), heat = $('input.heat'), heatScale = $('select.heat-scale');
    const split = $('input.split'), scale = $('.scale'), scaleTop = $('.scale .top'), scaleChoice = $('.scale-choice');
    const over = stage.querySelector('.layer.over'), divider = stage.querySelector('.divider');
    const side = {a: stage.querySelector('.side.a'), b: stage.querySelector('.side.b')};
    const out = {a: $('.figures-a'), b: $('.figures-b')};
    const images = [...stage.querySelectorAll('img')];
    const filters = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    filters.setAttribute('class', 'filters');
    filters.setAttribute('aria-hidden', 'true');
    filters.innerHTML = heatFilter(`heat-${index}-a`) + heatFilter(`heat-${index}-b`);
    fig.append(filters);
    const view = {z: 1, x: 0, y: 0};
    let mode = 'split'; // 'a' or 'b' after a flip

    const chosen = s => {
      const o = pick[s].selectedOptions[0];
      return o && !o.disabled ? o : pick[s].options[0];
    };
    // The error scale of a side: the one chosen, or its own largest error.
    const top = s => heatScale.value === 'row' ? Math.max(1, Number(chosen(s).dataset.maxError || 1))
                                               : Number(heatScale.value);
    function load() {
      for (const s of ['a', 'b']) {
        const o = chosen(s), [base, pic] = side[s].querySelectorAll('img');
        if (pic.getAttribute('src') !== o.dataset.src) pic.setAttribute('src', o.dataset.src);
        pic.alt = o.textContent;
        if (heat.checked && !base.getAttribute('src')) base.setAttribute('src', pick.a.options[0].dataset.src);
        const f = 255 / top(s);
        for (const m of filters.querySelectorAll(`#heat-${index}-${s} feColorMatrix`))
          m.setAttribute('values', m.dataset.m.replaceAll('S', f.toFixed(6)));
        const row = o.value;
        out[s].textContent = row === 'original' ? `${s === 'a' ? 'left' : 'right'}: original`
          : `${s === 'a' ? 'left' : 'right'}: ${o.textContent} · ` +
            [['rate_bpp', 'bpp'], ['psnr', 'dB PSNR'], ['ssim', 'SSIM'], ['ssimulacra2', 'SSIMULACRA 2'],
             ['butteraugli_3norm', 'Butteraugli (3-norm)']]
              .map(([c, unit]) => { const v = figure(row, c); return v ? `${v} ${unit}` : ''; })
              .filter(Boolean).join(', ');
      }
      scaleTop.textContent = heatScale.value === 'row'
        ? `${top('a')} left, ${top('b')} right (each side's largest channel error)`
        : `${heatScale.value}+ (largest channel error, of 255; the same for every setting)`;
    }

    function clamp() {
      const w = stage.clientWidth, h = stage.clientHeight;
      view.x = Math.min(0, Math.max(w - w * view.z, view.x));
      view.y = Math.min(0, Math.max(h - h * view.z, view.y));
    }

    // In shares of the stage's width, which nothing then has to measure.
    function draw() {
      const at = (split.value / split.max) * 100 + '%';
      over.style.clipPath = `inset(0 0 0 ${mode === 'b' ? '0%' : mode === 'a' ? '100%' : at})`;
      divider.style.left = at;
      stage.classList.toggle('flipped', mode !== 'split');
      stage.classList.toggle('heat', heat.checked);
      for (const s of ['a', 'b']) {
        side[s].style.filter = heat.checked ? `url(#heat-${index}-${s})` : '';
        side[s].querySelector('img.base').hidden = !heat.checked;
      }
      scale.hidden = scaleChoice.hidden = !heat.checked;
      const t = `translate(${view.x}px, ${view.y}px) scale(${view.z})`;
      for (const img of images) img.style.transform = t;
    }

    function zoomTo(z, cx, cy) {
      z = Math.min(16, Math.max(1, z));
      const w = stage.clientWidth, h = stage.clientHeight;
      if (cx === undefined) { cx = w / 2; cy = h / 2; }
      view.x = cx - ((cx - view.x) / view.z) * z;
      view.y = cy - ((cy - view.y) / view.z) * z;
      view.z = z;
      clamp();
      zoom.value = String(z);
      draw();
    }
    const step = d => zoomTo(zooms[Math.min(zooms.length - 1, Math.max(0, zooms.indexOf(view.z) + d))]);

    // The next or previous setting of the side's codec that ran, in the
    // selector's order (by quality or factor).
    function stepSetting(s, d) {
      const o = chosen(s), opts = [...pick[s].options];
      const same = opts.filter(x => !x.disabled && x.value !== 'original' && x.dataset.curve === o.dataset.curve);
      const i = same.indexOf(o);
      if (i < 0 || !same[i + d]) return;
      pick[s].value = same[i + d].value;
      load();
      draw();
    }

    for (const s of ['a', 'b']) pick[s].addEventListener('change', () => { load(); draw(); });
    zoom.addEventListener('change', () => zoomTo(Number(zoom.value)));
    heat.addEventListener('change', () => { load(); draw(); });
    heatScale.addEventListener('change', () => { load(); draw(); });
    split.addEventListener('input', () => { mode = 'split'; draw(); });
    // Steps of 2 % (20 % with Shift) from the keys; the range's own step is
    // finer, for dragging.
    split.addEventListener('keydown', e => {
      const d = {ArrowLeft: -1, ArrowDown: -1, ArrowRight: 1, ArrowUp: 1}[e.key];
      if (!d) return;
      e.preventDefault();
      split.value = String(Number(split.value) + d * (e.shiftKey ? 200 : 20));
      split.dispatchEvent(new Event('input', {bubbles: true}));
    });

    fig.addEventListener('keydown', e => {
      if (e.ctrlKey || e.metaKey || e.altKey || e.target.tagName === 'SELECT') return;
      const k = e.key;
      if (k === 'f' || k === 'F') { mode = mode === 'a' ? 'b' : 'a'; draw(); }
      else if (k === 'h' || k === 'H') { heat.checked = !heat.checked; load(); draw(); }
      else if (k === ']' || k === '[') stepSetting('b', k === ']' ? 1 : -1);
      else if (k === '}' || k === '{') stepSetting('a', k === '}' ? 1 : -1);
      else if (k === '+' || k === '=') step(1);
      else if (k === '-' || k === '_') step(-1);
      else if (k === '0') zoomTo(1);
      else if (e.target === stage && k.startsWith('Arrow')) {
        const d = 0.1 * stage.clientWidth;
        view.x += k === 'ArrowLeft' ? d : k === 'ArrowRight' ? -d : 0;
        view.y += k === 'ArrowUp' ? d : k === 'ArrowDown' ? -d : 0;
        clamp();
        draw();
      } else return;
      e.preventDefault();
    });

    let drag = null;
    stage.addEventListener('pointerdown', e => {
      if (e.button !== 0) return;
      stage.focus();
      stage.setPointerCapture(e.pointerId);
      drag = {x: e.clientX - view.x, y: e.clientY - view.y};
      stage.classList.add('dragging');
    });
    stage.addEventListener('pointermove', e => {
      if (!drag) return;
      view.x = e.clientX - drag.x;
      view.y = e.clientY - drag.y;
      clamp();
      draw();
    });
    const end = () => { drag = null; stage.classList.remove('dragging'); };
    stage.addEventListener('pointerup', end);
    stage.addEventListener('pointercancel', end);
    // The wheel zooms only a focused picture, so that scrolling the page past
    // the pictures stays scrolling.
    stage.addEventListener('wheel', e => {
      if (document.activeElement !== stage) return;
      e.preventDefault();
      const r = stage.getBoundingClientRect();
      const i = zooms.indexOf(view.z) + (e.deltaY < 0 ? 1 : -1);
      zoomTo(zooms[Math.min(zooms.length - 1, Math.max(0, i))], e.clientX - r.left, e.clientY - r.top);
    }, {passive: false});
    window.addEventListener('resize', () => { clamp(); draw(); });

    load();
    draw();
  }

  // The viewers wait as markup text until the page has loaded: parsed with
  // it, they would cost the first screen a third of its time. Their pictures
  // load lazily, as each comes near the screen.
  const viewersText = document.getElementById('viewers');
  function ensureViewers() {
    if (!viewersText?.isConnected) return;
    const made = document.createElement('template');
    made.innerHTML = viewersText.textContent;
    viewersText.replaceWith(made.content);
    ensureTable(); // each side's figures come from its row
    for (const fig of document.querySelectorAll('figure.viewer')) {
      const stage = fig.querySelector('.stage');
      if (stage) viewer(fig, stage);
    }
  }

  if (location.hash) land();
  // The rest of the page once the first screen has loaded; data-ready on the
  // root says it is all there.
  window.addEventListener('load', () => {
    pictureChoice();
    setTimeout(() => {
      ensureTable();
      ensureViewers();
      document.documentElement.dataset.ready = '';
    });
  });
})();
