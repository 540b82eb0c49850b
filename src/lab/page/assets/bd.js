// ---- The BD table: the anchor and metric chosen (every pair computed by
// the lab into the page's data), drawn once the page has loaded, and the
// charts' picture choice followed: one picture's rows alone, or the means
// over the pictures. Rows: [curve, kind (0 a picture's, 1 the mean of the
// pictures', 2 the mean curves'), picture, BD-rate, BD-metric, note], the
// means' rows followed by BD-rate's median, the 95 % interval of its mean and
// its wins of the pictures counted.
let bdOpen = false; // whether each picture's rows are shown
function bdTable(data, metric, rows, spread) {
  const signed = (v, d) => v === null || v === undefined ? '' : (v < 0 ? '' : '+') + v.toFixed(d);
  const number = (v, d) => `<td class="number">${signed(v, d)}</td>`;
  const over = r => r[1] === 0 ? data.pictures[r[2]] : r[1] === 1 ? 'mean of the pictures' : 'mean curves';
  const spreadCells = r => r.length < 11 ? '<td></td><td></td><td></td>'
    : number(r[6], 2) + `<td class="number">${r[7] === null ? '' : `${signed(r[7], 2)} to ${signed(r[8], 2)}`}</td>` +
      `<td class="number">${r[9]} of ${r[10]}</td>`;
  return '<div class="wide"><table class="bd"><thead><tr><th>curve</th><th>over</th><th>BD-rate %</th>' +
    (spread ? '<th>median %</th><th>95 % CI of the mean</th><th>wins</th>' : '') +
    `<th>BD-${esc(metric)}</th><th>note</th></tr></thead><tbody>` +
    rows.map(r => `<tr${r[1] === 0 ? ` data-picture="${esc(data.pictures[r[2]])}"` : ''}><td>${esc(data.anchors[r[0]])}</td>` +
      `<td>${esc(over(r))}</td>${number(r[3], 2)}${spread ? spreadCells(r) : ''}${number(r[4], 4)}<td>${esc(r[5])}</td></tr>`).join('') +
    '</tbody></table></div>';
}
function bdChoice() {
  const script = document.getElementById('bd-tables');
  const anchor = document.getElementById('bd-anchor'), metric = document.getElementById('bd-metric');
  const shown = document.getElementById('bd-shown');
  if (!script || !anchor || !metric || !shown) return;
  const data = JSON.parse(script.textContent);
  const options = (select, names, chosen) => {
    select.innerHTML = names.map(n => `<option${n === chosen ? ' selected' : ''}>${esc(n)}</option>`).join('');
  };
  options(anchor, data.anchors, data.anchor);
  options(metric, data.metrics, data.metric);
  const show = () => {
    bdOpen = shown.querySelector('details.bd-pictures')?.open ?? bdOpen;
    const [a, m] = [anchor.value, metric.value], pair = data.pairs[a + '\n' + m];
    shown.innerHTML = typeof pair === 'string' || !pair
      ? `<p class="hint">No BD table against ${esc(a)} in ${esc(m)}: ${esc(pair || 'not computed')}</p>`
      : `<p class="hint">Against ${esc(a)}, in ${esc(m)}, by ${esc(data.method)} over the curves' overlap: a negative ` +
        `BD-rate needs fewer bits than ${esc(a)} for the same ${esc(m)}; the median, the 95 % confidence ` +
        `interval of the mean (bootstrap over the pictures) and the wins (pictures with a negative BD-rate) ` +
        `are of BD-rate.</p>` +
        `<div class="bd-means">${bdTable(data, m, pair.filter(r => r[1] !== 0), true)}</div>` +
        `<details class="bd-pictures"${bdOpen ? ' open' : ''}><summary>Each picture</summary>` +
        `${bdTable(data, m, pair.filter(r => r[1] === 0), false)}</details>`;
    bdFollows();
  };
  anchor.addEventListener('change', show);
  metric.addEventListener('change', show);
  show();
}

function bdFollows() {
  const bd = document.getElementById('bd');
  if (!bd) return;
  const picture = chosenPicture(), name = picture < 0 ? '' : pictureFilter.selectedOptions[0].title;
  for (const t of bd.querySelectorAll('.bd-means')) t.hidden = picture >= 0;
  for (const d of bd.querySelectorAll('details.bd-pictures')) {
    if (picture >= 0) d.open = true;
    d.querySelector('summary').textContent = picture < 0 ? 'Each picture' : name;
  }
  for (const tr of bd.querySelectorAll('tr[data-picture]')) tr.hidden = picture >= 0 && tr.dataset.picture !== name;
}
