// ---- The BD table follows the charts' picture choice: one picture's rows
// alone, or the means over the pictures.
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
