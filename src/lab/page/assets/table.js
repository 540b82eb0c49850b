// ---- The results table: its rows made from their data, sorted by a
// column, filtered, its columns chosen, and its links to the charts and to
// the viewers.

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
const sortKey = (td, numeric) => {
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
  const rows = [...body.rows].map(tr => ({tr, v: sortKey(tr.cells[col], numeric), i: Number(tr.dataset.row)}));
  rows.sort((a, b) => {
    // Empty cells last in either direction; ties keep the CSV's order.
    if (a.v === null || b.v === null) return (a.v === null) - (b.v === null) || a.i - b.i;
    const c = numeric ? (a.v < b.v ? -1 : a.v > b.v ? 1 : 0) : collator.compare(a.v, b.v);
    return c * dir || a.i - b.i;
  });
  body.append(...rows.map(r => r.tr));
}

// The columns shown: by default the setting, the rate, the metrics and the
// speeds, picked by name so that a column the results lack is simply not
// there; a chooser for the rest.
const columnStyle = document.head.appendChild(document.createElement('style'));
const defaults = ['picture', 'codec', 'quality', 'factor', 'rate_bpp', ...metricColumns(),
                  'encode_mpx_s', 'decode_mpx_s', 'error'];
const shownColumns = new Set(heads.map(th => th.dataset.col).filter(c => defaults.includes(c)));
function showColumns() {
  columnStyle.textContent = heads.map((th, i) => shownColumns.has(th.dataset.col) ? '' :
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
    box.checked = shownColumns.has(name);
    box.value = name;
    box.addEventListener('change', () => { box.checked ? shownColumns.add(name) : shownColumns.delete(name); showColumns(); });
    l.append(box, ' ' + name);
    d.lastChild.append(l);
  }
  chooser.append(d);
}
showColumns();

// The rows and points shown, by a text filter on the picture and setting and
// by the charts' picture choice, which the charts' title and the BD table
// follow too.
const filter = document.getElementById('row-filter');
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
  bdFollows();
}
filter?.addEventListener('input', filterRows);

// A point's link brings its row to the middle of the results' box (clear of
// the sticky header) and marks it.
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

const link = (cls, href, text, title) => {
  const a = document.createElement('a');
  Object.assign(a, {className: cls, href, textContent: text, title});
  return a;
};

// The rows come in once the page has loaded (or as soon as something needs
// them), from the plain table the page holds for a browser without scripts
// (as text, inside its noscript element), each with its links to its points
// and to its picture. A cell's data-v is its CSV field (the text shown
// unless it says otherwise); a picture's cell shows its file's name, the
// whole path in its title.
const rowsData = document.querySelector('#table noscript');
function ensureTable() {
  if (!rowsData?.isConnected || !body) return;
  const plain = document.createElement('template');
  plain.innerHTML = rowsData.textContent;
  rowsData.remove();
  // The table's controls with its rows: the first screen has no need of them.
  sortable();
  columnChooser();
  const numeric = heads.map(th => th.dataset.type === 'number');
  const made = document.createDocumentFragment();
  [...plain.content.querySelectorAll('tbody tr')].forEach((tr, n) => {
    tr.id = 'row-' + n;
    tr.dataset.row = n;
    const picture = Number(tr.dataset.picture);
    if (picture < 0) delete tr.dataset.picture;
    [...tr.cells].forEach((td, i) => {
      td.dataset.v ??= td.textContent;
      if (i === pictureColumn) {
        td.dataset.shown = td.title = td.textContent;
        td.textContent = baseName(td.textContent);
      }
      if (numeric[i]) td.className = 'number';
    });
    const td = tr.cells[pictureColumn] || tr.cells[0];
    if (td && !tr.classList.contains('failed') && picture >= 0) {
      if (charts) td.prepend(link('to-points', '#charts', '◆', 'Its points in the charts'));
      td.prepend(link('to-viewer', '#picture-' + picture, '▣', 'Its picture, at this setting'));
    }
    made.append(tr);
  });
  body.append(made);
  fitNames();
}

// Each picture cell's name fitted to the column's width (a third of a
// narrow screen) by distinguished(), again when the window's width changes:
// cut at its end by the style alone, names that share a long start would
// all read the same. Measured on a canvas, so the table is not laid out for
// it; the same name in the same room once.
let measure = null;
function fitNames() {
  const cells = [...(body?.rows || [])].map(tr => tr.cells[pictureColumn])
    .filter(td => td?.dataset.shown !== undefined && td.lastChild?.nodeType === Node.TEXT_NODE);
  if (!cells.length) return;
  measure ??= document.createElement('canvas').getContext('2d');
  // The computed style has no font shorthand to hand a canvas.
  let font = '';
  const measured = (s, t) => {
    const f = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
    if (f !== font) measure.font = font = f;
    return measure.measureText(t).width;
  };
  const style = getComputedStyle(cells[0]);
  // Less a few pixels where the canvas and the layout differ (tabular digits).
  const room = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth']
    .reduce((w, side) => w - parseFloat(style[side]), parseFloat(style.maxWidth)) - 4;
  if (!(room > 0)) return;
  const names = cells.map(td => baseName(td.dataset.shown)), short = distinguished(names);
  const links = new Map(), made = new Map();
  cells.forEach((td, i) => {
    const n = td.children.length, key = n + '\n' + names[i];
    if (!links.has(n))
      links.set(n, [...td.children].reduce((w, a) => {
        const s = getComputedStyle(a);
        return w + measured(s, a.textContent) + parseFloat(s.marginRight);
      }, 0));
    if (!made.has(key))
      made.set(key, short(names[i], t => measured(style, t) <= room - links.get(n)));
    td.lastChild.nodeValue = made.get(key);
  });
}
let fittedWidth = innerWidth;
window.addEventListener('resize', () => {
  if (innerWidth === fittedWidth || rowsData?.isConnected) return;
  fittedWidth = innerWidth;
  requestAnimationFrame(fitNames);
});
body?.addEventListener('click', e => {
  const a = e.target.closest('a.to-points, a.to-viewer');
  if (!a) return;
  e.preventDefault();
  const row = Number(a.closest('tr').dataset.row);
  if (a.classList.contains('to-viewer')) { openViewer(row); return; }
  const series = chart?.panels.flatMap(p => p.points).find(q => q[0] === row)?.[1];
  if (series === undefined) return;
  if (hiddenSeries.has(chart.series[series][0])) showSeries(chart.series[series][0], true);
  markPoints(row);
  charts.querySelector('circle.marked')?.scrollIntoView({block: 'center', inline: 'center'});
});
