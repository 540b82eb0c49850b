// ---- The BD table: the anchor and metric chosen (every pair computed by
// the lab, read when first asked for), and the charts' picture choice
// followed: one picture's rows alone, or the means over the pictures.
let bdTables = null, bdOpen = false; // whether each picture's rows were shown
function bdChoice() {
  const anchor = document.getElementById('bd-anchor'), metric = document.getElementById('bd-metric');
  const shown = document.getElementById('bd-shown');
  if (!anchor || !metric || !shown) return;
  const show = () => {
    bdTables ??= JSON.parse(document.getElementById('bd-tables')?.textContent || '{}');
    bdOpen = shown.querySelector('details.bd-pictures')?.open ?? bdOpen;
    shown.innerHTML = bdTables[anchor.value + '\n' + metric.value] ?? '';
    const d = shown.querySelector('details.bd-pictures');
    if (d) d.open = bdOpen;
    bdFollows();
  };
  anchor.addEventListener('change', show);
  metric.addEventListener('change', show);
}

function bdFollows() {
  const bd = document.getElementById('bd');
  if (!bd) return;
  const picture = chosenPicture(), name = picture < 0 ? '' : pictureFilter.selectedOptions[0].textContent;
  for (const t of bd.querySelectorAll('.bd-means')) t.hidden = picture >= 0;
  for (const d of bd.querySelectorAll('details.bd-pictures')) {
    if (picture >= 0) d.open = true;
    d.querySelector('summary').textContent = picture < 0 ? 'Each picture' : name;
  }
  for (const tr of bd.querySelectorAll('tr[data-picture]')) tr.hidden = picture >= 0 && tr.dataset.picture !== name;
}
