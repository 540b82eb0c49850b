'use strict';
// The report's behaviour, in files by concern that embed.cmake joins into one
// script in this order: what they share (here), the results table
// (table.js), the charts (charts.js), the generations chart
// (generations.js), the BD table (bd.js), the viewers (viewer.js) and what
// starts it all (start.js). Everything runs from the
// file system; nothing is fetched but the pictures beside the page.

const table = document.getElementById('results');
const body = table && table.tBodies[0];
const heads = table && table.tHead ? [...table.tHead.rows[0].cells] : [];
const column = name => heads.findIndex(th => th.dataset.col === name);
const rowById = n => document.getElementById('row-' + n);
const charts = document.getElementById('charts');
const chart = JSON.parse(document.getElementById('chart-data')?.textContent || 'null');
const esc = s => String(s).replace(/[&<>"]/g, c => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);
// A name's last part: what tells one picture from another in a run.
const baseName = s => String(s).split(/[\\/]/).pop();
// Of a run's picture names, a short form of each that keeps what tells it
// from the others: given a name and whether a text fits, the whole name if
// it fits, else the name cut in the middle, its end kept from a word before
// the names begin to differ (kodak_pho…image_01.png), then with less of the
// start, then of the common end, then only its end.
function distinguished(names) {
  const all = [...new Set(names)], [first = ''] = all;
  let prefix = all.length > 1 ? first.length : 0, suffix = prefix;
  for (const n of all) {
    let i = 0;
    while (i < prefix && n[i] === first[i]) ++i;
    prefix = i;
    let j = 0;
    while (j < suffix && j < n.length && n[n.length - 1 - j] === first[first.length - 1 - j]) ++j;
    suffix = j;
  }
  return (name, fits) => {
    if (fits(name)) return name;
    // At the start of the word before (image_01 rather than 01).
    let from = Math.max(0, Math.min(prefix, name.length) - 6);
    while (from > 0 && !/[_\-. ]/.test(name[from - 1])) --from;
    if (from === 0) from = Math.max(0, name.length - 12);
    const tail = name.slice(from);
    for (let k = from - 1; k >= 0; --k)
      if (fits(name.slice(0, k) + '…' + tail)) return name.slice(0, k) + '…' + tail;
    const common = Math.min(suffix, name.length - Math.max(from, prefix));
    const core = name.slice(from, name.length - common);
    for (let j = common - 1; j >= 0 && from > 0; --j)
      if (fits('…' + core + '…' + name.slice(name.length - j))) return '…' + core + '…' + name.slice(name.length - j);
    for (let j = tail.length - 1; j > 0; --j)
      if (fits('…' + name.slice(name.length - j))) return '…' + name.slice(name.length - j);
    return '…';
  };
}
// A row's cell as the table shows it (without the row's links), or ''.
function shownCell(row, name) {
  const i = column(name), tr = rowById(row);
  const td = tr && i >= 0 ? tr.cells[i] : null;
  return td && td.dataset.v !== '' ? td.dataset.shown ?? td.textContent : '';
}
// The metrics a reader compares settings by: the charts' (whatever the lab
// draws panels of), then any other the results have of those a viewer shows.
const metricColumns = () => [...new Set([...(chart?.panels || []).map(p => p.column), 'msssim'])]
  .filter(c => column(c) >= 0);
// And every other metric a row may have, for a point's card.
const everyMetric = () => [...new Set([...metricColumns(), 'psnr_y', 'psnr_yuv', 'ciede2000', 'butteraugli'])]
  .filter(c => column(c) >= 0);
// The picture the charts show, or -1 for all.
let pictureFilter = null;
const chosenPicture = () => pictureFilter && pictureFilter.value !== '' ? Number(pictureFilter.value) : -1;
