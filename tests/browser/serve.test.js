'use strict';
// zycam serve in the system's headless Chromium, driven by playwright-core.
// ZYCAM: the zycam binary; ARTIFACTS: where the screenshot is kept; CHROMIUM: the browser
// (else the first chromium on PATH).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { chromium } = require('playwright-core');

const ZYCAM = process.env.ZYCAM;
const ARTIFACTS = process.env.ARTIFACTS || path.join(process.cwd(), 'browser-artifacts');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch (e) { /* next */ }
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

// Starts zycam serve and resolves once it says where it listens.
function serve(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(ZYCAM, ['serve', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`zycam serve did not say where it listens: ${out} ${err}`));
    }, 30000);
    child.stdout.on('data', (d) => {
      out += d;
      if (/live view on http:\/\//.test(out)) { clearTimeout(timer); resolve({ child, output: () => out, errors: () => err }); }
    });
    child.stderr.on('data', (d) => { err += d; });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`zycam serve exited ${code}: ${out} ${err}`)); });
  });
}

function stop(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve(server.child.exitCode);
    server.child.removeAllListeners('exit');
    server.child.once('exit', (code) => resolve(code));
    server.child.kill('SIGTERM');
  });
}

// Mean and spread of the grey levels of the live picture as the page shows it, or of the picture at `src`.
async function pictureStats(page, src) {
  return page.evaluate(async (src) => {
    let img = document.getElementById('live');
    if (src) {
      img = new Image();
      img.src = src;
      await img.decode();
    }
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    let sum = 0; let sq = 0; const n = px.length / 4;
    for (let i = 0; i < px.length; i += 4) { sum += px[i]; sq += px[i] * px[i]; }
    const mean = sum / n;
    return { mean, sd: Math.sqrt(Math.max(0, sq / n - mean * mean)), width: c.width, height: c.height };
  }, src);
}

// The grey value of a PNG's sBIT chunk, or undefined without one (it comes before the image data).
function pngSbit(png) {
  for (let at = 8; at + 8 <= png.length; at += 12 + png.readUInt32BE(at)) {
    const type = png.toString('latin1', at + 4, at + 8);
    if (type === 'sBIT') return png[at + 8];
    if (type === 'IDAT') return undefined;
  }
  return undefined;
}

async function frameNumber(page) {
  const t = await page.locator('#frame').textContent();
  return /^\d+$/.test(t) ? Number(t) : -1;
}

// Waits until the page shows a frame `n` past the one it shows now.
async function waitFrames(page, n) {
  const start = await frameNumber(page);
  await page.waitForFunction(([s, k]) => {
    const t = document.getElementById('frame').textContent;
    return /^\d+$/.test(t) && Number(t) >= s + k;
  }, [start, n], { timeout: 20000 });
}

// Waits until the server has published `n` more frames than now.
async function waitPublished(n) {
  const url = `${server.url}api/cameras/0/status`;
  const published = async () => (await (await page.request.get(url)).json()).published;
  const target = (await published()) + n;
  const end = Date.now() + 20000;
  while ((await published()) < target) {
    assert.ok(Date.now() < end, `fewer than ${n} frames in 20 s`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Resolves once the live picture shows a part of the stream it is switched to.
async function afterNextPicture(page, action) {
  const loaded = page.evaluate(() => new Promise((resolve) => {
    document.getElementById('live').addEventListener('load', resolve, { once: true });
  }));
  await action();
  await loaded;
}

let server;
let browser;
let page;
const problems = [];

before(async () => {
  assert.ok(ZYCAM, 'ZYCAM names the zycam binary');
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const port = await freePort();
  server = await serve(['--port', String(port), 'width=640', 'height=480', 'exposure=4000']);
  server.url = `http://127.0.0.1:${port}/`;
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, acceptDownloads: true });
  page = await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('requestfailed', (r) => { if (!r.url().includes('stream.mjpg')) problems.push(`request failed: ${r.url()}`); });
  await page.goto(server.url);
});

after(async () => {
  if (browser) await browser.close();
  if (server) assert.equal(await stop(server), 0, 'zycam serve ends cleanly on SIGTERM');
});

test('the page loads and the frame counter runs', async () => {
  await page.waitForFunction(() => /^\d+$/.test(document.getElementById('frame').textContent), null, { timeout: 20000 });
  const first = await frameNumber(page);
  await waitFrames(page, 5);
  assert.ok(await frameNumber(page) > first);
  const fps = Number(await page.locator('#fps').textContent());
  assert.ok(fps > 0, `frames per second ${fps}`);
  assert.match(await page.locator('#identity').textContent(), /serial 00001A28/);
  assert.ok(await page.locator('#params tbody.param').count() > 10, 'the settings panel lists the catalogue');
  assert.equal(await page.locator('#params [data-name="nvmem_file_read_name"]').count(), 0);
  assert.equal(await page.locator('#params [data-name="nvmem_file_write_name"]').count(), 0);
  assert.ok(await page.locator('#header tbody tr').count() >= 16, 'the image header of the current frame');
  assert.deepEqual(problems, [], 'no console error while loading');
});

test('the picture is not blank', async () => {
  await page.waitForFunction(() => document.getElementById('live').naturalWidth > 0, null, { timeout: 20000 });
  const s = await pictureStats(page);
  assert.equal(s.width, 640);
  assert.equal(s.height, 480);
  assert.ok(s.sd > 10, `grey levels vary (sd ${s.sd.toFixed(1)})`);
  assert.ok(s.mean > 10 && s.mean < 245, `mean ${s.mean.toFixed(1)}`);
});

test('a shorter exposure set in the panel reads back and darkens the picture', async () => {
  await afterNextPicture(page, () => page.locator('#auto').uncheck());  // auto-contrast would hide the change
  await waitPublished(6);
  // The picture on its way may still be auto-contrasted: take it once two looks agree.
  let bright = await pictureStats(page);
  for (const end = Date.now() + 20000; Date.now() < end;) {
    await new Promise((r) => setTimeout(r, 500));
    const again = await pictureStats(page);
    const steady = Math.abs(again.mean - bright.mean) < 0.03 * bright.mean;
    bright = again;
    if (steady) break;
  }
  const row = page.locator('#params [data-name="exposure"]');
  await row.locator('input').fill('1000');
  await row.locator('button').click();
  await page.waitForFunction(() => /read back \d+/.test(
    document.querySelector('#params [data-name="exposure"] td.result').textContent), null, { timeout: 10000 });
  const back = Number((await row.locator('td.result').textContent()).match(/read back (\d+)/)[1]);
  assert.ok(Math.abs(back - 1000) < 50, `read back ${back}`);
  assert.equal(Number(await row.locator('td.value').textContent()), back);
  assert.equal(Number(await page.locator('#quick [data-name="exposure"] .value').textContent()), back,
    'the quick control shows the value read back too');
  // The frames already in the stream's buffers and the picture on its way still show the old
  // exposure; a slow (instrumented) build takes seconds to get past them, so look until a bound.
  await waitPublished(6);
  let dark = await pictureStats(page);
  for (const end = Date.now() + 30000; dark.mean >= bright.mean * 0.6 && Date.now() < end;) {
    await new Promise((r) => setTimeout(r, 250));
    dark = await pictureStats(page);
  }
  assert.ok(dark.mean < bright.mean * 0.6, `mean brightness ${bright.mean.toFixed(1)} -> ${dark.mean.toFixed(1)}`);
});

test('an invalid value shows the status name', async () => {
  const row = page.locator('#params [data-name="exposure"]');
  await row.locator('input').fill('0');
  await row.locator('button').click();
  const result = row.locator('td.result');
  await result.filter({ hasText: 'ZY_STATUS_' }).waitFor({ timeout: 10000 });
  assert.match(await result.textContent(), /ZY_STATUS_BAD_ARGUMENT: an argument was null, zero or invalid/);
  assert.ok(await result.evaluate((e) => e.classList.contains('error')));
  // The browser logs the refused request itself; that line is the refusal, not a fault of the page.
  problems.splice(0, problems.length, ...problems.filter((p) => !/status of 422/.test(p)));
});

test('the snapshot button downloads the current frame as a 16-bit PNG', async () => {
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#snapshot').click()]);
  assert.match(download.suggestedFilename(), /^zycam_0_frame_\d+\.png$/);
  const file = path.join(ARTIFACTS, 'snapshot.png');
  await download.saveAs(file);
  const png = fs.readFileSync(file);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.equal(png.readUInt32BE(16), 640);
  assert.equal(png.readUInt32BE(20), 480);
  assert.equal(png[24], 16, 'bit depth');
  assert.equal(png[25], 0, 'grey');
  // sBIT gives the sensor's bits and the samples fill the 16-bit range, so the browser shows the
  // snapshot as bright as the live picture keeping the top bits (auto-contrast is off here).
  const status = await (await page.request.get(`${server.url}api/cameras/0/status`)).json();
  assert.equal(pngSbit(png), status.bits, 'sBIT');
  assert.ok(!(await page.locator('#auto').isChecked()));
  const live = await pictureStats(page);
  const snapshot = await pictureStats(page, `data:image/png;base64,${png.toString('base64')}`);
  assert.equal(snapshot.width, 640);
  assert.ok(Math.abs(snapshot.mean - live.mean) < 0.15 * live.mean + 1,
    `snapshot mean ${snapshot.mean.toFixed(1)}, live picture ${live.mean.toFixed(1)}`);
});

async function setByApi(name, value) {
  const r = await page.request.post(`${server.url}api/cameras/0/params/${name}`,
    { headers: { Origin: server.url.replace(/\/$/, '') }, data: { value } });
  assert.equal(r.status(), 200, `${name}=${value}: ${await r.text()}`);
  return (await r.json()).value;
}

// A screenshot of the page, with `shown` (a locator) scrolled into view first.
async function keep(name, shown) {
  if (shown) await shown.scrollIntoViewIfNeeded();
  const file = path.join(ARTIFACTS, name);
  await page.screenshot({ path: file });
  assert.ok(fs.statSync(file).size > 10000, file);
}

// The value the page shows under the pointer, once it shows one for the place the pointer is at.
async function pixelAt(locator, x, y) {
  const box = await locator.boundingBox();
  await page.mouse.move(box.x + x, box.y + y);
  await page.waitForFunction(() => /value \d+/.test(document.getElementById('pixel').textContent), null, { timeout: 10000 });
  const m = (await page.locator('#pixel').textContent()).match(/x (\d+) · y (\d+) · value (\d+)/);
  assert.ok(m, await page.locator('#pixel').textContent());
  return { x: Number(m[1]), y: Number(m[2]), value: Number(m[3]) };
}

test('fit, 1:1 and zoom show the frame at full resolution with the value under the pointer', async () => {
  await setByApi('test_image', 1);  // the ramp: the sample at x, y is (x + y) & 0xFFF
  await waitPublished(4);
  // Fitted: the pointer's place is found in the frame and its value asked for at full resolution.
  await page.locator('#pixel').evaluate((e) => { e.textContent = ''; });
  let p = await pixelAt(page.locator('#live'), 200, 150);
  assert.equal(p.value, (p.x + p.y) & 0xFFF, `fitted ${JSON.stringify(p)}`);
  await page.locator('#one').click();
  assert.equal(await page.locator('#zoom-level').textContent(), '1:1');
  assert.ok(await page.locator('#live').isHidden());
  assert.ok(await page.locator('#zoom').isVisible());
  await page.waitForFunction(() => window.zyViewer.state.samples !== null, null, { timeout: 10000 });
  await page.locator('#pixel').evaluate((e) => { e.textContent = ''; });
  p = await pixelAt(page.locator('#zoom'), 300, 200);
  assert.equal(p.value, (p.x + p.y) & 0xFFF, `1:1 ${JSON.stringify(p)}`);
  const one = await page.evaluate(() => ({ ...window.zyViewer.state.box, dx: window.zyViewer.state.origin.dx }));
  assert.equal(one.w, 640, 'the whole 640-wide frame fits the stage at 1:1');
  assert.equal(p.x, one.x + 300 - one.dx);
  await keep('serve-one-to-one.png');
  // Zoomed in four times and dragged: another part of the frame, still sample for sample.
  await page.locator('#zoom-in').click();
  await page.locator('#zoom-in').click();
  assert.equal(await page.locator('#zoom-level').textContent(), '4:1');
  const stage = await page.locator('#stage').boundingBox();
  await page.mouse.move(stage.x + 200, stage.y + 200);
  await page.mouse.down();
  await page.mouse.move(stage.x + 100, stage.y + 120, { steps: 4 });
  await page.mouse.up();
  await page.waitForFunction(() => { const b = window.zyViewer.state.box; return b && b.w < 640; }, null, { timeout: 10000 });
  await page.locator('#pixel').evaluate((e) => { e.textContent = ''; });
  p = await pixelAt(page.locator('#zoom'), 123, 77);
  assert.equal(p.value, (p.x + p.y) & 0xFFF, `4:1 ${JSON.stringify(p)}`);
  await keep('serve-zoomed.png');
  await setByApi('test_image', 0);
});

test('saturated samples are marked red at 1:1 and said so under the pointer', async () => {
  await setByApi('exposure', 200000);
  await page.locator('#fit').click();
  await page.locator('#one').click();
  await waitPublished(6);
  const redAt = () => page.evaluate(() => {
    const c = document.getElementById('zoom');
    const d = c.getContext('2d').getImageData(Math.floor(c.width / 2), Math.floor(c.height / 2), 1, 1).data;
    return [d[0], d[1], d[2]];
  });
  await page.waitForFunction(() => {
    const c = document.getElementById('zoom');
    const d = c.getContext('2d').getImageData(Math.floor(c.width / 2), Math.floor(c.height / 2), 1, 1).data;
    return d[0] === 255 && d[1] === 0;
  }, null, { timeout: 30000 });
  assert.deepEqual(await redAt(), [255, 0, 0]);
  const box = await page.locator('#zoom').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.locator('#pixel').filter({ hasText: 'saturated' }).waitFor({ timeout: 10000 });
  assert.match(await page.locator('#saturated-share').textContent(), /saturated at 4095/);
  await keep('serve-saturated.png');
  await page.locator('#saturation').uncheck();
  assert.deepEqual(await redAt(), [255, 255, 255], 'unmarked, a saturated sample is white');
  await page.locator('#saturation').check();
  await page.locator('#fit').click();
  assert.ok(await page.locator('#live').isVisible());
  await setByApi('exposure', 4000);
});

test('the header bar tells the frame rate, the data rate and the images', async () => {
  await page.waitForFunction(() => Number(document.getElementById('mbps').textContent) > 0, null, { timeout: 10000 });
  const fps = Number(await page.locator('#fps').textContent());
  const mbps = Number(await page.locator('#mbps').textContent());
  // 640 x 480 samples of 12 bits are 460800 bytes a frame.
  assert.ok(Math.abs(mbps - (fps * 460800) / 1e6) < 0.2 * mbps + 0.2, `${fps} fps, ${mbps} MB/s`);
  assert.ok(Number(await page.locator('#images').textContent()) > 0);
  assert.equal(await page.locator('#errors').textContent(), '0');
  assert.match(await page.locator('#window-size').textContent(), /640 × 480 · 12 bits/);
});

test('a camera without a lens shows no lens rows', async () => {
  assert.equal(await page.locator('#params [data-name^="lc_"]').count(), 0);
  assert.doesNotMatch(await page.locator('#params').textContent(), /LENS_NOT_ENABLED/);
  assert.ok(await page.locator('#lens').isHidden());
});

test('an identity write is asked for once more, and nothing is sent when cancelled', async () => {
  const row = page.locator('#params [data-name="device_user_id"]');
  const before = await row.locator('td.value').textContent();
  const posts = [];
  const watch = (r) => { if (r.method() === 'POST') posts.push(r.url()); };
  page.on('request', watch);
  await row.locator('input').fill('0x41424344');
  await row.locator('button', { hasText: 'Set' }).click();
  await row.locator('.warn').waitFor({ timeout: 5000 });
  assert.match(await row.locator('td.result').textContent(), /rewrites device_user_id in the camera's flash/);
  await keep('serve-identity-confirm.png', row);
  await row.locator('button.cancel').click();
  assert.equal(await row.locator('td.result').textContent(), 'not changed');
  assert.deepEqual(posts, [], 'no write before the confirmation');
  // Confirmed, the camera's own value goes back: the write happens and reads back.
  await row.locator('input').fill(before);
  await row.locator('button', { hasText: 'Set' }).click();
  await row.locator('button.confirm').click();
  await row.locator('td.result').filter({ hasText: 'read back' }).waitFor({ timeout: 10000 });
  page.off('request', watch);
  assert.equal(posts.length, 1);
  assert.equal(await row.locator('td.value').textContent(), before);
});

// The parameter list with a description's fields (group, unit, range, entries), as the catalogue
// gives them once it has them: the page groups, labels and offers sliders and choices.
test('parameters in their groups, with units, sliders, choices and the accepted range on a refusal', async () => {
  const described = {
    width: { group: 'ImageFormat', unit: 'px', range: { min: 16, max: 5120, inc: 16 } },
    exposure: { group: 'ExposureGain', unit: 'µs', range: { min: 20, max: 100000, inc: 1, dynamic: true } },
    gain: { group: 'ExposureGain', unit: '', range: { min: 1, max: 63, inc: 1, rule: '0 and 64 or more are stored as 32' } },
    trigger_mode: { group: 'Acquisition', entries: [{ value: 0, name: 'Off', description: 'free run' }, { value: 1, name: 'On' }] },
    device_user_id: { group: 'Device' },
  };
  const route = async (r) => {
    const res = await r.fetch();
    const body = await res.json();
    for (const p of body.params) Object.assign(p, described[p.name] || {});
    await r.fulfill({ response: res, json: body });
  };
  await page.route('**/api/cameras/0/params', route);
  await page.reload();
  await page.locator('#params details.group').first().waitFor({ timeout: 10000 });
  const groups = await page.locator('#params details.group summary').allTextContents();
  assert.deepEqual(groups, ['Image format', 'Acquisition', 'Exposure and gain', 'Device', 'Other']);
  const exposure = page.locator('#params [data-name="exposure"]');
  assert.equal(await exposure.locator('td.unit').textContent(), 'µs');
  const slider = exposure.locator('input.slider');
  assert.equal(await slider.getAttribute('min'), '20');
  assert.equal(await slider.getAttribute('max'), '100000');
  assert.equal(await page.locator('#quick [data-name="gain"] input.slider').getAttribute('max'), '63');
  assert.match(await page.locator('#quick [data-name="gain"] .range').textContent(), /accepted 1 to 63; 0 and 64 or more/);
  const choices = await page.locator('#params [data-name="trigger_mode"] select option').allTextContents();
  assert.deepEqual(choices, ['Off (0)', 'On (1)']);
  // The slider sets what it shows.
  await slider.fill('3000');
  await exposure.locator('td.result').filter({ hasText: 'read back' }).waitFor({ timeout: 10000 });
  const back = Number((await exposure.locator('td.result').textContent()).match(/read back (\d+)/)[1]);
  assert.ok(Math.abs(back - 3000) < 50, `read back ${back}`);
  // Out of range in the entry: sent as typed, refused with the camera's status and the range.
  const sent = [];
  const watch = (r) => { if (r.method() === 'POST') sent.push(r.postData()); };
  page.on('request', watch);
  await exposure.locator('input.entry').fill('0');
  await exposure.locator('button').click();
  const result = exposure.locator('td.result');
  await result.filter({ hasText: 'ZY_STATUS_' }).waitFor({ timeout: 10000 });
  page.off('request', watch);
  assert.deepEqual(sent, ['{"value":0}']);
  assert.match(await result.textContent(), /ZY_STATUS_BAD_ARGUMENT: .* · accepted 20 to 100000 µs \(the range depends on other settings\)/);
  const wide = await result.evaluate((e) => e.getBoundingClientRect().width);
  const table = await exposure.evaluate((e) => e.closest('table').getBoundingClientRect().width);
  assert.ok(wide > table * 0.9, `the refusal spans the table (${wide} of ${table} px)`);
  await keep('serve-groups.png', exposure);
  problems.splice(0, problems.length, ...problems.filter((p) => !/status of 422/.test(p)));
  await page.unroute('**/api/cameras/0/params', route);
  await page.reload();
  await page.locator('#params tbody.param').first().waitFor({ timeout: 10000 });
  assert.equal(await page.locator('#params details.group').count(), 0, 'without the fields, one table as today');
  await setByApi('exposure', 4000);
});

test('a screenshot of the page is kept', async () => {
  await setByApi('exposure', 1000);
  await page.reload();
  await page.locator('#auto').check();
  await waitFrames(page, 5);
  await page.evaluate(() => window.scrollTo(0, 0));
  const live = await page.locator('#live').boundingBox();
  await page.mouse.move(live.x + live.width * 0.6, live.y + live.height * 0.4);
  await page.waitForFunction(() => /value \d+/.test(document.getElementById('pixel').textContent), null, { timeout: 10000 });
  const file = path.join(ARTIFACTS, 'serve-page.png');
  await page.screenshot({ path: file });
  assert.ok(fs.statSync(file).size > 10000);
});

test('no console error on the page', () => {
  assert.deepEqual(problems, []);
});

test('another address than loopback is taken only when given, with a warning', async () => {
  const port = await freePort();
  const wide = await serve(['--bind', '0.0.0.0', '--port', String(port)]);
  try {
    assert.match(wide.errors(), /warning: listening on 0\.0\.0\.0/);
  } finally {
    assert.equal(await stop(wide), 0);
  }
  assert.doesNotMatch(server.errors(), /warning/);
  assert.match(server.output(), /live view on http:\/\/127\.0\.0\.1:/);
});

test('the page and its files name no other host', async () => {
  for (const file of ['', 'app.js', 'viewer.js', 'params.js', 'style.css']) {
    const text = await (await page.request.get(server.url + file)).text();
    assert.doesNotMatch(text, /(https?:)?\/\/[a-z0-9.-]+\.[a-z]{2,}/i, file || 'index.html');
  }
});
