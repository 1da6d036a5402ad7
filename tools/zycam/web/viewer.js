'use strict';
// The picture: the live preview fitted to the stage, or the frame at 1:1 and zoomed
// from full-resolution windows the server sends as 16-bit samples, panned by dragging;
// the value of the sample under the pointer, saturated samples marked, and the
// histogram with its axes.
window.zyViewer = (() => {
  const $ = (id) => document.getElementById(id);
  const ZOOMS = [1, 2, 4, 8, 16];
  const v = {
    api: null, mode: 'fit', zoom: 1, cx: 0, cy: 0, frame: null, bits: 12, width: 0, height: 0,
    histogram: null, auto: true, samples: null, box: null, fetching: false, lastFrame: 0, pointer: null,
    probe: false,
  };

  const maxValue = () => (1 << v.bits) - 1;

  // The grey range shown: 0.5 % .. 99.5 % of the histogram with auto-contrast, else the full range.
  function toneRange() {
    const top = maxValue();
    if (!v.auto || !v.histogram || !v.histogram.length) return [0, top];
    const bins = v.histogram;
    const total = bins.reduce((a, b) => a + b, 0);
    if (total === 0) return [0, top];
    const per = (top + 1) / bins.length;
    let seen = 0; let lo = 0; let hi = top;
    for (let i = 0; i < bins.length; i += 1) {
      seen += bins[i];
      if (seen > total * 0.005 && lo === 0) lo = i * per;
      if (seen > total * 0.995) { hi = (i + 1) * per - 1; break; }
    }
    // A picture of one level has no range to stretch: it is shown as it is.
    return hi > lo ? [lo, hi] : [0, top];
  }

  function showPixel(x, y, value) {
    const sat = value >= maxValue();
    const el = $('pixel');
    el.textContent = `x ${x} · y ${y} · value ${value}${sat ? ' (saturated)' : ''}`;
    el.classList.toggle('error', sat);
  }

  // The frame's visible window at the current zoom, inside the frame.
  function visibleBox() {
    const c = $('zoom');
    const w = Math.min(v.width, Math.ceil(c.width / v.zoom));
    const h = Math.min(v.height, Math.ceil(c.height / v.zoom));
    const x = Math.max(0, Math.min(v.width - w, Math.round(v.cx - w / 2)));
    const y = Math.max(0, Math.min(v.height - h, Math.round(v.cy - h / 2)));
    return { x, y, w, h };
  }

  function draw() {
    const c = $('zoom');
    // Drawn on the CPU: each window is put as samples, and the page's tests read it back.
    const g = c.getContext('2d', { willReadFrequently: true });
    g.fillStyle = '#000';
    g.fillRect(0, 0, c.width, c.height);
    if (!v.samples || !v.box) return;
    const { w, h } = v.box;
    const img = new ImageData(w, h);
    const [lo, hi] = toneRange();
    const top = maxValue();
    const scale = 255 / (hi - lo);
    const mark = $('saturation').checked;
    for (let i = 0; i < w * h; i += 1) {
      const s = v.samples[i];
      const o = 4 * i;
      if (mark && s >= top) {
        img.data[o] = 255; img.data[o + 1] = 0; img.data[o + 2] = 0;
      } else {
        const grey = s <= lo ? 0 : s >= hi ? 255 : (s - lo) * scale;
        img.data[o] = grey; img.data[o + 1] = grey; img.data[o + 2] = grey;
      }
      img.data[o + 3] = 255;
    }
    const off = document.createElement('canvas');
    off.width = w; off.height = h;
    off.getContext('2d').putImageData(img, 0, 0);
    g.imageSmoothingEnabled = false;
    const dx = Math.max(0, Math.round((c.width - w * v.zoom) / 2));
    const dy = Math.max(0, Math.round((c.height - h * v.zoom) / 2));
    g.drawImage(off, dx, dy, w * v.zoom, h * v.zoom);
    v.origin = { dx, dy };
  }

  async function fetchWindow() {
    if (v.mode !== 'zoom' || v.fetching || !v.width) return;
    v.fetching = true;
    const started = Date.now();
    try {
      const b = visibleBox();
      const res = await fetch(v.api(`/window?x=${b.x}&y=${b.y}&w=${b.w}&h=${b.h}&after=${v.lastFrame}`));
      if (res.ok) {
        v.samples = new Uint16Array(await res.arrayBuffer());
        v.box = b;
        v.lastFrame = Number(res.headers.get('X-Frame-Number')) || 0;
        v.bits = Number(res.headers.get('X-Bits')) || v.bits;
        draw();
        if (v.pointer) pointerValue(v.pointer.x, v.pointer.y);
      }
    } catch (e) {
      // The next round asks again; a stopped camera answers with its last frame.
    } finally {
      v.fetching = false;
      // At most ten windows a second, and one request at a time.
      if (v.mode === 'zoom') setTimeout(fetchWindow, Math.max(0, 100 - (Date.now() - started)));
    }
  }

  function sizeCanvas() {
    const stage = $('stage');
    const c = $('zoom');
    c.width = stage.clientWidth;
    c.height = stage.clientHeight;
  }

  function setMode(mode, zoom) {
    v.mode = mode;
    if (zoom) v.zoom = zoom;
    const zoomed = mode === 'zoom';
    $('zoom').hidden = !zoomed;
    $('live').hidden = zoomed;
    $('fit').setAttribute('aria-pressed', String(!zoomed));
    $('one').setAttribute('aria-pressed', String(zoomed && v.zoom === 1));
    $('zoom-level').textContent = zoomed ? `${v.zoom}:1` : 'fit';
    if (zoomed) {
      sizeCanvas();
      v.onStream(false);
      draw();
      fetchWindow();
    } else {
      v.samples = null;
      v.onStream(true);
    }
  }

  function stepZoom(dir) {
    if (v.mode === 'fit') {
      if (dir > 0) setMode('zoom', 1);
      return;
    }
    const i = ZOOMS.indexOf(v.zoom) + dir;
    if (i < 0) setMode('fit');
    else setMode('zoom', ZOOMS[Math.min(ZOOMS.length - 1, i)]);
  }

  // Frame coordinates of a point of the stage, or null outside the picture.
  function frameAt(px, py) {
    if (!v.width) return null;
    if (v.mode === 'zoom') {
      if (!v.box || !v.origin) return null;
      const x = v.box.x + Math.floor((px - v.origin.dx) / v.zoom);
      const y = v.box.y + Math.floor((py - v.origin.dy) / v.zoom);
      return x >= v.box.x && y >= v.box.y && x < v.box.x + v.box.w && y < v.box.y + v.box.h ? { x, y } : null;
    }
    const img = $('live');
    if (!img.naturalWidth) return null;
    const s = Math.min(img.clientWidth / img.naturalWidth, img.clientHeight / img.naturalHeight);
    const ox = (img.clientWidth - img.naturalWidth * s) / 2;
    const oy = (img.clientHeight - img.naturalHeight * s) / 2;
    const x = Math.floor(((px - ox) / (img.naturalWidth * s)) * v.width);
    const y = Math.floor(((py - oy) / (img.naturalHeight * s)) * v.height);
    return x >= 0 && y >= 0 && x < v.width && y < v.height ? { x, y } : null;
  }

  // The sample under the pointer: from the window shown when zoomed, else asked for at full resolution.
  async function pointerValue(px, py) {
    const at = frameAt(px, py);
    if (!at) { $('pixel').textContent = 'outside the picture'; return; }
    if (v.mode === 'zoom' && v.samples) {
      showPixel(at.x, at.y, v.samples[(at.y - v.box.y) * v.box.w + (at.x - v.box.x)]);
      return;
    }
    if (v.probe) return;
    v.probe = true;
    try {
      const res = await fetch(v.api(`/window?x=${at.x}&y=${at.y}&w=1&h=1`));
      if (res.ok) showPixel(at.x, at.y, new Uint16Array(await res.arrayBuffer())[0]);
    } catch (e) {
      // The pointer's next move asks again.
    } finally {
      v.probe = false;
    }
  }

  function bind() {
    const stage = $('stage');
    $('fit').addEventListener('click', () => setMode('fit'));
    $('one').addEventListener('click', () => setMode('zoom', 1));
    $('zoom-in').addEventListener('click', () => stepZoom(1));
    $('zoom-out').addEventListener('click', () => stepZoom(-1));
    $('saturation').addEventListener('change', draw);
    let drag = null;
    stage.addEventListener('mousedown', (ev) => {
      if (v.mode === 'zoom') drag = { x: ev.clientX, y: ev.clientY, cx: v.cx, cy: v.cy };
    });
    window.addEventListener('mouseup', () => { drag = null; });
    stage.addEventListener('mousemove', (ev) => {
      const r = stage.getBoundingClientRect();
      v.pointer = { x: ev.clientX - r.left, y: ev.clientY - r.top };
      if (drag) {
        v.cx = drag.cx - (ev.clientX - drag.x) / v.zoom;
        v.cy = drag.cy - (ev.clientY - drag.y) / v.zoom;
        return;
      }
      pointerValue(v.pointer.x, v.pointer.y);
    });
    stage.addEventListener('mouseleave', () => { v.pointer = null; });
    // A double click in the fitted picture looks at that place at 1:1.
    stage.addEventListener('dblclick', (ev) => {
      const r = stage.getBoundingClientRect();
      const at = frameAt(ev.clientX - r.left, ev.clientY - r.top);
      if (at) { v.cx = at.x; v.cy = at.y; }
      setMode('zoom', v.mode === 'zoom' ? v.zoom : 1);
    });
    stage.addEventListener('wheel', (ev) => { ev.preventDefault(); stepZoom(ev.deltaY < 0 ? 1 : -1); }, { passive: false });
    window.addEventListener('resize', () => { if (v.mode === 'zoom') sizeCanvas(); });
  }

  function drawHistogram(bins) {
    const c = $('histogram');
    const g = c.getContext('2d');
    const left = 44; const bottom = 22; const top = 6; const right = 8;
    const pw = c.width - left - right; const ph = c.height - top - bottom;
    g.clearRect(0, 0, c.width, c.height);
    g.strokeStyle = '#5b6672'; g.fillStyle = '#5b6672'; g.font = '11px sans-serif';
    g.beginPath(); g.moveTo(left, top); g.lineTo(left, top + ph); g.lineTo(left + pw, top + ph); g.stroke();
    const max = maxValue();
    g.textAlign = 'center';
    for (let k = 0; k <= 4; k += 1) {
      const x = left + (pw * k) / 4;
      g.beginPath(); g.moveTo(x, top + ph); g.lineTo(x, top + ph + 4); g.stroke();
      g.textAlign = k === 0 ? 'left' : k === 4 ? 'right' : 'center';
      g.fillText(String(Math.round((max * k) / 4)), x, top + ph + 15);
    }
    g.textAlign = 'center';
    g.save(); g.translate(11, top + ph / 2); g.rotate(-Math.PI / 2); g.fillText('count (log)', 0, 0); g.restore();
    if (!bins || !bins.length) return;
    const peak = Math.max(1, ...bins);
    g.textAlign = 'right';
    g.fillText(String(peak), left - 4, top + 9);
    g.fillText('0', left - 4, top + ph);
    const w = pw / bins.length;
    bins.forEach((n, i) => {
      const h = n > 0 ? Math.max(1, Math.round((Math.log1p(n) / Math.log1p(peak)) * ph)) : 0;
      g.fillStyle = i === bins.length - 1 && n > 0 ? '#b3261e' : '#3b6ea8';
      g.fillRect(left + i * w, top + ph - h, Math.max(1, w - 0.5), h);
    });
    const total = bins.reduce((a, b) => a + b, 0);
    const share = total ? (bins[bins.length - 1] / total) * 100 : 0;
    $('saturated-share').textContent = share > 0 ? `${share.toFixed(2)} % of the samples in the top bin (saturated at ${max})` : '';
  }

  // What the status of the current frame says: its size, bits and histogram.
  function update(s) {
    if (typeof s.width === 'number' && (s.width !== v.width || s.height !== v.height)) {
      if (!v.width || v.cx >= s.width || v.cy >= s.height) { v.cx = s.width / 2; v.cy = s.height / 2; }
      v.width = s.width; v.height = s.height;
    }
    if (typeof s.bits === 'number') v.bits = s.bits;
    v.histogram = s.histogram || null;
    drawHistogram(v.histogram);
  }

  function init(api, onStream) {
    v.api = api;
    v.onStream = onStream;
    bind();
    drawHistogram(null);
  }

  return {
    init, update, setMode, drawHistogram,
    setAuto(auto) { v.auto = auto; draw(); },
    setApi(api) { v.api = api; v.width = 0; v.samples = null; v.lastFrame = 0; },
    zoomed: () => v.mode === 'zoom',
    state: v,
  };
})();
