'use strict';
// The report's behaviour: the results' sorting, filters and columns, links
// between the charts and the rows, the charts' legend and picture choice, and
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
  if (body) {
    // Made on the first sort: a collator takes longer to make than the rest
    // of the page's script takes to run.
    let collator = null;
    heads.forEach((th, col) => {
      th.tabIndex = 0;
      th.addEventListener('click', () => sortBy(col));
      th.addEventListener('keydown', e => {
        if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); sortBy(col); }
      });
    });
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
  }

  // ---- Results: the columns shown. By default those a reader compares
  // settings by, picked by name so that a column the results lack is simply
  // not there; a chooser for the rest.
  const defaults = ['picture', 'codec', 'quality', 'factor', 'rate_bpp', 'psnr', 'ssim', 'msssim',
                    'butteraugli', 'encode_mpx_s', 'decode_mpx_s', 'error'];
  const columnStyle = document.head.appendChild(document.createElement('style'));
  const shown = new Set(heads.map(th => th.dataset.col).filter(c => defaults.includes(c)));
  function showColumns() {
    columnStyle.textContent = heads.map((th, i) => shown.has(th.dataset.col) ? '' :
      `#results tr > :nth-child(${i + 1}) { display: none; }`).join('\n');
  }
  const chooser = document.getElementById('columns');
  if (chooser && heads.length) {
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
  const filter = document.getElementById('row-filter'), pictureFilter = document.getElementById('picture-filter');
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
    if (charts) {
      charts.classList.toggle('one-picture', picture !== '');
      for (const el of charts.querySelectorAll('[data-picture]'))
        el.classList.toggle('shown', el.dataset.picture === picture);
      drawPictureLines(picture);
    }
  }
  // One picture's own curves, joining its points of each series by rate
  // (their order across), drawn when it is chosen rather than stored.
  function drawPictureLines(picture) {
    for (const old of charts.querySelectorAll('polyline.series')) old.remove();
    if (picture === '') return;
    for (const svg of charts.querySelectorAll('svg.panel')) {
      const by = new Map();
      for (const c of svg.querySelectorAll(`circle.point[data-picture="${picture}"]`))
        by.set(c.dataset.series, [...(by.get(c.dataset.series) || []), c]);
      const first = svg.querySelector('a');
      for (const [series, cs] of by) {
        const line = document.createElementNS(svg.namespaceURI, 'polyline');
        const at = cs.map(c => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))]).sort((a, b) => a[0] - b[0]);
        line.setAttribute('points', at.map(p => p.join(',')).join(' '));
        line.setAttribute('class', 'series shown' + (hiddenSeries.has(series) ? ' off' : ''));
        Object.assign(line.dataset, {series, picture});
        line.setAttribute('fill', 'none');
        line.setAttribute('stroke', cs[0].getAttribute('stroke'));
        line.setAttribute('stroke-width', '1.5');
        if (series === 'scheme') line.setAttribute('stroke-dasharray', '5 3');
        svg.insertBefore(line, first);
      }
    }
  }
  filter?.addEventListener('input', filterRows);
  pictureFilter?.addEventListener('change', filterRows);

  // ---- Links: a point's link brings its row to the middle of the results'
  // box (clear of the sticky header) and marks it; a row's ◆ marks its
  // points and brings the first into view.
  let marked = [];
  const mark = els => {
    for (const el of marked) el.classList.remove('marked');
    marked = els;
    for (const el of marked) el.classList.add('marked');
  };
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
    mark([tr]);
    tr.scrollIntoView({block: 'center'});
  }
  window.addEventListener('hashchange', land);
  // A point leads to its row; a second click on the same point changes no
  // hash but lands too.
  charts?.addEventListener('click', e => {
    const c = e.target.closest('circle.point');
    if (!c) return;
    const hash = '#row-' + c.dataset.row;
    if (location.hash === hash) land();
    else location.hash = hash;
  });
  // The rows are made from their data once the page has loaded (or as soon
  // as something needs them), each with its link to its points: [index,
  // picture (-1: none), setting, failed, cells], a cell its CSV field or
  // [field, as shown].
  const rowsData = document.getElementById('rows');
  function ensureTable() {
    if (!rowsData?.isConnected || !body) return;
    const rows = JSON.parse(rowsData.textContent);
    rowsData.remove();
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
    const points = [...charts.querySelectorAll(`circle.point[data-row="${a.closest('tr').dataset.row}"]`)];
    if (!points.length) return;
    mark(points);
    points[0].scrollIntoView({block: 'center', inline: 'center'});
  });

  // ---- Charts: a point's title, made from its row when first pointed at.
  charts?.addEventListener('pointerover', e => {
    const c = e.target.closest('circle.point');
    if (!c || c.querySelector('title')) return;
    ensureTable();
    const tr = rowById(c.dataset.row), svg = c.closest('svg');
    if (!tr) return;
    const cell = name => { const i = column(name); return i >= 0 ? tr.cells[i].textContent.replace('◆', '') : ''; };
    const title = document.createElementNS(svg.namespaceURI, 'title');
    title.textContent = `${cell('picture')}, ${tr.dataset.label}: ${cell('rate_bpp')} bits per pixel` +
      `${c.dataset.series === 'scheme' ? ' (estimated)' : ''}, ${svg.dataset.column} ${cell(svg.dataset.column)}`;
    c.append(title);
  });

  // ---- Charts: the legend hides and shows a series.
  const hiddenSeries = new Set();
  if (charts) {
    const hidden = hiddenSeries;
    for (const entry of charts.querySelectorAll('.legend [data-series]')) {
      entry.setAttribute('role', 'button');
      entry.setAttribute('tabindex', '0');
      const toggle = () => {
        const s = entry.dataset.series;
        hidden.has(s) ? hidden.delete(s) : hidden.add(s);
        entry.classList.toggle('off', hidden.has(s));
        entry.setAttribute('aria-pressed', String(hidden.has(s)));
        for (const el of charts.querySelectorAll(`[data-series="${CSS.escape(s)}"]:not(.entry)`))
          el.classList.toggle('off', hidden.has(s));
      };
      entry.addEventListener('click', toggle);
      entry.addEventListener('keydown', e => {
        if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); toggle(); }
      });
    }
  }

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
            [['rate_bpp', 'bpp'], ['psnr', 'dB PSNR'], ['ssim', 'SSIM'], ['butteraugli', 'Butteraugli']]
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

  // The viewers come out of their template once the page has loaded; their
  // pictures load lazily, as each comes near the screen.
  const viewersTemplate = document.getElementById('viewers');
  function ensureViewers() {
    if (!viewersTemplate?.isConnected) return;
    viewersTemplate.replaceWith(viewersTemplate.content);
    ensureTable(); // each side's figures come from its row
    for (const fig of document.querySelectorAll('figure.viewer')) {
      const stage = fig.querySelector('.stage');
      if (stage) viewer(fig, stage);
    }
  }

  if (location.hash) land();
  // The rest of the page once the first screen has loaded; data-ready on the
  // root says it is all there.
  window.addEventListener('load', () => setTimeout(() => {
    ensureTable();
    ensureViewers();
    document.documentElement.dataset.ready = '';
  }));
})();
