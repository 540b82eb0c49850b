// ---- What starts it all: the charts at once, the rest once the first
// screen has loaded.

// The picture choice comes out of its template once the page has loaded: a
// live <select> makes the browser lay the page out before its load event,
// which then waits for it.
function pictureChoice() {
  const t = document.getElementById('picture-choice');
  if (!t) return;
  t.replaceWith(t.content);
  pictureFilter = document.getElementById('picture-filter');
  // Each picture by the short form that tells it from the others, whole in
  // its title.
  const options = [...pictureFilter.options].slice(1), short = distinguished(options.map(o => o.textContent));
  for (const o of options) {
    o.title = o.textContent;
    o.textContent = short(o.title, t => t.length <= 24);
  }
  pictureFilter.addEventListener('change', filterRows);
}

chartsStart();
drawGenerations();
if (location.hash) land();
// data-ready on the root says it is all there.
window.addEventListener('load', () => {
  pictureChoice();
  setTimeout(() => {
    ensureTable();
    bdChoice();
    ensureViewers();
    document.documentElement.dataset.ready = '';
  });
});
