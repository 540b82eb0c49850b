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
