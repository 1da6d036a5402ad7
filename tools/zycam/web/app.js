'use strict';
// The live view: the camera chosen, its counters, rates and image header, the
// buttons of the header bar and the forms of the settings panel; the picture is
// viewer.js's, the parameter list params.js's.
(() => {
  const $ = (id) => document.getElementById(id);
  const viewer = window.zyViewer;
  const params = window.zyParams;
  const state = { camera: 0, cameras: [], timer: null, busy: false, streaming: true, params: new Map() };
  const api = (path) => `/api/cameras/${state.camera}${path}`;

  const HEADER_LABELS = {
    0: 'frame number', 1: 'bits per pixel', 2: 'timestamp (low word)', 3: 'timestamp (high word)', 4: 'flags',
    5: 'payload bytes', 6: 'frames lost', 7: 'word 7', 8: 'width', 9: 'height', 10: 'offset X', 11: 'offset Y',
    12: 'word 12', 13: 'underruns', 14: 'exposure register', 15: 'frame in run',
  };

  function refusalText(body, fallback) {
    if (body && body.status_name) return `${body.status_name}: ${body.sentence}${body.detail ? ` (${body.detail})` : ''}`;
    if (body && body.error) return body.error;
    return fallback;
  }

  async function send(method, path, value) {
    const init = { method, headers: {} };
    if (value !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify({ value });
    }
    const res = await fetch(path, init);
    let body = null;
    try { body = await res.json(); } catch (e) { body = null; }
    if (!res.ok) throw new Error(refusalText(body, `HTTP ${res.status}`));
    return body;
  }

  function show(el, text, bad) {
    el.textContent = text;
    el.classList.toggle('error', !!bad);
    el.classList.toggle('ok', !bad);
  }

  async function setParam(name, value) {
    const body = await send('POST', api(`/params/${encodeURIComponent(name)}`), value);
    refreshParam(name, body.value);
    return body.value;
  }

  // The live stream runs only while the fitted picture shows it.
  function setStream(on) {
    if (on !== undefined) state.streaming = on;
    const img = $('live');
    if (!state.streaming) { img.removeAttribute('src'); return; }
    const auto = $('auto').checked ? 1 : 0;
    img.src = `${api('/stream.mjpg')}?auto=${auto}&t=${Date.now()}`;
  }

  function showHeader(fields) {
    const tbody = $('header').tBodies[0];
    const rows = (fields || []).map(([sel, value]) => {
      const tr = document.createElement('tr');
      const label = HEADER_LABELS[sel] || (sel >= 24 ? `user metadata ${sel}` : `word ${sel}`);
      for (const text of [String(sel), label, `${value} (0x${value.toString(16).toUpperCase()})`]) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.appendChild(td);
      }
      return tr;
    });
    tbody.replaceChildren(...rows);
  }

  async function poll() {
    if (state.busy) return;
    state.busy = true;
    try {
      const s = await send('GET', api('/status'));
      $('fps').textContent = s.fps.toFixed(1);
      $('mbps').textContent = s.frame_bytes ? ((s.fps * s.frame_bytes) / 1e6).toFixed(1) : '0.0';
      $('images').textContent = String(s.published);
      $('errors').textContent = String(s.lost + s.underrun);
      $('frame').textContent = s.frame === null ? '-' : String(s.frame);
      $('window-size').textContent = typeof s.width === 'number' ? `${s.width} × ${s.height} · ${s.bits} bits` : '-';
      $('lost').textContent = String(s.lost);
      $('underrun').textContent = String(s.underrun);
      $('running').textContent = s.running ? 'running' : 'stopped';
      viewer.update(s);
      showHeader(s.header);
    } catch (e) {
      show($('message'), e.message, true);
    } finally {
      state.busy = false;
    }
  }

  async function loadParams() {
    const body = await send('GET', api('/params'));
    state.params = new Map(body.params.map((p) => [p.name, p]));
    const cam = state.cameras.find((c) => c.index === state.camera);
    params.render($('params'), body.params, !!(cam && cam.lens));
    params.renderQuick($('quick'), body.params);
    const form = $('window');
    for (const name of ['width', 'height', 'offsetX', 'offsetY']) {
      const p = body.params.find((q) => q.name === name);
      if (p && 'value' in p) form.elements[name].value = String(p.value);
    }
  }

  // A value read back shown wherever the parameter is: its table row and the quick controls.
  function refreshParam(name, value) {
    if (value === null || value === undefined) return;
    const p = state.params.get(name);
    const text = p ? params.shown(p, value) : String(value);
    for (const holder of document.querySelectorAll(`[data-name="${name}"]`)) {
      for (const v of holder.querySelectorAll('.value')) v.textContent = text;
      for (const e of holder.querySelectorAll('.entry')) e.value = e.tagName === 'SELECT' ? String(value) : text;
      for (const r of holder.querySelectorAll('input.slider')) if (typeof value === 'number') r.value = String(value);
    }
  }

  // A form whose fields are parameters: each is set in order, stopping at the first refusal.
  function bindForm(form, names, done) {
    form.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      const out = form.querySelector('output');
      try {
        const back = [];
        for (const name of names) {
          const field = form.elements[name];
          const value = field ? params.typed(field.value, 'int') : 1;
          const v = await setParam(name, value);
          back.push(v === null || v === undefined ? name : `${name} ${v}`);
        }
        show(out, back.join(', '), false);
        if (done) await done();
      } catch (e) {
        show(out, e.message, true);
      }
    });
  }

  async function selectCamera(index) {
    state.camera = index;
    const cam = state.cameras.find((c) => c.index === index);
    $('identity').textContent = cam ? `${cam.model} · serial ${cam.serial} · ${cam.user_id}` : '';
    $('lens').hidden = !(cam && cam.lens);
    viewer.setApi(api);
    await loadParams();
    setStream();
    poll();
  }

  async function snapshot() {
    try {
      const res = await fetch(api('/snapshot.png'));
      if (!res.ok) {
        let b = null;
        try { b = await res.json(); } catch (e) { b = null; }
        throw new Error(refusalText(b, `HTTP ${res.status}`));
      }
      const frame = res.headers.get('X-Frame-Number') || 'current';
      const url = URL.createObjectURL(await res.blob());
      const a = document.createElement('a');
      a.href = url;
      a.download = `zycam_${state.camera}_frame_${frame}.png`;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
      show($('message'), `saved ${a.download}`, false);
    } catch (e) {
      show($('message'), e.message, true);
    }
  }

  async function main() {
    params.init({ setParam, show });
    viewer.init(api, setStream);
    const body = await send('GET', '/api/cameras');
    state.cameras = body.cameras;
    const sel = $('camera');
    sel.replaceChildren(...state.cameras.map((c) => new Option(`${c.index}: ${c.user_id} (${c.serial})`, String(c.index))));
    $('camera-choice').hidden = state.cameras.length < 2;
    sel.addEventListener('change', () => selectCamera(Number(sel.value)));
    $('auto').addEventListener('change', () => { viewer.setAuto($('auto').checked); setStream(); });
    $('start').addEventListener('click', async () => {
      try { await send('POST', api('/start')); show($('message'), 'started', false); setStream(); } catch (e) { show($('message'), e.message, true); }
    });
    $('stop').addEventListener('click', async () => {
      try { await send('POST', api('/stop')); show($('message'), 'stopped', false); } catch (e) { show($('message'), e.message, true); }
    });
    $('snapshot').addEventListener('click', snapshot);
    bindForm($('window'), ['width', 'height', 'offsetX', 'offsetY'], loadParams);
    bindForm($('test-image'), ['test_image']);
    bindForm($('user-set'), ['user_set_selector', 'user_set_load'], loadParams);
    bindForm($('focus'), ['lc__move_focus']);
    for (const b of document.querySelectorAll('#lens button[data-command]')) {
      b.addEventListener('click', async () => {
        try { await setParam(b.dataset.command, 1); show($('lens-result'), `${b.dataset.command} done`, false); } catch (e) { show($('lens-result'), e.message, true); }
      });
    }
    if (!state.cameras.length) {
      show($('message'), 'no camera found', true);
      return;
    }
    await selectCamera(state.cameras[0].index);
    state.timer = setInterval(poll, 300);
  }

  main().catch((e) => show($('message'), e.message, true));
})();
