// The observer's side of a study: a token (kept in this browser and in the
// address, so that a closed tab comes back to the same batch), the batch's
// questions one after the other, each answer sent with its own request id
// until the server says it is stored.
'use strict';
(() => {
  const $ = id => document.getElementById(id);
  const root = document.documentElement;
  const show = (id, state) => {
    for (const s of ['intro', 'refused', 'trial', 'finished']) $(s).hidden = s !== id;
    root.dataset.state = state || id;
  };
  const say = text => { $('message').textContent = text; };

  // The method's timing: plain toggles at most twice a second; boosted
  // pictures flicker against the source at 10 Hz (100 ms each) for 8 s, then
  // 3 s blank, the answer due within 11 s.
  const TOGGLE_MS = 500, FLICKER_MS = 100, SHOWN_MS = 8000, DUE_MS = 11000;
  const GAP = 16, CONTROLS = 160;

  const hex = n => Array.from(crypto.getRandomValues(new Uint8Array(n)), b => b.toString(16).padStart(2, '0')).join('');

  async function post(path, body) {
    const r = await fetch(path, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                 body: JSON.stringify(body), cache: 'no-store'});
    let j = {};
    try { j = await r.json(); } catch { /* an empty or cut body */ }
    return {status: r.status, body: j};
  }

  let token = null, batch = null, index = 0;
  const pictures = new Map();

  function picture(id) {
    if (!pictures.has(id)) {
      const img = new Image();
      img.src = '/picture/' + id;
      pictures.set(id, img.decode().then(() => img));
    }
    return pictures.get(id);
  }

  async function getToken() {
    const fromHash = /^#t=([0-9a-f]{32})$/.exec(location.hash);
    token = fromHash ? fromHash[1] : localStorage.getItem('study-token');
    if (!token) {
      const r = await post('/api/join', {});
      if (r.status !== 200) throw new Error(r.body.error || 'cannot join the study');
      token = r.body.token;
    }
    localStorage.setItem('study-token', token);
    history.replaceState(null, '', '#t=' + token);
    $('token').textContent = token;
  }

  // Pictures are shown one picture pixel a screen pixel, or not at all.
  function screenFits(w, h) {
    if (window.devicePixelRatio !== 1)
      return `This screen shows ${window.devicePixelRatio} screen pixels for each picture pixel; the study needs ` +
             'exactly one (browser zoom at 100 %, display scaling off). It cannot be used as it is.';
    const needW = 2 * w + 3 * GAP, needH = h + CONTROLS;
    if (window.innerWidth < needW || window.innerHeight < needH)
      return `The window is ${window.innerWidth} x ${window.innerHeight} pixels; the study needs at least ` +
             `${needW} x ${needH} to show both pictures whole at one picture pixel a screen pixel. ` +
             'Enlarge it (or use a larger screen) and reload.';
    return null;
  }

  async function loadBatch() {
    const r = await post('/api/batch', {token});
    if (r.status === 401) { localStorage.removeItem('study-token'); location.hash = ''; location.reload(); return; }
    if (r.status !== 200) throw new Error(r.body.error || 'the study cannot be reached');
    if (r.body.done) { show('finished'); return; }
    batch = r.body;
    index = batch.questions.findIndex(q => !q.answer);
    if (index < 0) { await loadBatch(); return; }
    const q = batch.questions[index];
    const why = screenFits(q.width, q.height);
    if (why) { $('refused-why').textContent = why; show('refused'); return; }
    for (const x of batch.questions) { picture(x.pivot); picture(x.left); picture(x.right); }
    $('intro-plain').hidden = batch.view !== 'plain';
    $('intro-boosted').hidden = batch.view !== 'boosted';
    progress();
    show('intro');
    $('start').focus();
  }

  function progress() {
    const done = batch.questions.filter(q => q.answer).length;
    $('progress').textContent = `Question ${Math.min(done + 1, batch.questions.length)} of ${batch.questions.length}`;
  }

  // The question on screen: its pictures, what each side shows, when it began.
  let current = null;

  function draw(phase) {
    const q = current.q;
    for (const side of ['left', 'right']) {
      const canvas = $(side), ctx = canvas.getContext('2d');
      if (phase === 'blank') {
        ctx.fillStyle = '#808080';
        ctx.fillRect(0, 0, canvas.width, canvas.height);
      } else {
        ctx.drawImage(current.images[phase === 'source' ? 'pivot' : side], 0, 0);
      }
    }
    current.phase = phase;
    $('trial').dataset.phase = phase;
  }

  async function ask() {
    const q = batch.questions[index];
    const [pivot, left, right] = await Promise.all([picture(q.pivot), picture(q.left), picture(q.right)]);
    for (const side of ['left', 'right']) {
      const c = $(side);
      c.width = q.width; c.height = q.height;
      c.style.width = q.width + 'px'; c.style.height = q.height + 'px';
    }
    current = {q, images: {pivot, left, right}, start: performance.now(), toggled: 0, lastToggle: -Infinity,
               sending: false, phase: null};
    const trial = $('trial');
    trial.dataset.view = batch.view;
    trial.dataset.position = q.position;
    progress();
    show('trial', 'question');
    draw('test');
    if (batch.view === 'boosted') {
      $('hint').textContent = '';
      enable(true);
      const me = current;
      const frame = now => {
        if (current !== me) return;
        const t = now - me.start;
        const phase = t >= SHOWN_MS ? 'blank' : Math.floor(t / FLICKER_MS) % 2 ? 'source' : 'test';
        if (phase !== me.phase) draw(phase);
        if (t >= DUE_MS) $('hint').textContent = 'Please answer now.';
        else requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    } else {
      $('hint').textContent = 'Press Space or click a picture to compare with the original.';
      enable(false);
    }
  }

  function enable(on) {
    for (const b of document.querySelectorAll('#buttons button')) b.disabled = !on;
  }

  function toggle() {
    if (!current || batch.view !== 'plain') return;
    const now = performance.now();
    if (now - current.lastToggle < TOGGLE_MS) return;
    current.lastToggle = now;
    draw(current.phase === 'source' ? 'test' : 'source');
    if (++current.toggled >= 1) { enable(true); $('hint').textContent = ''; }
  }

  async function answer(choice) {
    if (!current || current.sending) return;
    if (batch.view === 'plain' && current.toggled < 1) return;
    current.sending = true;
    const q = current.q;
    const key = `study-request-${batch.assignment}-${q.position}`;
    let id = localStorage.getItem(key);
    if (!id) { id = hex(16); localStorage.setItem(key, id); }
    const body = {token, assignment: batch.assignment, position: q.position, choice, request_id: id,
                  ms: Math.round(performance.now() - current.start), screen_width: screen.width,
                  screen_height: screen.height, pixel_ratio: window.devicePixelRatio};
    for (let wait = 250; ; wait = Math.min(wait * 2, 8000)) {
      let r;
      try { r = await post('/api/answer', body); } catch { r = {status: 0, body: {}}; }
      if (r.status === 200 || r.status === 409) {
        localStorage.removeItem(key);
        say('');
        break;
      }
      if (r.status === 503 || (r.status >= 400 && r.status !== 429)) {
        // Not stored, and sending it again would not help: the observer is told.
        say(r.body.error || 'the answer could not be stored');
        current.sending = false;
        return;
      }
      say('The study server cannot be reached; trying again.');
      await new Promise(ok => setTimeout(ok, wait));
    }
    q.answer = choice;
    current = null;
    index = batch.questions.findIndex(x => !x.answer);
    if (index >= 0) await ask();
    else await loadBatch();
  }

  document.addEventListener('keydown', e => {
    if (root.dataset.state !== 'question') return;
    const choice = {ArrowLeft: 'left', ArrowRight: 'right', ArrowDown: 'not_sure'}[e.key];
    if (choice) { e.preventDefault(); answer(choice); }
    else if (e.key === ' ') { e.preventDefault(); toggle(); }
  });
  for (const side of ['left', 'right']) $(side).addEventListener('click', toggle);
  for (const b of document.querySelectorAll('#buttons button'))
    b.addEventListener('click', () => answer(b.dataset.choice));
  $('start').addEventListener('click', () => ask().catch(e => say(e.message)));
  window.addEventListener('resize', () => {
    if (!current) return;
    const why = screenFits(current.q.width, current.q.height);
    if (why) { current = null; $('refused-why').textContent = why; show('refused'); }
  });

  getToken().then(loadBatch).catch(e => { say(e.message); root.dataset.state = 'error'; });
})();
