'use strict';
// The report's behaviour: sorting the results, and a viewer per picture with a
// split, a flip, a heat map layer and a shared zoom and pan. Everything runs
// from the file system; nothing is fetched but the pictures beside the page.

(() => {
  // ---- Results: sort by a column on a click of its header.
  const table = document.getElementById('results');
  if (table && table.tHead && table.tBodies.length) {
    const heads = [...table.tHead.rows[0].cells];
    const body = table.tBodies[0];
    const collator = new Intl.Collator(undefined, {numeric: true});
    heads.forEach((th, col) => {
      if (th.dataset.type === 'number')
        for (const tr of body.rows) tr.cells[col]?.classList.add('number');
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

  // ---- Viewers.
  const zooms = [1, 2, 4, 8, 16];
  for (const fig of document.querySelectorAll('figure.viewer')) {
    const stage = fig.querySelector('.stage');
    if (stage) viewer(fig, stage);
  }

  function viewer(fig, stage) {
    const $ = sel => fig.querySelector(sel);
    const choice = $('select.choice'), zoom = $('select.zoom'), heat = $('input.heat');
    const split = $('input.split'), showing = $('.showing'), scale = $('.scale'), scaleTop = $('.scale .top');
    const over = stage.querySelector('.layer.over'), divider = stage.querySelector('.divider');
    const original = stage.querySelector('img.original');
    const rec = stage.querySelector('img.reconstruction'), map = stage.querySelector('img.heatmap');
    const images = [original, rec, map];
    const view = {z: 1, x: 0, y: 0};
    let mode = 'split'; // 'original' or 'reconstruction' after a flip

    const selected = () => {
      const o = choice.selectedOptions[0];
      return o && !o.disabled ? o : null;
    };
    // Only the chosen row's pictures get a source; with loading="lazy" even
    // those wait until the viewer comes near the screen.
    function load() {
      const o = selected();
      if (!o) return;
      if (rec.getAttribute('src') !== o.dataset.reconstruction) rec.setAttribute('src', o.dataset.reconstruction);
      if (heat.checked && map.getAttribute('src') !== o.dataset.heatmap) map.setAttribute('src', o.dataset.heatmap);
      scaleTop.textContent = o.dataset.maxError;
    }

    function clamp() {
      const w = stage.clientWidth, h = stage.clientHeight;
      view.x = Math.min(0, Math.max(w - w * view.z, view.x));
      view.y = Math.min(0, Math.max(h - h * view.z, view.y));
    }

    function draw() {
      const o = selected();
      const shown = o ? mode : 'original';
      const w = stage.clientWidth;
      const at = (split.value / split.max) * w;
      const left = shown === 'reconstruction' ? '0px' : shown === 'original' ? '100%' : at + 'px';
      over.style.clipPath = `inset(0 0 0 ${left})`;
      divider.style.left = at + 'px';
      stage.classList.toggle('flipped', shown !== 'split');
      rec.hidden = heat.checked;
      map.hidden = !heat.checked;
      scale.hidden = !heat.checked;
      const t = `translate(${view.x}px, ${view.y}px) scale(${view.z})`;
      for (const img of images) img.style.transform = t;
      const other = o ? (heat.checked ? 'error heat map of ' : '') + o.textContent : '';
      showing.value = shown === 'split' ? `left: original · right: ${other}`
        : shown === 'original' ? 'original (F flips)' : `${other} (F flips)`;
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

    function flip() {
      mode = mode === 'original' ? 'reconstruction' : 'original';
      draw();
    }

    choice.addEventListener('change', () => { load(); draw(); });
    zoom.addEventListener('change', () => zoomTo(Number(zoom.value)));
    heat.addEventListener('change', () => { load(); draw(); });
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
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      const k = e.key;
      if (k === 'f' || k === 'F') flip();
      else if (k === 'h' || k === 'H') { heat.checked = !heat.checked; load(); draw(); }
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
      e.preventDefault(); // also keeps a focused select from jumping to an option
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
})();
