// ---- The generations chart: each setting's mean over the pictures against
// the generation, when the run coded its reconstructions again. On the RD
// charts' frame and axes, a panel a metric, a line a setting; the page has
// no such chart when every row is a first generation.
const generationTitles = {psnr: 'PSNR (dB)', ssim: 'SSIM', msssim_db: 'MS-SSIM (dB)',
                          butteraugli_3norm: 'Butteraugli 3-norm'};

function drawGenerations() {
  const data = JSON.parse(document.getElementById('generations-data')?.textContent || 'null');
  const place = charts && charts.querySelector('.generations');
  if (!data || !place || !data.series.length) return;
  place.innerHTML = '<h3>Generations</h3><p class="hint">Each setting coded again from its own reconstruction, ' +
    'generation after generation, every generation measured against the picture: the mean over the pictures.</p>';
  // A codec's settings share its colour: each its own dashes.
  const dashes = ['', '6 3', '2 2', '9 3 2 3', '1 4'], seen = new Map();
  const dash = data.series.map(([, colour]) => {
    const n = seen.get(colour) || 0;
    seen.set(colour, n + 1);
    return dashes[n % dashes.length] ? ` stroke-dasharray="${dashes[n % dashes.length]}"` : '';
  });
  const legend = place.appendChild(document.createElement('div'));
  legend.className = 'legend';
  legend.innerHTML = data.series.map(([name, colour], n) =>
    `<span class="entry"><svg width="28" height="10" aria-hidden="true"><line x1="0" y1="5" x2="28" y2="5" ` +
    `stroke="${colour}" stroke-width="1.5"${dash[n]}/></svg> ${esc(name)}</span>`).join(' ');
  const panels = place.appendChild(document.createElement('div'));
  panels.className = 'panels';
  data.columns.forEach((c, k) => {
    const all = data.series.flatMap(s => s[2][k]);
    if (!all.length) return;
    const x = linearAxis(span(all.map(m => m[0]))), y = linearAxis(span(all.map(m => m[1])));
    let s = frame(x, y, 'generation', generationTitles[c] || c);
    data.series.forEach(([name, colour, means], n) => {
      const ms = means[k];
      if (!ms.length) return;
      const xy = ms.map(([g, v]) => [px(x, g), py(y, v)]);
      s += `<g class="generation-series" data-series="${esc(name)}" data-means="${ms.map(m => m.join(' ')).join(';')}">` +
        polyline(xy, `stroke="${colour}" stroke-width="1.5"${dash[n]}`) +
        xy.map(([a, b], i) => `<circle cx="${f2(a)}" cy="${f2(b)}" r="3" fill="${colour}">` +
          `<title>${esc(name)}, generation ${ms[i][0]}: ${g(ms[i][1])}</title></circle>`).join('') + '</g>';
    });
    const svg = panels.appendChild(document.createElementNS('http://www.w3.org/2000/svg', 'svg'));
    for (const [a, v] of [['class', 'panel'], ['viewBox', `0 0 ${box.w} ${box.h}`], ['width', box.w], ['height', box.h],
                          ['font-family', 'sans-serif'], ['font-size', '12']]) svg.setAttribute(a, v);
    svg.dataset.column = c;
    svg.innerHTML = s;
  });
}
