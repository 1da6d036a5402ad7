'use strict';
// The camera's parameters as the server lists them: in their groups with units,
// sliders where a range is known and choices where entries are, a plain entry
// otherwise. A refusal is shown under its parameter with the camera's status and
// the accepted range; the value typed is sent as typed, never changed to fit.
window.zyParams = (() => {
  const GROUP_ORDER = ['ImageFormat', 'Acquisition', 'ExposureGain', 'IO', 'Device', 'Flash', 'Lens'];
  const GROUP_TITLES = {
    ImageFormat: 'Image format', Acquisition: 'Acquisition', ExposureGain: 'Exposure and gain', IO: 'Inputs and outputs',
    Device: 'Device', Flash: 'Flash', Lens: 'Lens',
  };
  // Writes that change who the camera says it is: asked for once more before they are sent.
  const IDENTITY = new Set(['device_serial_number', 'device_user_id', 'device_version']);
  const QUICK = ['exposure', 'gain'];

  let ctx = null;  // { setParam, show, refusal }

  const isNumber = (p) => p.type === 'int' || p.type === 'int64' || p.type === 'float';
  const isLens = (p) => p.group === 'Lens' || p.name.startsWith('lc_');

  function shown(p, value) {
    if (p.hex && typeof value === 'number') {
      return `0x${value.toString(16).toUpperCase().padStart(p.type === 'int64' ? 16 : 8, '0')}`;
    }
    return String(value);
  }

  // A typed entry: a number when it reads as one, else the text as typed (the camera judges it).
  function typed(text, type) {
    const t = String(text).trim();
    if ((type === 'int' || type === 'int64' || type === 'float') && t !== '' && !Number.isNaN(Number(t))) return Number(t);
    return text;
  }

  function rangeText(p) {
    const r = p.range;
    if (!r || r.min === undefined || r.max === undefined) return '';
    const unit = p.unit ? ` ${p.unit}` : '';
    let text = `accepted ${r.min} to ${r.max}${unit}`;
    if (r.inc !== undefined && r.inc !== 1) text += ` in steps of ${r.inc}`;
    if (r.rule) text += `; ${r.rule}`;
    if (r.dynamic) text += ' (the range depends on other settings)';
    return text;
  }

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // The control of one parameter: a value, its unit, an entry (with a slider or a choice when the
  // description gives one) and a button; `note` receives results and refusals.
  function control(p, valueEl, note) {
    const box = el('span', 'control');
    let input;
    const slider = isNumber(p) && p.range && typeof p.range.min === 'number' && typeof p.range.max === 'number'
      && !p.command;
    if (p.entries && p.entries.length && !p.command) {
      input = el('select', 'entry');
      for (const e of p.entries) {
        const o = new Option(`${e.name} (${e.value})`, String(e.value));
        if (e.description) o.title = e.description;
        input.appendChild(o);
      }
      if ('value' in p) input.value = String(p.value);
    } else {
      input = el('input', 'entry');
      if (p.command) input.hidden = true;
      else input.value = 'value' in p ? shown(p, p.value) : '';
    }
    input.name = p.name;
    let range = null;
    if (slider) {
      range = el('input', 'slider');
      range.type = 'range';
      range.min = String(p.range.min);
      range.max = String(p.range.max);
      range.step = String(p.range.inc || (p.type === 'float' ? 'any' : 1));
      if (typeof p.value === 'number') range.value = String(p.value);
      range.setAttribute('aria-label', `${p.name} slider`);
      range.addEventListener('input', () => { input.value = range.value; });
      box.appendChild(range);
    }
    const button = el('button', '', p.command ? 'Run' : 'Set');
    button.type = 'button';
    const send = async (value) => {
      try {
        const back = await ctx.setParam(p.name, value);
        if (back !== null && back !== undefined) {
          valueEl.textContent = shown(p, back);
          if (range && typeof back === 'number') range.value = String(back);
          if (!p.command) input.value = shown(p, back);
        }
        ctx.show(note, p.command ? 'done' : `read back ${back === null || back === undefined ? '-' : shown(p, back)}`, false);
      } catch (e) {
        const extra = rangeText(p);
        ctx.show(note, extra ? `${e.message} · ${extra}` : e.message, true);
      }
    };
    const run = () => {
      const value = p.command ? 1 : typed(input.value, p.type);
      if (!IDENTITY.has(p.name)) return send(value);
      // The camera's identity lives in its flash: one more, explicit step.
      note.replaceChildren(el('span', 'warn', `This rewrites ${p.name} in the camera's flash (to ${input.value}). `));
      note.classList.remove('error', 'ok');
      const yes = el('button', 'confirm', 'Rewrite');
      const no = el('button', 'cancel', 'Cancel');
      yes.type = 'button'; no.type = 'button';
      yes.addEventListener('click', () => send(value));
      no.addEventListener('click', () => ctx.show(note, 'not changed', false));
      note.append(yes, no);
      return undefined;
    };
    button.addEventListener('click', run);
    input.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') run(); });
    if (range) range.addEventListener('change', run);
    box.append(input, button);
    return box;
  }

  // One parameter: a body of two rows, the parameter and, under it across the table, its result.
  function paramBody(p) {
    const body = el('tbody', 'param');
    body.dataset.name = p.name;
    const tr = el('tr');
    const name = el('td', 'name', p.name);
    name.appendChild(el('span', 'type', ` ${p.type}`));
    if (p.description) tr.title = p.description;
    const value = el('td', 'value');
    const unit = el('td', 'unit', p.unit || '');
    const entry = el('td', 'entry-cell');
    const noteRow = el('tr', 'note');
    const note = el('td', 'result');
    note.colSpan = 4;
    noteRow.appendChild(note);
    if (p.readable) {
      if ('value' in p) value.textContent = shown(p, p.value);
      else ctx.show(value, p.status_name, true);
    } else {
      value.textContent = p.command ? '(command)' : p.writable ? '(write only)' : '(not available)';
    }
    if (p.writable) entry.appendChild(control(p, value, note));
    tr.append(name, value, unit, entry);
    body.append(tr, noteRow);
    return body;
  }

  function table(params) {
    const t = el('table', 'params');
    const head = el('thead');
    const hr = el('tr');
    for (const h of ['name', 'value', 'unit', 'new value']) hr.appendChild(el('th', '', h));
    head.appendChild(hr);
    t.appendChild(head);
    for (const p of params) t.appendChild(paramBody(p));
    return t;
  }

  // Groups in their order when the list gives them; one table as the catalogue lists them otherwise.
  function render(container, params, lens) {
    const shownParams = params.filter((p) => lens || !isLens(p));
    const grouped = shownParams.some((p) => p.group);
    if (!grouped) {
      container.replaceChildren(table(shownParams));
      return;
    }
    const names = [...new Set(shownParams.map((p) => p.group || 'Other'))];
    names.sort((a, b) => {
      const ia = GROUP_ORDER.indexOf(a); const ib = GROUP_ORDER.indexOf(b);
      return (ia < 0 ? GROUP_ORDER.length : ia) - (ib < 0 ? GROUP_ORDER.length : ib);
    });
    container.replaceChildren(...names.map((g) => {
      const d = el('details', 'group');
      d.open = true;
      d.dataset.group = g;
      d.appendChild(el('summary', '', GROUP_TITLES[g] || g));
      d.appendChild(table(shownParams.filter((p) => (p.group || 'Other') === g)));
      return d;
    }));
  }

  // Exposure and gain at the top of the panel, as sliders when their range is known.
  function renderQuick(container, params) {
    const rows = QUICK.map((n) => params.find((p) => p.name === n)).filter((p) => p && p.writable);
    container.replaceChildren(...rows.map((p) => {
      const row = el('div', 'quick');
      row.dataset.name = p.name;
      const label = el('span', 'label', p.name);
      const value = el('span', 'value', 'value' in p ? shown(p, p.value) : '-');
      const unit = el('span', 'unit', p.unit || '');
      const note = el('div', 'result');
      row.append(label, value, unit, control(p, value, note), note);
      const range = rangeText(p);
      if (range) row.appendChild(el('div', 'range', range));
      return row;
    }));
  }

  function init(context) { ctx = context; }

  return { init, render, renderQuick, shown, typed, isLens };
})();
