// ---- Viewers: a picture each, two sides of a split (the original or any
// setting each), a flip that shows one side whole, heat maps drawn from the
// pictures themselves, and a shared zoom and pan. At 1x a picture pixel is
// a screen pixel; a picture wider than the page scrolls in its frame.
const zooms = [1, 2, 4, 8, 16];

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

const units = {psnr: 'dB PSNR', ssim: 'SSIM', msssim: 'MS-SSIM', ssimulacra2: 'SSIMULACRA 2',
               butteraugli_3norm: 'Butteraugli (3-norm)', butteraugli: 'Butteraugli (max)', jnd: 'JND'};
// A study's JND with its 95 % interval, where the row has one.
const withInterval = (row, c, text) => {
  const lo = c === 'jnd' && shownCell(row, 'jnd_low'), hi = lo && shownCell(row, 'jnd_high');
  return hi ? `${text} (95 % ${lo} to ${hi})` : text;
};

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
  // Which side is which, above the picture: the one shown whole after a flip.
  const sides = fig.insertBefore(document.createElement('div'), stage.closest('.frame'));
  sides.className = 'sides';
  sides.style.width = stage.style.width;
  sides.innerHTML = '<span class="side-a"></span><span class="side-b"></span>';
  const label = {a: sides.firstChild, b: sides.lastChild};

  const chosen = s => {
    const o = pick[s].selectedOptions[0];
    return o && !o.disabled ? o : pick[s].options[0];
  };
  // The error scale of a side: the one chosen, or its own largest error.
  const top = s => heatScale.value === 'row' ? Math.max(1, Number(chosen(s).dataset.maxError || 1))
                                             : Number(heatScale.value);
  // A scheme row's picture is made by the page (scheme.js), after which its
  // side shows it, if that row is still chosen; in its place, when it cannot
  // be shown as the lab made it, one line says why.
  const notice = fig.insertBefore(document.createElement('p'), stage.closest('.frame'));
  notice.className = 'failed scheme-notice';
  notice.hidden = true;
  const problem = {a: '', b: ''};
  const tell = () => {
    notice.textContent = [...new Set([problem.a, problem.b].filter(Boolean))].join(' ');
    notice.hidden = !notice.textContent;
  };
  // Made only once the viewer comes near the screen, as the files load.
  let near = false;
  new IntersectionObserver((seen, watch) => {
    if (!seen.some(e => e.isIntersecting)) return;
    near = true;
    watch.disconnect();
    load();
  }, {rootMargin: '1250px 0px'}).observe(stage);
  function show(s, o, pic) {
    problem[s] = '';
    if (o.dataset.scheme === undefined) {
      if (pic.getAttribute('src') !== o.dataset.src) pic.setAttribute('src', o.dataset.src);
      pic.dataset.row = o.value;
      return;
    }
    if (pic.dataset.row === o.value) return;
    pic.removeAttribute('src');
    delete pic.dataset.row;
    if (!near) return;
    schemePicture(index, o).then(url => {
      if (chosen(s) !== o) return;
      pic.setAttribute('src', url);
      pic.dataset.row = o.value;
    }, e => {
      if (chosen(s) !== o) return;
      problem[s] = e.message;
      tell();
    });
  }
  function load() {
    for (const s of ['a', 'b']) {
      const o = chosen(s), [base, pic] = side[s].querySelectorAll('img');
      show(s, o, pic);
      pic.alt = o.textContent;
      if (heat.checked && !base.getAttribute('src')) base.setAttribute('src', pick.a.options[0].dataset.src);
      const f = 255 / top(s);
      for (const m of filters.querySelectorAll(`#heat-${index}-${s} feColorMatrix`))
        m.setAttribute('values', m.dataset.m.replaceAll('S', f.toFixed(6)));
      const row = o.value;
      label[s].dataset.name = o.textContent;
      out[s].textContent = row === 'original' ? `${s === 'a' ? 'left' : 'right'}: original`
        : `${s === 'a' ? 'left' : 'right'}: ${o.textContent} · ` +
          [['rate_bpp', 'bpp'], ...metricColumns().map(c => [c, units[c] || c])]
            .map(([c, unit]) => { const v = shownCell(row, c); return v ? withInterval(row, c, `${v} ${unit}`) : ''; })
            .filter(Boolean).join(', ');
    }
    tell();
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
    stage.dataset.shown = mode === 'split' ? 'split' : mode === 'a' ? 'left' : 'right';
    for (const s of ['a', 'b']) {
      const whole = mode === s, name = s === 'a' ? 'left' : 'right';
      label[s].textContent = (s === 'a' ? '◀ ' : '') + (whole ? `${name}, whole (F): ` : `${name}: `) +
        label[s].dataset.name + (s === 'b' ? ' ▶' : '');
      label[s].classList.toggle('whole', whole);
      label[s].classList.toggle('off', mode !== 'split' && !whole);
    }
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
    // The split, the left side whole, the right side whole, the split again.
    if (k === 'f' || k === 'F') { mode = {split: 'a', a: 'b', b: 'split'}[mode]; draw(); }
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
  // The wheel over a picture zooms it.
  stage.addEventListener('wheel', e => {
    e.preventDefault();
    const r = stage.getBoundingClientRect();
    const i = zooms.indexOf(view.z) + (e.deltaY < 0 ? 1 : -1);
    zoomTo(zooms[Math.min(zooms.length - 1, Math.max(0, i))], e.clientX - r.left, e.clientY - r.top);
  }, {passive: false});
  window.addEventListener('resize', () => { clamp(); draw(); });

  load();
  draw();
  fig.show = row => {
    pick.b.value = String(row);
    if (pick.a.value === String(row)) pick.a.value = 'original';
    mode = 'split';
    load();
    draw();
  };
}

// A row's picture in its viewer, the row's setting on the right.
function openViewer(row) {
  ensureViewers();
  const fig = [...document.querySelectorAll('figure.viewer')]
    .find(f => f.querySelector(`select.side-b option[value="${row}"]`));
  if (!fig?.show) return;
  fig.show(row);
  fig.scrollIntoView({block: 'start'});
  fig.querySelector('.stage').focus({preventScroll: true});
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

