'use strict';
// The live view: picture, counters, histogram and header of the current frame,
// and the settings of the camera as its catalogue lists them.
(() => {
  const $ = (id) => document.getElementById(id);
  const state = { camera: 0, cameras: [], timer: null, busy: false };
  const api = (path) => `/api/cameras/${state.camera}${path}`;

  const HEADER_LABELS = {
    0: 'frame number', 1: 'bits per pixel', 2: 'timestamp (low word)', 3: 'timestamp (high word)', 4: 'flags',
    5: 'payload bytes', 6: 'frames lost', 7: 'word 7', 8: 'width', 9: 'height', 10: 'offset X', 11: 'offset Y',
    12: 'word 12', 13: 'underruns', 14: 'exposure register', 15: 'frame in run',
  };

  function refusalText(body, fallback) {
    if (body && body.status_name) return `${body.status_name}: ${body.sentence}${body.detail ? ` (${body.detail})` : ''}`;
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

  // A typed entry: a number when it reads as one, else the text as typed (the camera judges it).
  function typed(text, type) {
    const t = text.trim();
    if ((type === 'int' || type === 'int64' || type === 'float') && t !== '' && !Number.isNaN(Number(t))) return Number(t);
    return text;
  }

  async function setParam(name, value) {
    const body = await send('POST', api(`/params/${encodeURIComponent(name)}`), value);
    return body.value;
  }

  function setStream() {
    const auto = $('auto').checked ? 1 : 0;
    $('live').src = `${api('/stream.mjpg')}?auto=${auto}&t=${Date.now()}`;
  }

  function drawHistogram(bins) {
    const c = $('histogram');
    const g = c.getContext('2d');
    g.clearRect(0, 0, c.width, c.height);
    if (!bins || !bins.length) return;
    const peak = Math.max(1, ...bins);
    const w = c.width / bins.length;
    g.fillStyle = '#3b6ea8';
    bins.forEach((n, i) => {
      const h = n > 0 ? Math.max(1, Math.round((Math.log1p(n) / Math.log1p(peak)) * (c.height - 2))) : 0;
      g.fillRect(i * w, c.height - h, Math.max(1, w - 0.5), h);
    });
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
      $('frame').textContent = s.frame === null ? '-' : String(s.frame);
      $('lost').textContent = String(s.lost);
      $('underrun').textContent = String(s.underrun);
      $('running').textContent = s.running ? 'running' : 'stopped';
      drawHistogram(s.histogram);
      showHeader(s.header);
    } catch (e) {
      show($('message'), e.message, true);
    } finally {
      state.busy = false;
    }
  }

  function shown(p, v) {
    if (p.hex && typeof v === 'number') return `0x${v.toString(16).toUpperCase().padStart(p.type === 'int64' ? 16 : 8, '0')}`;
    return String(v);
  }

  function paramRow(p) {
    const tr = document.createElement('tr');
    tr.dataset.name = p.name;
    if (p.description) tr.title = p.description;
    const cells = [p.name, p.type, '', '', ''].map((t) => {
      const td = document.createElement('td');
      td.textContent = t;
      tr.appendChild(td);
      return td;
    });
    const [, , valueCell, inputCell, resultCell] = cells;
    valueCell.className = 'value';
    resultCell.className = 'result';
    if (p.readable) {
      if ('value' in p) valueCell.textContent = shown(p, p.value);
      else show(valueCell, `${p.status_name}`, true);
    } else {
      valueCell.textContent = p.command ? '(command)' : p.writable ? '(write only)' : '(not available)';
    }
    if (p.writable) {
      const input = document.createElement('input');
      input.name = p.name;
      if (p.command) input.hidden = true;
      else input.value = 'value' in p ? shown(p, p.value) : '';
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = p.command ? 'Run' : 'Set';
      const run = async () => {
        try {
          const back = await setParam(p.name, p.command ? 1 : typed(input.value, p.type));
          if (back !== null && back !== undefined) valueCell.textContent = shown(p, back);
          show(resultCell, p.command ? 'done' : `read back ${back === null || back === undefined ? '-' : shown(p, back)}`, false);
        } catch (e) {
          show(resultCell, e.message, true);
        }
      };
      button.addEventListener('click', run);
      input.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') run(); });
      inputCell.append(input, button);
    }
    return tr;
  }

  async function loadParams() {
    const body = await send('GET', api('/params'));
    $('params').tBodies[0].replaceChildren(...body.params.map(paramRow));
    const form = $('window');
    for (const name of ['width', 'height', 'offsetX', 'offsetY']) {
      const p = body.params.find((q) => q.name === name);
      if (p && 'value' in p) form.elements[name].value = String(p.value);
    }
  }

  function refreshParam(name, value) {
    const row = document.querySelector(`#params tr[data-name="${name}"]`);
    if (row && value !== null && value !== undefined) row.cells[2].textContent = String(value);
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
          const value = field ? typed(field.value, 'int') : 1;
          const v = await setParam(name, value);
          refreshParam(name, v);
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
    await loadParams();
    setStream();
    poll();
  }

  async function main() {
    const body = await send('GET', '/api/cameras');
    state.cameras = body.cameras;
    const sel = $('camera');
    sel.replaceChildren(...state.cameras.map((c) => new Option(`${c.index}: ${c.user_id} (${c.serial})`, String(c.index))));
    $('camera-choice').hidden = state.cameras.length < 2;
    sel.addEventListener('change', () => selectCamera(Number(sel.value)));
    $('auto').addEventListener('change', setStream);
    $('start').addEventListener('click', async () => {
      try { await send('POST', api('/start')); show($('message'), 'started', false); setStream(); } catch (e) { show($('message'), e.message, true); }
    });
    $('stop').addEventListener('click', async () => {
      try { await send('POST', api('/stop')); show($('message'), 'stopped', false); } catch (e) { show($('message'), e.message, true); }
    });
    $('snapshot').addEventListener('click', async () => {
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
    });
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
