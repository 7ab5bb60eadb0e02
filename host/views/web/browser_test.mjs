// The web view in a real browser: Debian's chromium, headless, driven by
// playwright-core. Starts `panelhost serve` on a free loopback port in a
// fresh folder, uses the page as a pilot would (clicks, wheel, pointer,
// keyboard, the pilot's inputs, download), reads what it shows by pixels,
// keeps screenshots, and measures: frames a second with 1 and 20 pages, the
// server's and the browser's CPU, click-to-lit latency, paint and encode
// times, and what the server does with hostile clients. Figures are printed;
// the bounds asserted are loose enough for a loaded machine.
//
//   node browser_test.mjs --panelhost PATH --artifacts DIR [--fault-modules DIR]
import { chromium } from 'playwright-core';
import { execFileSync, spawn } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const PANELHOST = args.panelhost;
const ARTIFACTS = path.resolve(args.artifacts || 'browser-test-artifacts');
const FAULT_MODULES = args['fault-modules']; // a folder holding fault_fixture.so
const CHROMIUM = '/usr/bin/chromium';
const TICKS = 100; // clock ticks a second in /proc/<pid>/stat (Linux's USER_HZ)

let passed = 0, failed = 0;
const figures = {};
function check(ok, what, detail = '') {
  if (ok) { passed++; console.log(`ok - ${what}`); } else { failed++; console.log(`FAILED - ${what} ${detail}`); }
  return ok;
}
// Speed and memory under a sanitizer measure its instrumentation and its
// allocator's quarantine, not the server: there such bounds are printed as
// figures, and asserted in the optimised build only.
const SANITIZED = args.sanitized === 'yes';
function speedCheck(ok, what, detail = '') {
  if (!SANITIZED) return check(ok, what, detail);
  console.log(`figure only (sanitizer build) - ${what} ${detail}${ok ? '' : ': outside the bound'}`);
  return ok;
}
function figure(name, value) { figures[name] = value; console.log(`figure: ${name} = ${value}`); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
async function waitFor(fn, ms, step = 100) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v || Date.now() > end) return v;
    await sleep(step);
  }
}

// ---- processes ----------------------------------------------------------------

function startServer(workdir, extra = [], before = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(PANELHOST, [...before, 'serve', '--bind', '127.0.0.1', '--workdir', workdir, ...extra],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('panelhost serve did not start in 20 s: ' + out)), 20000);
    child.stdout.on('data', (c) => {
      out += c;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) { clearTimeout(timer); child.pageUrl = m[0]; resolve({ child, port: Number(m[1]), url: m[0] }); }
    });
    child.stderr.on('data', (c) => process.stderr.write(c));
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`panelhost serve ended (${code}): ${out}`)); });
  });
}

async function stopServer(child) {
  if (child.exitCode !== null || child.signalCode !== null) return child.exitCode ?? child.signalCode;
  child.kill('SIGTERM');
  const code = await Promise.race([new Promise((r) => child.on('exit', (c) => r(c))), sleep(10000).then(() => 'hung')]);
  if (code === 'hung') child.kill('SIGKILL');
  return code;
}

// User plus system CPU seconds of a process.
function cpuSeconds(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(f[11]) + Number(f[12])) / TICKS;
  } catch (e) { return 0; }
}
function rssKiB(pid) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
  return m ? Number(m[1]) : 0;
}
// Every process below this one but `except` (the browser's processes).
function descendants(except) {
  const parent = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch (e) { /* gone */ }
  }
  const out = [];
  for (const pid of parent.keys()) {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) {
      if (except.includes(p)) break;
      if (parent.get(p) === process.pid) { out.push(pid); break; }
    }
  }
  return out;
}
// CPU, in cores, that a set of processes used over `ms`.
async function coresUsed(pids, ms) {
  const before = pids().reduce((s, p) => s + cpuSeconds(p), 0);
  const t0 = Date.now();
  await sleep(ms);
  const after = pids().reduce((s, p) => s + cpuSeconds(p), 0);
  return (after - before) / ((Date.now() - t0) / 1000);
}

function launch(userData, viewport = { width: 1400, height: 1000 }) {
  return chromium.launchPersistentContext(userData, {
    executablePath: CHROMIUM, headless: true, acceptDownloads: true, viewport,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-renderer-backgrounding', '--disable-background-timer-throttling',
      '--disable-backgrounding-occluded-windows'],
  });
}

// ---- the page ----------------------------------------------------------------------

async function openPage(context, url, errors) {
  const page = await context.newPage();
  if (errors) {
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
  }
  await page.goto(url);
  await page.waitForFunction(() => window.panelView && window.panelView.frame() > 0, null, { timeout: 15000 });
  return page;
}
const status = (page) => page.evaluate(() => window.panelView.status());
async function serverState(page) { return page.evaluate(() => fetch('/api/state').then((r) => r.json())); }

const gaugeCanvas = (page, gauge) => page.locator(`.gauge[data-gauge="${gauge.label}"] canvas`);
// Page coordinates of a face point of a gauge (its middle pixel).
async function facePoint(page, gauge, fx, fy) {
  const r = await gaugeCanvas(page, gauge).boundingBox();
  return { x: r.x + ((fx + 0.5) * r.width) / gauge.face[0], y: r.y + ((fy + 0.5) * r.height) / gauge.face[1] };
}
// A face box of a gauge in panel pixels.
function panelBox(gauge, [fx, fy, fw, fh]) {
  const [bx, by, bw, bh] = gauge.box;
  return [bx + (fx * bw) / gauge.face[0], by + (fy * bh) / gauge.face[1], (fw * bw) / gauge.face[0], (fh * bh) / gauge.face[1]]
    .map(Math.round);
}
async function faceMean(page, gauge, faceRect) {
  return page.evaluate(([label, box]) => window.panelView.mean(label, box), [gauge.label, panelBox(gauge, faceRect)]);
}
const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
async function pageFps(page, samples = 5) {
  const rates = [];
  for (let i = 0; i < samples; i++) { rates.push(await page.evaluate(() => window.panelView.framesPerSecond())); await sleep(300); }
  return median(rates);
}

// From a click on the panel to the first frame that shows the lamp changed,
// measured inside the page: the click is the page's own mousedown.
async function clickToLit(page, gauge, button, lamp) {
  const p = await facePoint(page, gauge, ...button);
  return page.evaluate(({ x, y, label, box }) => new Promise((resolve) => {
    const mean = () => window.panelView.mean(label, box).reduce((a, b) => a + b);
    const before = mean();
    const t0 = performance.now();
    window.panelView.afterFrame(() => Math.abs(mean() - before) > 60).then((t1) => resolve(t1 - t0));
    document.querySelector(`.gauge[data-gauge="${label}"] canvas`).dispatchEvent(
      new PointerEvent('pointerdown', { clientX: x, clientY: y, button: 0, pointerType: 'mouse', bubbles: true }));
    setTimeout(() => resolve(-1), 3000);
  }), { x: p.x, y: p.y, label: gauge.label, box: panelBox(gauge, lamp) });
}

// ---- raw clients for what a browser would not send -------------------------------------

// Sends `chunks` (strings, or a generator of them) and resolves with the
// first status line's code and what came back: as soon as an answer has
// come, or with `whole` once every chunk is sent too (or the server closed).
function raw(port, chunks, { localAddress, wait = 8000, endAfter = true, whole = false } = {}) {
  return new Promise((resolve) => {
    // With `whole`, the server's end of its answer does not end the sending.
    const s = net.connect({ host: '127.0.0.1', port, localAddress, allowHalfOpen: whole });
    let data = '', sent = false, bytes = 0;
    const started = Date.now();
    const done = () => {
      clearTimeout(timer);
      s.destroy();
      const m = data.match(/^HTTP\/1\.1 (\d{3})/);
      resolve({ status: m ? Number(m[1]) : 0, text: data, ms: Date.now() - started, bytes });
    };
    const timer = setTimeout(done, wait);
    const answered = () => /\r\n\r\n/.test(data) && /\}\s*$/.test(data);
    s.on('data', (c) => { data += c; if (answered() && (sent || !whole)) done(); });
    s.on('error', () => {});
    s.on('close', done);
    s.on('connect', async () => {
      const list = typeof chunks === 'string' ? [chunks] : chunks;
      for (const c of list) {
        if (s.destroyed) break;
        // Each write gives way to the reads: on loopback a write is taken at
        // once, and a loop of them would read nothing until the server, done
        // waiting for the rest, resets the connection over its answer.
        bytes += c.length;
        if (!s.write(c)) await new Promise((r) => { s.once('drain', r); s.once('close', r); });
        else await new Promise(setImmediate);
      }
      sent = true;
      if (whole && answered()) done();
      if (endAfter && !s.destroyed) s.end();
    });
  });
}
// An open connection that sends nothing (or a byte now and then).
function idle(port, localAddress) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port, localAddress });
    s.data = '';
    s.on('data', (c) => { s.data += c; });
    s.on('error', () => {});
    s.on('connect', () => resolve(s));
    setTimeout(() => resolve(s), 2000);
  });
}

// A frame as a browser sends it: masked.
function maskedFrame(opcode, payload) {
  const mask = Buffer.from([0x11, 0x22, 0x33, 0x44]);
  const head = payload.length < 126 ? Buffer.from([0x80 | opcode, 0x80 | payload.length])
    : Buffer.from([0x80 | opcode, 0x80 | 126, payload.length >> 8, payload.length & 0xff]);
  const body = Buffer.from(payload.map((b, i) => b ^ mask[i % 4]));
  return Buffer.concat([head, mask, body]);
}
// The page's stream opened by hand: counts the messages the server sends
// (binary: frames of the panel) and answers its pings until paused.
function rawStream(port, localAddress, host = '127.0.0.1') {
  return new Promise((resolve) => {
    const s = net.connect({ host, port, localAddress });
    s.frames = 0; s.texts = 0; s.closedByServer = false;
    let buf = Buffer.alloc(0), open = false;
    s.on('error', () => {});
    s.on('close', () => { s.closedByServer = true; });
    s.on('data', (c) => {
      buf = Buffer.concat([buf, c]);
      if (!open) {
        const end = buf.indexOf('\r\n\r\n');
        if (end < 0) return;
        open = buf.subarray(0, 12).toString() === 'HTTP/1.1 101';
        buf = buf.subarray(end + 4);
        resolve(s);
      }
      for (;;) {
        if (buf.length < 2) return;
        let n = buf[1] & 0x7f, at = 2;
        if (n === 126) { if (buf.length < 4) return; n = buf.readUInt16BE(2); at = 4; }
        else if (n === 127) { if (buf.length < 10) return; n = Number(buf.readBigUInt64BE(2)); at = 10; }
        if (buf.length < at + n) return;
        const opcode = buf[0] & 0x0f;
        if (opcode === 2) s.frames++; else if (opcode === 1) s.texts++;
        // Pings are answered, as a browser does (the server lets a stream
        // that answers none go); a paused stream reads none and answers none.
        else if (opcode === 9 && !s.destroyed) s.write(maskedFrame(0xA, buf.subarray(at, at + n)));
        buf = buf.subarray(at + n);
      }
    });
    s.on('connect', () => s.write(`GET /api/stream HTTP/1.1\r\nHost: ${host}:${port}\r\nOrigin: http://${host}:${port}\r\n` +
      'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n'));
    setTimeout(() => resolve(s), 5000);
  });
}

// ---- the test --------------------------------------------------------------------------

async function main() {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-web-'));
  const workdir = path.join(base, 'made', 'by', 'serve'); // serve makes it
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-chromium-'));
  let server = await startServer(workdir, ['--port', '0']);
  check(fs.existsSync(workdir), 'serve --workdir makes the folder');
  const errors = [];
  let context;
  try {
    // No page yet: nothing is painted.
    await sleep(1000);
    const idleState = await (await fetch(server.url + 'api/state')).json();
    check(idleState.frames.painted === 0 && idleState.updates > 10,
      'with no page open the flight runs and no frame is painted', JSON.stringify(idleState.frames));
    const idleCores = await coresUsed(() => [server.child.pid], 3000);
    figure('server_cpu_idle_cores', idleCores.toFixed(4));
    check(idleCores < 0.05, 'with no page open panelhost serve is nearly idle (aim: 1 % of a core)', `(${idleCores.toFixed(4)})`);

    context = await launch(userData);
    (context.pages()[0] && await context.pages()[0].close());
    // The floor the page's figure stands on: this browser showing a change as
    // small as can be (a 20 x 10 px rectangle of one canvas) 18 times a second.
    const floorPage = await context.newPage();
    await floorPage.setContent('<canvas width="400" height="400"></canvas><script>const c = document.querySelector("canvas")' +
      '.getContext("2d", { alpha: false }); let i = 0; setInterval(() => { c.fillStyle = ++i % 2 ? "#f00" : "#0f0";' +
      ' c.fillRect(10, 10, 20, 10); }, 1000 / 18);</script>');
    await sleep(2000);
    const floorCores = await coresUsed(() => descendants([server.child.pid]), 8000);
    figure('browser_cpu_floor_cores', floorCores.toFixed(3));
    await floorPage.close();
    let page = await openPage(context, server.url, errors);
    const panel = await page.evaluate(() => fetch('/api/panel').then((r) => r.json()));
    const gauge = (name) => panel.gauges.find((g) => g.name === name);
    const ap = gauge('autopilot');

    // ---- a free flight, one page ----
    await sleep(2500);
    const s0 = await status(page);
    check((await page.textContent('#flight')).includes('Free flight'), 'the page names the free flight');
    check(Math.abs(s0.flight.altitude_ft - 5000) < 100 && s0.flight.ias_kt > 100 && !s0.paused,
      'the free flight is airborne and steady', JSON.stringify(s0.flight));
    check(!(await page.textContent('#events')).includes('(from a page)') && !(await page.textContent('#events')).includes('(scenario)'),
      'nothing is pressed for the pilot');
    // A phone or tablet puts the panel on its home screen from the page's manifest.
    const manifest = await page.evaluate(() => fetch(document.querySelector('link[rel=manifest]').href).then(async (r) =>
      ({ type: r.headers.get('content-type'), body: await r.json() })));
    check(manifest.type === 'application/manifest+json' && manifest.body.start_url === '/' && manifest.body.display === 'fullscreen' &&
      manifest.body.name, 'the page names a web app manifest that opens the panel full screen', JSON.stringify(manifest));
    // What a press works is marked on the face: every zone ringed, nothing else.
    const rings = await page.evaluate(() => [...document.querySelectorAll('.gauge')].map((g) => [g.querySelectorAll('.zone').length,
      [...g.querySelectorAll('.zone')].filter((z) => getComputedStyle(z).boxShadow !== 'none').length]));
    check(rings.every(([zones, ringed]) => zones === ringed) && rings.some(([zones]) => zones > 0),
      'every zone a press works is ringed on the face', JSON.stringify(rings));
    const fps1 = await pageFps(page);
    figure('fps_one_page', fps1);
    speedCheck(fps1 >= 10, 'one page shows frames live (18 a second when every update changes a readout)', `(${fps1})`);
    const browserPids = () => descendants([server.child.pid]);
    const browserCores = await coresUsed(browserPids, 8000);
    figure('browser_cpu_one_page_cores', browserCores.toFixed(3));
    figure('browser_cpu_one_page_to_floor', (browserCores / Math.max(floorCores, 0.001)).toFixed(2));
    const serverCores1 = await coresUsed(() => [server.child.pid], 5000);
    figure('server_cpu_one_page_cores', serverCores1.toFixed(3));
    const st1 = await serverState(page);
    figure('paint_ms_per_frame', st1.frames.paint_ms.toFixed(3));
    figure('encode_ms_per_frame', st1.frames.encode_ms.toFixed(3));
    check(st1.frames.encode_ms < Math.max(st1.frames.paint_ms, 1.5), 'a frame is encoded in less time than it is painted',
      `(${st1.frames.encode_ms} vs ${st1.frames.paint_ms} ms)`);
    await page.screenshot({ path: path.join(ARTIFACTS, '01-free-flight.png'), fullPage: true });

    // ---- help in plain words, a tooltip that leaves the gauge in sight ----
    const hdg = await facePoint(page, ap, 195, 39);
    await page.mouse.move(hdg.x, hdg.y);
    check(await waitFor(async () => (await page.textContent('#help')) === 'Autopilot: click to engage heading mode (turn to the heading bug)', 5000),
      'pointing at HDG says what a click does', await page.textContent('#help'));
    const altZone = await facePoint(page, ap, 477, 270);
    await page.mouse.move(altZone.x, altZone.y);
    // The readout under the target's halves is the module's own copy, named by the module; then what the hand does.
    // What a press really does: from a fresh flight the first asks for 100 ft, whatever the target reads.
    check(await waitFor(async () => (await page.textContent('#help')) === 'Autopilot: altitude, then the altitude target (ft) — ' +
      'ALT target: a click sets it 100 ft above the autopilot\'s own altitude entry, which is 0 until HLD sets it to the ' +
      'present altitude (not the target shown); the wheel or a drag steps it either way', 5000),
    'pointing at the ALT target says what the readout shows, in ft, and what a press sets it to', await page.textContent('#help'));
    check(await waitFor(async () => (await gaugeCanvas(page, ap).evaluate((c) => getComputedStyle(c).cursor)) === 'n-resize', 5000),
      'the raise zone shows the up cursor');
    const altText = async () => (await serverState(page)).readouts.find((r) => r.gauge.endsWith('!autopilot')).texts.find((t) => t.startsWith('ALT'));
    const target = (t) => Number(t.trim().split(/\s+/)[2]);
    const startAlt = await altText();
    for (let i = 0; i < 3; i++) { await page.mouse.wheel(0, -100); await sleep(80); }
    check(target(startAlt) === 5000, 'the free flight\'s ALT target starts at its altitude', startAlt);
    // The gauge steps its own entry, 0 after its install, whatever the target reads.
    const raised = await waitFor(async () => { const t = await altText(); return target(t) === 300 ? t : null; }, 5000);
    check(raised, 'three notches up over the ALT target step the gauge\'s entry to 300 ft', `${startAlt} -> ${await altText()}`);
    // Every readout of the data panel, the radio and the engine ones alike, is named with its unit.
    const us = gauge('us');
    const cells = [];
    for (let col = 0; col < 7; col++) for (let row = 0; row < 6; row++) cells.push([4 + 72 * col + 22, 4 + 13 * row + 5]);
    const unexplained = [];
    for (const [fx, fy] of cells) {
      const [x, y] = panelBox(us, [fx, fy, 1, 1]);
      const h = await page.evaluate(([px, py]) => fetch(`/api/hover?x=${px}&y=${py}`).then((r) => r.json()), [x, y]);
      if (!h.readout || !/ \([^)]+\)$/.test(h.readout)) unexplained.push(`${fx},${fy}: ${h.readout}`);
    }
    check(!unexplained.length, `each of the data panel's ${cells.length} readouts says what it shows with its unit`, unexplained.join(' | '));
    const rpm = await facePoint(page, us, 224 + 22, 4 + 5);
    await page.mouse.move(rpm.x, rpm.y);
    check(await waitFor(async () => (await page.textContent('#help')).endsWith(': engine speed (rpm)') &&
      (await page.textContent('#tip')) === 'engine speed (rpm)', 5000),
    'pointing at Rpm says engine speed, in rpm, beside the gauge', `${await page.textContent('#help')} | ${await page.textContent('#tip')}`);
    await page.mouse.move(altZone.x, altZone.y);
    await waitFor(async () => (await page.textContent('#help')).includes('ALT target'), 5000);
    const tip = await page.locator('#tip').boundingBox();
    const overlapping = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    const cards = await page.locator('.gauge').evaluateAll((els) => els.map((e) => {
      const r = e.getBoundingClientRect();
      return { label: e.dataset.gauge, x: r.x, y: r.y, width: r.width, height: r.height };
    }));
    check(tip && !cards.some((c) => overlapping(tip, c)), 'the tooltip stands outside the autopilot and every other gauge', JSON.stringify(tip));
    await page.screenshot({ path: path.join(ARTIFACTS, '02-alt-target-wheel.png'), fullPage: true });
    // A vertical drag turns a target: one step per 20 CSS px, up raises.
    const before = target(await altText());
    await page.mouse.move(altZone.x, altZone.y);
    await page.mouse.down();
    for (let dy = 5; dy <= 65; dy += 5) await page.mouse.move(altZone.x, altZone.y - dy);
    await page.mouse.up();
    const dragged = await waitFor(async () => { const t = await altText(); return target(t) === before + 300 ? t : null; }, 5000);
    check(dragged, 'a 65 px drag up over the ALT target raises it three steps', `${before} -> ${await altText()}`);

    // ---- click to lit ----
    const lamp = [158, 159, 70, 70]; // the HDG annunciator
    const latencies = [];
    for (let i = 0; i < 16; i++) {
      const ms = await clickToLit(page, ap, [195, 39], lamp);
      if (ms >= 0) latencies.push(ms);
      await sleep(120 + (i * 37) % 60); // clicks fall anywhere in the update period
    }
    figure('click_to_lit_ms_median', median(latencies).toFixed(1));
    figure('click_to_lit_ms_worst', Math.max(...latencies).toFixed(1));
    check(latencies.length === 16, 'every click on HDG turns its annunciator over', `(${latencies.length} of 16)`);
    speedCheck(median(latencies) <= 150 && Math.max(...latencies) <= 400, 'click to lit: within loose bounds (aim: 60 ms median, 120 worst)');
    const events = await page.textContent('#events');
    check(events.includes('Autopilot: heading mode on') && events.includes('(from a page)') && !/Event\d|!/.test(events),
      'the events list names the gauge and the event in words and marks the page\'s presses', events);

    // ---- the ALT target typed, and the OBI turned ----
    await page.getByLabel('ALT target, typed (ft)').fill('5000');
    await page.getByLabel('ALT target, typed (ft)').press('Enter');
    check(await waitFor(async () => target(await altText()) === 5000, 5000), 'typing 5000 in the Pilot box sets the ALT target', await altText());
    const obi0 = (await status(page)).pilot.obi_course_deg;
    const obiPlus = await facePoint(page, gauge('nav'), 18, 25);
    await page.mouse.click(obiPlus.x, obiPlus.y);
    check(await waitFor(async () => (await status(page)).pilot.obi_course_deg === (obi0 + 1) % 360, 5000),
      'a click on nav\'s + zone turns the OBI a degree', `${obi0} -> ${(await status(page)).pilot.obi_course_deg}`);
    // A drag down over the radio turns the OBI back a degree a 20 px step, whichever half it starts on.
    const obi1 = (await status(page)).pilot.obi_course_deg;
    await page.mouse.move(obiPlus.x, obiPlus.y);
    await page.mouse.down();
    for (let dy = 5; dy <= 45; dy += 5) await page.mouse.move(obiPlus.x, obiPlus.y + dy);
    await page.mouse.up();
    check(await waitFor(async () => (await status(page)).pilot.obi_course_deg === (obi1 + 358) % 360, 5000),
      'a 45 px drag down over the radio turns the OBI back two degrees', `${obi1} -> ${(await status(page)).pilot.obi_course_deg}`);
    await page.getByLabel('OBI course, typed (deg)').fill('270');
    await page.getByLabel('OBI course, typed (deg)').press('Enter');
    check(await waitFor(async () => (await status(page)).pilot.obi_course_deg === 270, 5000), 'typing 270 sets the OBI course');

    // ---- the heading bug and the autopilot ----
    await page.getByLabel('Heading bug, typed (deg)').fill('180');
    await page.getByLabel('Heading bug, typed (deg)').press('Enter');
    check(await waitFor(async () => (await status(page)).pilot.ap_heading_bug_deg === 180, 5000), 'typing 180 sets the heading bug');
    // To the degree without a slider's 3 degrees a pixel: 10 and 1 degree steps by button and key.
    const bug = () => status(page).then((st) => st.pilot.ap_heading_bug_deg);
    await page.getByRole('button', { name: 'Heading bug plus 10 degrees' }).click();
    await page.getByRole('button', { name: 'Heading bug minus 1 degree' }).click();
    check(await waitFor(async () => (await bug()) === 189, 5000), '+10° and −1° step the heading bug to 189', `(${await bug()})`);
    await page.locator('#pilot-ap_heading_bug_deg').focus();
    await page.keyboard.press('PageDown');
    await page.keyboard.press('ArrowUp');
    check(await waitFor(async () => (await bug()) === 180, 5000), 'Page Down and an arrow step it 10 and 1 degrees', `(${await bug()})`);
    const on = await facePoint(page, ap, 125, 39);
    await page.mouse.click(on.x, on.y); // AP master
    await page.mouse.click(hdg.x, hdg.y); // HDG (it is off after an even number of clicks above)
    const h0 = (await status(page)).flight.heading_deg;
    check(await waitFor(async () => (await status(page)).autopilot, 5000), 'the AP button engages the autopilot');
    check(await page.locator('#pilot-pilot_bank_deg').isDisabled(), 'pitch and bank are the autopilot\'s while it is on');
    const turned = await waitFor(async () => { const h = (await status(page)).flight.heading_deg; return h > h0 + 5 ? h : null; }, 10000);
    check(turned, 'in HDG mode the aircraft turns right toward the bug at 180', `${h0} -> ${(await status(page)).flight.heading_deg}`);
    await page.screenshot({ path: path.join(ARTIFACTS, '03-heading-bug.png'), fullPage: true });
    await page.mouse.click(on.x, on.y); // the autopilot off
    check(await waitFor(async () => !(await status(page)).autopilot && !(await page.locator('#pilot-pilot_bank_deg').isDisabled()), 5000),
      'with the autopilot off the pilot has pitch and bank again');

    // ---- the pilot's inputs, by keyboard and typing ----
    await page.locator('#pilot-pilot_bank_deg').focus();
    for (let i = 0; i < 20; i++) await page.keyboard.press('ArrowLeft');
    check(await waitFor(async () => (await status(page)).pilot.pilot_bank_deg === -20, 5000), 'twenty left arrows on the bank slider bank 20° left');
    const h1 = (await status(page)).flight.heading_deg;
    check(await waitFor(async () => { const h = (await status(page)).flight.heading_deg; return (h1 - h + 360) % 360 > 3 && (h1 - h + 360) % 360 < 180; }, 10000),
      'banked left, the aircraft turns left');
    // A slider dragged quickly: forty values in a row, and the server ends
    // at the last one the pilot set, not at one that came late.
    const bugs = [...Array.from({ length: 40 }, (_, i) => 90 + i), 123];
    await page.evaluate((values) => {
      const range = document.getElementById('pilot-ap_heading_bug_deg');
      for (const v of values) { range.value = String(v); range.dispatchEvent(new Event('input', { bubbles: true })); }
    }, bugs);
    await waitFor(() => page.evaluate(() => !window.panelView.pilotSending()), 10000, 20);
    const bugSet = await waitFor(async () => { const v = (await serverState(page)).pilot.ap_heading_bug_deg; return v === 123 ? v : null; }, 5000) ??
      (await serverState(page)).pilot.ap_heading_bug_deg;
    check(bugSet === 123, 'forty quick moves of the heading bug\'s slider end at the last value set', `(${bugSet})`);
    await page.getByLabel('Throttle, typed (0..1)').fill('0.8');
    await page.getByLabel('Throttle, typed (0..1)').press('Enter');
    check(await waitFor(async () => (await status(page)).pilot.pilot_throttle_frac === 0.8, 5000), 'typing 0.8 sets the throttle');
    await page.screenshot({ path: path.join(ARTIFACTS, '04-pilot-inputs.png'), fullPage: true });
    await page.getByLabel('Bank, typed (deg)').fill('99');
    await page.getByLabel('Bank, typed (deg)').press('Enter');
    check(await waitFor(async () => (await page.textContent('#notice')).includes('Bank must lie between -45 and 45'), 5000),
      'a refused action is shown with its reason', await page.textContent('#notice'));
    await page.screenshot({ path: path.join(ARTIFACTS, '05-refused.png'), fullPage: true });
    errors.length = 0; // the browser logs the refused request as an error of its own
    await page.getByLabel('Bank, typed (deg)').fill('0');
    await page.getByLabel('Bank, typed (deg)').press('Enter');

    // ---- keyboard and screen readers ----
    // Evaluated by the driver: the page's own policy lets no script in but its own.
    await page.evaluate(fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), 'node_modules', 'axe-core', 'axe.min.js'), 'utf8'));
    const axe = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] })
      .then((r) => r.violations.map((v) => `${v.id}: ${v.nodes.length} (${v.nodes.slice(0, 2).map((n) => n.target.join(' ')).join(', ')})`)));
    check(!axe.length, 'axe-core finds nothing to mend on the page', axe.join(' | '));
    await page.locator('h1').click();
    await page.keyboard.press('Space');
    check(await waitFor(async () => (await status(page)).paused, 5000), 'space pauses');
    // Paused, a press shows at once: the HDG lamp turns over without waiting for the resume.
    const hdgLamp = [158, 159, 70, 70];
    const lampBefore = await faceMean(page, ap, hdgLamp);
    const pausedAt = (await status(page)).t;
    const hdgNow = await facePoint(page, ap, 195, 39); // the notices above may have moved the panel
    await page.mouse.click(hdgNow.x, hdgNow.y);
    check(await waitFor(async () => distance(await faceMean(page, ap, hdgLamp), lampBefore) > 60, 5000) &&
      (await status(page)).t === pausedAt, 'paused, a click on HDG is drawn at once, the clock standing');
    await page.mouse.click(hdgNow.x, hdgNow.y);
    await page.locator('h1').click();
    const pausedStatus = await page.textContent('.status');
    check(pausedStatus.includes('paused') && !pausedStatus.includes('frames/s'), 'paused, the status shows no frame rate', pausedStatus);
    await page.screenshot({ path: path.join(ARTIFACTS, '06-paused.png'), fullPage: true });
    await page.keyboard.press('Space');
    check(await waitFor(async () => !(await status(page)).paused, 5000), 'space resumes');
    const named = await Promise.all(['Pause', 'Restart'].map((n) => page.getByRole('button', { name: n }).count()));
    const labelled = await Promise.all(['Throttle', 'Pitch', 'Bank', 'Heading bug', 'Speed'].map((n) => page.getByLabel(n, { exact: n !== 'Speed' }).count()));
    check(named.every((n) => n === 1) && labelled.every((n) => n >= 1), 'buttons and inputs carry names for screen readers',
      JSON.stringify({ named, labelled }));
    await page.keyboard.press('Tab');
    check(await page.evaluate(() => document.activeElement && document.activeElement.tagName !== 'BODY'), 'the controls are reachable by Tab');

    // ---- the flight data log ----
    await page.click('#download');
    check(await waitFor(async () => (await page.textContent('#notice')).includes('Nothing to download yet: click the recording lamp near the top left') &&
      (await page.textContent('#logstate')).includes('nothing recorded yet: click the recording lamp'), 3000),
    'with nothing recorded, Download and the log\'s line say so, and how to start the recorder as its module says', await page.textContent('#notice'));
    await page.screenshot({ path: path.join(ARTIFACTS, '07-nothing-to-download.png'), fullPage: true });
    const recLamp = await facePoint(page, gauge('us'), 56, 10);
    await page.mouse.click(recLamp.x, recLamp.y);
    check(await waitFor(() => page.evaluate(() => window.panelView.logRows() >= 6), 15000, 250), 'recording: the charts fill with the rows logged');
    const axes = await page.evaluate(() => [...document.querySelectorAll('#charts .u-title')].map((e) => e.textContent));
    check(axes.includes('true airspeed (mph)') && axes.includes('altitude (ft)') && axes.includes('angle-of-attack warning (0/1)') &&
      axes.includes('thrust (lbf)'), 'each chart names its quantity and unit', axes.join(', '));
    const groups = await page.evaluate(() => [...document.querySelectorAll('#charts .chart-group')].map((e) => e.textContent));
    check(groups.join() === 'speed,height,attitude,engine', 'the charts are grouped', groups.join());
    const chartsTop = await page.evaluate(() => document.getElementById('charts-title').getBoundingClientRect().top + window.scrollY);
    check(chartsTop < 900, 'the charts begin within a desktop screen, above the fold', `(${chartsTop} px)`);
    const chart = page.locator('#charts .chart').nth(3); // alt
    await chart.scrollIntoViewIfNeeded();
    const cb = await chart.locator('.u-over').boundingBox();
    await page.mouse.move(cb.x + cb.width * 0.7, cb.y + cb.height / 2);
    const readout = await waitFor(async () => { const t = await chart.locator('.u-legend').textContent(); return / s/.test(t) && /ft/.test(t) ? t : null; }, 3000);
    check(readout, 'hovering a chart reads time in seconds and the value with its unit', readout);
    // Both legends read at once: a row logged between two reads moves the moment under the cursor.
    const [alt, other] = await page.evaluate(() => [3, 12].map((i) => // altitude, thrust
      document.querySelectorAll('#charts .chart')[i].querySelector('.u-legend').textContent));
    check(/ s/.test(other) && /lbf/.test(other) && other.includes(alt.match(/[\d.]+ s/)[0]),
      'one time cursor across the charts: the others read the same moment', `${alt} | ${other}`);
    // A finger on a chart moves the same cursor: a tap at 30 % reads an earlier moment on every chart.
    {
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
      const fingerAt = { x: Math.round(cb.x + cb.width * 0.3), y: Math.round(cb.y + cb.height / 2) };
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [fingerAt] });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      const [byFinger, otherByFinger] = await page.evaluate(() => [3, 12].map((i) =>
        document.querySelectorAll('#charts .chart')[i].querySelector('.u-legend').textContent));
      const when = (t) => Number((t.match(/([\d.]+) s/) || [])[1]);
      check(when(byFinger) < when(alt) && otherByFinger.includes(byFinger.match(/[\d.]+ s/)[0]),
        'a finger\'s tap on a chart moves the shared cursor there', `${alt} -> ${byFinger} | ${otherByFinger}`);
      await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: false });
      await cdp.detach();
    }
    const flagRange = await page.evaluate(() => window.panelView.chartRange(-1));
    check(flagRange[0] < 0 && flagRange[0] > -0.5 && flagRange[1] > 1 && flagRange[1] < 1.5,
      'the 0/1 flag gets a 0/1 scale, set or not', JSON.stringify(flagRange));
    await page.screenshot({ path: path.join(ARTIFACTS, '08-charts.png'), fullPage: true });
    await page.locator('#gauges').scrollIntoViewIfNeeded();
    const recLampAgain = await facePoint(page, gauge('us'), 56, 10);
    await page.mouse.click(recLampAgain.x, recLampAgain.y);
    check(await waitFor(async () => (await page.textContent('#logstate')).includes('recording ended'), 15000, 250), 'the page shows the recording as ended');
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }), page.click('#download')]);
    const saved = path.join(ARTIFACTS, 'data_log.txt');
    await download.saveAs(saved);
    const log = fs.readFileSync(saved, 'utf8');
    check(log.startsWith('Recording Enabled\nindex\tTAS\tIAS') && log.endsWith('End recording\n'), 'the downloaded data_log.txt is the whole log');

    // ---- a narrow window ----
    await page.setViewportSize({ width: 600, height: 1000 });
    await sleep(300);
    const narrow = await page.evaluate(() => {
      const cards = [...document.querySelectorAll('.gauge')].map((e) => e.getBoundingClientRect());
      const side = document.querySelector('.side').getBoundingClientRect();
      return { rights: cards.map((c) => Math.round(c.right)), widest: Math.max(...cards.map((c) => c.width)),
        stacked: cards.every((c, i) => !i || c.top >= cards[i - 1].bottom || c.left >= cards[i - 1].right),
        bottom: Math.max(...cards.map((c) => c.bottom)), sideTop: side.top, page: document.documentElement.clientWidth };
    });
    check(narrow.rights.every((r) => r <= narrow.page) && narrow.widest >= narrow.page / 2 && narrow.stacked && narrow.sideTop > narrow.bottom,
      'below 700 px the gauges (a wide one in slices) stand in rows within the page, and the lists go below', JSON.stringify(narrow));
    await page.screenshot({ path: path.join(ARTIFACTS, '09-narrow.png'), fullPage: true });
    await page.setViewportSize({ width: 1400, height: 1000 });

    // ---- controls ----
    await page.selectOption('#speed', '4');
    // Measured on the server's own clock, once it flies at 4x, over a few
    // seconds: the page's status comes a few times a second and a loaded
    // machine may hold one back, so two of its reads a second apart can
    // show no time at all.
    check(await waitFor(async () => (await serverState(page)).speed === 4, 10000), 'the speed asked on the page is the server\'s');
    const a1 = await serverState(page), w1 = Date.now();
    await sleep(3000);
    const a2 = await serverState(page), perSecond = (a2.t - a1.t) / ((Date.now() - w1) / 1000);
    check(await waitFor(async () => (await status(page)).speed === 4, 10000), 'and the page says it');
    speedCheck(a2.speed === 4 && perSecond > 2, 'at 4x the flight flies faster', `(${perSecond.toFixed(2)} s per s)`);
    await page.selectOption('#speed', '1');
    await page.locator('#restart').focus();
    await page.keyboard.press('Space');
    check(await page.evaluate(() => document.getElementById('confirm-restart').open), 'Restart asks first');
    await page.keyboard.press('Escape');
    await sleep(300);
    check((await status(page)).t > 3, 'and keeps flying when the pilot declines');
    // The clock going back: it cannot come back to where it was before the page sees it.
    const beforeRestart = (await status(page)).t;
    await page.click('#restart');
    await page.click('#confirm-restart-ok');
    check(await waitFor(async () => (await status(page)).t < beforeRestart, 10000), 'restart starts the flight again');
    check(await waitFor(async () => (await page.textContent('#notice')).includes('The flight started over') &&
      (await page.evaluate(() => window.panelView.chartCount())) === 0, 5000),
    'the page says the flight started over and the charts start over', await page.textContent('#notice'));

    // ---- full screen, and the screen kept awake while flying ----
    await page.click('#fullscreen');
    check(await waitFor(() => page.evaluate(() => !!document.fullscreenElement), 5000), 'Full screen fills the screen with the page');
    await page.click('#fullscreen');
    check(await waitFor(() => page.evaluate(() => !document.fullscreenElement), 5000), 'and the same button leaves it');
    figure('screen_kept_awake_while_flying', await page.evaluate(() => window.panelView.awake()));

    // ---- the server goes away and comes back ----
    const port = server.port;
    // While the server is away the browser logs each refused reconnect as an
    // error of its own; those, and only those, are expected until the page is
    // connected again.
    const outageFrom = errors.length;
    await stopServer(server.child);
    check(await waitFor(async () => !(await page.isHidden('#lost')) && await page.evaluate(() => document.body.classList.contains('lost')), 5000),
      'when the server goes away the page says so and greys the panel');
    await page.mouse.click(hdg.x, hdg.y);
    await sleep(500);
    check(!(await page.isHidden('#lost')), 'a click while it is away leaves the banner in place');
    await page.screenshot({ path: path.join(ARTIFACTS, '10-connection-lost.png'), fullPage: true });
    server = await startServer(workdir, ['--port', String(port)]);
    const f0 = await page.evaluate(() => window.panelView.frame());
    const reconnected = await waitFor(() => page.evaluate(() => window.panelView.connected()), 15000, 200);
    const outage = errors.splice(outageFrom);
    check(reconnected && await waitFor(async () => (await page.evaluate(() => window.panelView.frame())) !== f0, 10000),
      'it reconnects and the panel is live again');
    check(await page.isHidden('#lost') && !(await page.evaluate(() => document.body.classList.contains('lost'))) &&
      (await page.textContent('#notice')).includes('The server started again: the flight started over'),
    'back, the panel is in colour and the page says the flight started over', await page.textContent('#notice'));
    await sleep(1500); // the log is looked at a few times a second
    check((await page.evaluate(() => window.panelView.logRows())) === 0 &&
      (await page.textContent('#logstate')).includes('nothing recorded yet'),
    'and its charts start over: the last run\'s log in the folder is not this flight\'s', await page.textContent('#logstate'));
    const refused = new RegExp(`^WebSocket connection to 'ws://127\\.0\\.0\\.1:${port}/api/stream\\?scale=\\d' failed: ` +
      'Error in connection establishment: net::ERR_CONNECTION_REFUSED$');
    figure('refused_reconnects_during_outage', outage.filter((e) => refused.test(e)).length);
    // The click made while it was away is refused too, and said on the page.
    const clickRefused = /^Failed to load resource: net::ERR_CONNECTION_REFUSED$/;
    errors.push(...outage.filter((e) => !refused.test(e) && !clickRefused.test(e)));
    check(errors.length === 0, 'the page logs no errors but refused reconnects while the server is away', errors.join(' | '));

    // ---- twenty pages ----
    const pages = [page];
    for (let i = 1; i < 20; i++) pages.push(await openPage(context, server.url));
    await sleep(3000);
    const serverCores20 = coresUsed(() => [server.child.pid], 6000);
    const rates = await Promise.all(pages.map((p) => pageFps(p, 8)));
    figure('fps_twenty_pages_min', Math.min(...rates));
    figure('fps_twenty_pages_median', median(rates));
    figure('server_cpu_twenty_pages_cores', (await serverCores20).toFixed(3));
    // Live is what is asserted; how many frames a second is a figure, which a
    // machine loaded by others cannot be held to.
    check(Math.min(...rates) > 0, 'twenty pages at once each stay live (aim: 17 frames a second)', `(${rates.join(', ')})`);
    if (Math.min(...rates) < 10) console.log(`figure below its aim - twenty pages, least ${Math.min(...rates)} frames a second`);
    speedCheck((await serverCores20) < 1.0, 'the server serves twenty pages with less than a core');
    await pages[19].screenshot({ path: path.join(ARTIFACTS, '11-twenty-pages.png') });

    // A hundred more pages' streams, as the page opens them (read by hand:
    // a hundred browsers are more than this machine holds beside the
    // server), each from one of five addresses.
    const hundred = [];
    for (let i = 0; i < 100; i++) hundred.push(await rawStream(server.port, `127.0.0.${60 + (i % 5)}`));
    await sleep(2000);
    const counted0 = hundred.map((s) => s.frames);
    const serverCores100 = coresUsed(() => [server.child.pid], 6000);
    const t100 = Date.now();
    await sleep(6000);
    const rates100 = hundred.map((s, i) => ((s.frames - counted0[i]) * 1000) / (Date.now() - t100));
    figure('fps_hundred_streams_min', Math.min(...rates100).toFixed(1));
    figure('fps_hundred_streams_median', median(rates100).toFixed(1));
    figure('server_cpu_hundred_streams_cores', (await serverCores100).toFixed(3));
    check(Math.min(...rates100) > 0, 'a hundred and twenty pages at once each stay live (aim: 17 frames a second)', `(min ${Math.min(...rates100).toFixed(1)})`);
    if (Math.min(...rates100) < 10) console.log(`figure below its aim - a hundred streams, least ${Math.min(...rates100).toFixed(1)} frames a second`);
    hundred.forEach((s) => s.destroy());

    // ---- hostile clients, with the pages open and the flight going on ----
    const host = `Host: 127.0.0.1:${server.port}\r\n`;
    const u0 = (await serverState(page)).updates;
    const lines = Array.from({ length: 101 }, (_, i) => `X-${i}: v\r\n`).join('');
    const cases = [
      ['101 header lines', `GET /api/state HTTP/1.1\r\n${host}${lines}\r\n`, 431],
      ['17 KiB of header', `GET /api/state HTTP/1.1\r\n${host}X: ${'a'.repeat(17 * 1024)}\r\n\r\n`, 431],
      ['two Host lines, the good one first', `GET /api/state HTTP/1.1\r\n${host}Host: evil.example\r\n\r\n`, 400],
      ['Content-Length abc', `POST /api/mouse HTTP/1.1\r\n${host}Content-Type: application/json\r\nContent-Length: abc\r\n\r\n`, 400],
      ['Content-Length -1', `POST /api/mouse HTTP/1.1\r\n${host}Content-Type: application/json\r\nContent-Length: -1\r\n\r\n`, 400],
      ['a foreign Host', 'GET /api/state HTTP/1.1\r\nHost: attacker.example\r\n\r\n', 403],
      ['a click from another origin', `POST /api/mouse HTTP/1.1\r\n${host}Origin: http://attacker.example\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}`, 403],
      ['a body over 4096 bytes', `POST /api/mouse HTTP/1.1\r\n${host}Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n${'x'.repeat(100000)}`, 413],
      ['a chunked body', `POST /api/mouse HTTP/1.1\r\n${host}Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n`, 411],
    ];
    for (const [name, bytes, want] of cases) {
      const r = await raw(server.port, bytes);
      check(r.status === want, `${name}: ${want}`, `(${r.status})`);
    }
    const notJson = await raw(server.port, `POST /api/mouse HTTP/1.1\r\n${host}Content-Type: application/json\r\nContent-Length: 5\r\n\r\nhello`);
    check(notJson.status === 400 && notJson.text.includes('the body is not JSON'), 'a body that is not JSON: 400, said so', notJson.text.split('\r\n\r\n')[1]);

    // Twenty-four slow senders, a byte a second: each is let go with 408,
    // and meanwhile everyone else is answered at once.
    const slow = await Promise.all(Array.from({ length: 24 }, () => idle(server.port, '127.0.0.3')));
    const slowStarted = Date.now();
    const request = 'GET /api/state HTTP/1.1\r\n';
    let at = 0;
    const drip = setInterval(() => { for (const s of slow) if (!s.destroyed) s.write(request[at % request.length]); at++; }, 1000);
    const quick = [];
    for (let i = 0; i < 5; i++) { const t = Date.now(); await fetch(server.url + 'api/state'); quick.push(Date.now() - t); await sleep(500); }
    figure('state_answer_ms_during_slow_senders_worst', Math.max(...quick));
    speedCheck(Math.max(...quick) < 1000, 'twenty-four slow senders hold nobody else up', `(${quick.join(', ')} ms)`);
    check(await waitFor(() => slow.every((s) => s.data.startsWith('HTTP/1.1 408')), 10000, 200),
      'each slow sender is answered 408 within the deadline', slow.map((s) => s.data.slice(9, 12)).join(','));
    clearInterval(drip);
    figure('slow_sender_408_after_s', ((Date.now() - slowStarted) / 1000).toFixed(1));
    slow.forEach((s) => s.destroy());

    // Connection caps: one address, then everyone.
    const held = [];
    for (let i = 0; i < 200 && !held.some((h) => h.data.includes(' 429 ')); i++) {
      held.push(await idle(server.port, '127.0.0.5'));
      await sleep(2);
    }
    await sleep(500); // a loaded server answers late: read what came before counting
    const firstRefused = held.findIndex((h) => h.data.includes(' 429 '));
    figure('connections_per_address_before_429', firstRefused);
    check(firstRefused === 160, 'one address gets 429 past its cap of 160 connections', `(${firstRefused})`);
    let total503 = 0;
    for (let a = 6; a < 12 && !total503; a++)
      for (let i = 0; i < 150 && !total503; i++) {
        const s = await idle(server.port, `127.0.0.${a}`);
        held.push(s);
        await sleep(1);
        if (s.data.includes(' 503 ') || held.some((h) => h.data.includes(' 503 '))) total503 = held.length;
      }
    await sleep(200);
    check(held.some((h) => h.data.includes(' 503 ')), 'past 512 connections in all the server answers 503', `(${held.length} opened)`);
    held.forEach((s) => s.destroy());
    await sleep(300);

    // A 50 MB header block: refused, and the memory stays where it was.
    const rssBefore = rssKiB(server.child.pid);
    function* huge() {
      yield `GET /api/state HTTP/1.1\r\n${host}`;
      const line = `X-Fill: ${'a'.repeat(1000)}\r\n`;
      for (let i = 0; i < 50000; i++) yield line;
      yield '\r\n';
    }
    const hugeAnswer = await raw(server.port, huge(), { wait: 20000, whole: true });
    await sleep(500);
    const rssAfter = rssKiB(server.child.pid);
    figure('header_bytes_sent_before_the_close', hugeAnswer.bytes);
    figure('rss_kib_before_50mb_header', rssBefore);
    figure('rss_kib_after_50mb_header', rssAfter);
    check(hugeAnswer.status === 431, 'a 50 MB header block is answered 431', `(${hugeAnswer.status})`);
    speedCheck(rssAfter - rssBefore < 16 * 1024, 'and the server\'s memory stays flat', `(${rssBefore} -> ${rssAfter} KiB)`);

    // Floods, each from its own addresses: a million pings whose pongs are
    // never read, 200 streams that read nothing, 2,000 connect/close
    // cycles. The server lets each go and its memory stays where it was.
    await sleep(1000);
    const rssFloodBefore = rssKiB(server.child.pid);
    const dropped0 = (await serverState(page)).server.streams_dropped;
    const flood = await rawStream(server.port, '127.0.0.30');
    flood.pause();
    const ping = maskedFrame(0x9, Buffer.from('pp'));
    let pingsQueued = 0;
    const pingBatch = Buffer.concat(Array.from({ length: 1000 }, () => ping));
    for (let i = 0; i < 1000 && !flood.destroyed; i++) { flood.write(pingBatch); pingsQueued += 1000; }
    const silent = [];
    for (let i = 0; i < 200; i++) silent.push(await rawStream(server.port, `127.0.0.${40 + (i % 4)}`));
    silent.forEach((s) => s.pause());
    figure('flood_pings_written', pingsQueued);
    const floodStarted = Date.now();
    check(await waitFor(async () => (await serverState(page)).server.streams <= pages.length, 30000, 250),
      'the ping flood and the 200 silent streams are let go', JSON.stringify((await serverState(page)).server));
    figure('floods_let_go_after_s', ((Date.now() - floodStarted) / 1000).toFixed(1));
    figure('streams_dropped_for_not_reading', (await serverState(page)).server.streams_dropped - dropped0);
    flood.destroy();
    silent.forEach((s) => s.destroy());
    for (let i = 0; i < 2000; i++) {
      const r = await raw(server.port, `GET /api/state HTTP/1.1\r\n${host}Connection: close\r\n\r\n`, { localAddress: '127.0.0.50' });
      if (r.status !== 200) { check(false, '2,000 connect/close cycles are all answered', `(${i}: ${r.status})`); break; }
    }
    await sleep(1500);
    const rssFloodAfter = rssKiB(server.child.pid);
    figure('rss_kib_before_floods', rssFloodBefore);
    figure('rss_kib_after_floods', rssFloodAfter);
    speedCheck(rssFloodAfter - rssFloodBefore < 16 * 1024, 'the floods leave the server\'s memory flat (aim: within 5 MB)',
      `(${rssFloodBefore} -> ${rssFloodAfter} KiB)`);
    const u1 = (await serverState(page)).updates;
    check(u1 > u0 + 18, 'the flight went on through it all', `(${u0} -> ${u1})`);
    check(await waitFor(async () => (await pageFps(page, 3)) >= 10, 8000), 'and the pages are live');

    // Every page closes: painting stops.
    for (const p of pages) await p.close();
    check(await waitFor(async () => (await (await fetch(server.url + 'api/state')).json()).server.streams === 0, 10000, 200),
      'every page\'s stream ends with its page');
    await sleep(300); // a frame under way when the last page closed
    const closed1 = await (await fetch(server.url + 'api/state')).json();
    await sleep(1500);
    const closed2 = await (await fetch(server.url + 'api/state')).json();
    check(closed2.frames.painted === closed1.frames.painted && closed2.updates > closed1.updates,
      'with every page closed no frame is painted', `(${closed1.frames.painted} -> ${closed2.frames.painted})`);
  } finally {
    if (context) await context.close();
    const code = await stopServer(server.child);
    check(code === 0, 'panelhost serve stops cleanly on SIGTERM', `(${code})`);
    fs.rmSync(userData, { recursive: true, force: true });
    fs.rmSync(base, { recursive: true, force: true });
  }
  await gaugePages();
  await scriptedFlight();
  await watchOnly();
  await pagesFitTheirScreens();
  if (FAULT_MODULES) await faultDialog();
  await simulatorLost();
}

// The protocol files panelhost flightgear-options writes into `data` for
// a link on `port`, with the run's key; its options, one a line.
function flightGearOptions(port, data) {
  return execFileSync(PANELHOST, ['flightgear-options', '--port', String(port), '--data', data],
    { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim().split('\n');
}

// A stand-in for FlightGear on the link's port: the layout and the run's
// key from the files in `data`, a record every 10 ms (its elapsed time going
// on, the altimeter at 4321 ft), the sets taken on the input ports as
// "property value".
async function fakeFlightGear(port, data, options) {
  const tag = options.find((o) => o.startsWith('--generic=socket,out,')).split(',').pop();
  const record = fs.readFileSync(path.join(data, 'Protocol', `${tag}.xml`), 'utf8');
  const stamp = record.match(/<format>([^<]*)<\/format>/)[1];
  const nodes = (file) => [...fs.readFileSync(path.join(data, 'Protocol', file), 'utf8')
    .matchAll(/<node>([^<]*)<\/node><type>(?:string|double)<\/type>(?!<format>corvel-)/g)].map((m) => m[1]);
  const fields = nodes(`${tag}.xml`);
  const values = { '/instrumentation/altimeter/indicated-altitude-ft': 4321,
    '/instrumentation/altimeter/setting-hpa': 1013.25 };
  const started = Date.now();
  const sets = [];
  const inputs = options.filter((o) => o.startsWith('--generic=socket,in,')).map((o) => {
    const parts = o.split(',');
    const property = nodes(`${parts[parts.length - 1]}.xml`)[0];
    const socket = dgram.createSocket('udp4');
    socket.on('message', (m) => {
      const text = m.toString().trim();
      sets.push(`${property} ${text}`);
      values[property] = Number(text);
    });
    socket.bind(Number(parts[4]), '127.0.0.1');
    return socket;
  });
  const sender = dgram.createSocket('udp4');
  const timer = setInterval(() => {
    values['/sim/time/elapsed-sec'] = (Date.now() - started) / 1000;
    sender.send(`${stamp},${fields.map((f) => values[f] ?? 0).join(',')}\n`, port, '127.0.0.1');
  }, 10);
  return {
    sets,
    close() {
      clearInterval(timer);
      sender.close();
      for (const s of inputs) s.close();
    },
  };
}

async function freePort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

// serve --sim flightgear with no FlightGear there yet: the page says it
// waits for it (no alarm: nothing was lost) and the panel goes on; when
// FlightGear answers, FlightGear's values show; when it goes, the page says
// the simulator is lost.
async function simulatorLost() {
  const workdir = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-web-sim-'));
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-chromium-'));
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-fg-'));
  const fgPort = await freePort();
  const fgOptions = flightGearOptions(fgPort, data);
  const { child, url } = await startServer(workdir,
    ['--port', '0', '--sim', `flightgear=127.0.0.1:${fgPort}`, '--flightgear-data', data]);
  let context, fg;
  try {
    context = await launch(userData);
    const page = await openPage(context, url);
    check(await waitFor(async () => (await page.textContent('#source')).includes(
      `waiting for FlightGear at 127.0.0.1:${fgPort}`), 10000) && await page.isHidden('#simulator'),
    'with FlightGear not there yet the page says it waits for it, naming the address, with no alarm',
    await page.textContent('#source'));
    const t0 = (await serverState(page)).t;
    await sleep(1500);
    check((await serverState(page)).t > t0 + 1, 'the panel goes on while the simulator is lost');
    check(await page.isDisabled('#speed') && await page.isDisabled('#pilot-pilot_throttle_frac') &&
      await page.isDisabled('#pilot-ap_altitude_target_ft') && !(await page.isDisabled('#pilot-ap_heading_bug_deg')) &&
      !(await page.isDisabled('#pilot-obi_course_deg')),
    'the outside simulator flies: no speed, no pilot\'s controls but the heading bug and the OBI');
    await page.screenshot({ path: path.join(ARTIFACTS, '14-waiting-for-flightgear.png') });
    fg = await fakeFlightGear(fgPort, data, fgOptions);
    check(await waitFor(async () => (await page.textContent('#source')).includes(`FlightGear at 127.0.0.1:${fgPort}`) &&
      !(await page.textContent('#source')).includes('waiting'), 10000),
    'when FlightGear answers the page flies against it', await page.textContent('#source'));
    const alt = async () => (await serverState(page)).readouts.find((r) => r.gauge.endsWith('!autopilot')).texts
      .find((t) => t.startsWith('ALT'));
    check(await waitFor(async () => (await alt()).startsWith('ALT 04321'), 5000),
      'and the gauges show FlightGear\'s values', await alt());
    check((await page.textContent('#source')).includes(`FlightGear at 127.0.0.1:${fgPort}`),
      'the status line names the simulator');
    await page.fill('#pilot-ap_heading_bug_deg + input', '123');
    await page.press('#pilot-ap_heading_bug_deg + input', 'Enter');
    check(await waitFor(() => fg.sets.includes('/autopilot/settings/heading-bug-deg 123'), 5000),
      'the heading bug set on the page is set in FlightGear', JSON.stringify(fg.sets.slice(-5)));
    fg.close();
    fg = null;
    check(await waitFor(async () => !(await page.isHidden('#simulator')), 10000) &&
      (await page.textContent('#simulator')).includes(`FlightGear at 127.0.0.1:${fgPort}`),
    'once FlightGear it had goes, the page says the simulator is lost, naming the address',
    await page.textContent('#simulator'));
    await page.screenshot({ path: path.join(ARTIFACTS, '14-simulator-lost.png') });
  } finally {
    if (context) await context.close();
    if (fg) fg.close();
    check((await stopServer(child)) === 0, 'the FlightGear panel\'s server stops cleanly');
    fs.rmSync(userData, { recursive: true, force: true });
    fs.rmSync(workdir, { recursive: true, force: true });
    fs.rmSync(data, { recursive: true, force: true });
  }
}

// Each gauge on a page of its own, on a phone held upright with a finger
// and on a desktop: it fills the screen, a tap on every zone lands on that
// zone, and every zone works from the keyboard alone.
async function gaugePages() {
  const workdir = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-web-gauges-'));
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-chromium-'));
  const { child, url } = await startServer(workdir, ['--port', '0']);
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-renderer-backgrounding', '--disable-background-timer-throttling'] });
  const screens = [
    { name: 'phone', viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true },
    { name: 'desktop', viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 },
  ];
  try {
    const panel = await (await fetch(url + 'api/panel')).json();
    // ALT holds where the pilot is: AP then ALT in the fresh free flight, a minute flown at 8x.
    {
      const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForFunction(() => window.panelView && window.panelView.frame() > 0, null, { timeout: 15000 });
      const ap = panel.gauges.find((g) => g.name === 'autopilot');
      const centre = (z) => ({ x: z.box[0] + Math.floor(z.box[2] / 2), y: z.box[1] + Math.floor(z.box[3] / 2), event: 'click' });
      const api = (p, body) => page.evaluate(([a, b]) => fetch(a, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(b) }).then((r) => r.json()), [p, body]);
      await api('/api/mouse', centre(ap.zones[0]));
      await api('/api/mouse', centre(ap.zones[9]));
      await api('/api/control', { action: 'speed', speed: 8 });
      const held = await page.evaluate(() => fetch('/api/state').then((r) => r.json()));
      const t0 = held.t, alt0 = held.flight.altitude_ft;
      let worst = 0, t = t0, st = held;
      while (t < t0 + 60) {
        st = await page.evaluate(() => fetch('/api/state').then((r) => r.json()));
        worst = Math.max(worst, Math.abs(st.flight.altitude_ft - alt0));
        if (st.t === t && st.paused) break;
        t = st.t;
        await sleep(200);
      }
      figure('alt_hold_worst_ft_in_a_minute', worst.toFixed(1));
      check(t >= t0 + 60 && st.autopilot && worst <= 50, 'AP then ALT in the free flight holds within 50 ft for a minute',
        `(${alt0.toFixed(0)} ft, worst ${worst.toFixed(1)} ft over ${(t - t0).toFixed(0)} s)`);
      await api('/api/control', { action: 'speed', speed: 1 });
      await context.close();
    }
    for (const screen of screens) {
      const context = await browser.newContext(screen);
      const page = await context.newPage();
      for (const g of panel.gauges) {
        await page.goto(`${url}gauge/${g.name}`);
        await page.waitForFunction(() => window.panelView && window.panelView.frame() > 0, null, { timeout: 15000 });
        // Whole or in slices of its picture (a wide gauge's columns stacked on a phone).
        const cards = await page.evaluate(() => window.panelView.gauges());
        const { width, height } = screen.viewport;
        const span = [Math.max(...cards.map((c) => c.rect[2])) - Math.min(...cards.map((c) => c.rect[0])),
          Math.max(...cards.map((c) => c.rect[3])) - Math.min(...cards.map((c) => c.rect[1]))];
        check(cards.every((c) => c.label === g.label) && (span[0] >= 0.9 * width || span[1] >= 0.9 * (height - 80)),
          `${screen.name}: /gauge/${g.name} fills the screen`, JSON.stringify(cards));
        // Painted at the screen's own pixels: at least 0.95 of a picture pixel a device pixel.
        const sharpness = (all) => Math.min(...all.map((c) => c.backing[0] / (c.css[0] * screen.deviceScaleFactor)));
        const painted = await waitFor(async () => { const now = await page.evaluate(() => window.panelView.gauges()); return sharpness(now) >= 0.95 ? now : null; }, 10000);
        check(painted, `${screen.name}: /gauge/${g.name} is painted at the screen's scale`, JSON.stringify(cards));
        figure(`${screen.name}_${g.name}_backing_per_device_px`, sharpness(painted || cards).toFixed(2));
        // The inputs the gauge's module says it works from, beside it: the autopilot's heading bug.
        if (g.name === 'autopilot') {
          const rows = await page.locator('#pilot-inputs .row label').allTextContents();
          const bug0 = (await status(page)).pilot.ap_heading_bug_deg;
          await page.getByRole('button', { name: 'Heading bug plus 10 degrees' }).click();
          const turned = await waitFor(async () => (await status(page)).pilot.ap_heading_bug_deg === (bug0 + 10) % 360, 5000);
          check(JSON.stringify(rows) === '["Heading bug"]' && turned, `${screen.name}: the autopilot's page sets the heading bug, 10 degrees a press`,
            `${JSON.stringify(rows)} ${bug0} -> ${(await status(page)).pilot.ap_heading_bug_deg}`);
        }
        if (screen.name === 'phone') await page.screenshot({ path: path.join(ARTIFACTS, `gauge-${g.name}-phone.png`) });
        const within = (b, k) => { const cx = b[0] + b[2] / 2, cy = b[1] + b[3] / 2; return cx >= k[0] && cx < k[0] + k[2] && cy >= k[1] && cy < k[1] + k[3]; };
        const cardOf = (z) => cards.find((c) => within(z.box, c.box));
        const perPixel = (z) => { const c = cardOf(z); return (c.rect[2] - c.rect[0]) / c.box[2]; };
        const at = (z, dx = 0) => { const c = cardOf(z), k = perPixel(z); return { x: c.rect[0] + (z.box[0] - c.box[0] + z.box[2] / 2) * k + dx,
          y: c.rect[1] + (z.box[1] - c.box[1] + z.box[3] / 2) * k }; };
        const landed = (zone, event) => waitFor(() => page.evaluate(([i, e]) => {
          const p = window.panelView.lastPress();
          return p && p.zone === i && p.event === e && p.reached;
        }, [zone, event]), 5000, 50);
        if (screen.hasTouch) {
          const missed = [];
          for (let i = 0; i < g.zones.length; i++) {
            const p = at(g.zones[i]);
            await page.touchscreen.tap(p.x, p.y);
            if (!(await landed(i, 'click'))) missed.push(i);
          }
          check(!missed.length, `phone: a tap on each of ${g.name}'s ${g.zones.length} zones lands on it`, `(missed ${missed})`);
          // A zone smaller than a finger: a tap just beside it still reaches it.
          const small = g.zones.findIndex((z) => z.box[2] * perPixel(z) < 30);
          if (small >= 0) {
            const z = g.zones[small];
            const p = at(z, -(z.box[2] * perPixel(z)) / 2 - 10);
            await page.touchscreen.tap(p.x, p.y);
            check(await landed(small, 'click'), `phone: a tap 10 px beside ${g.name}'s small zone ${small} reaches it`);
          }
          // A finger's vertical drag over the ALT target turns it as the mouse's does, a step per 20 px, up
          // raising. Playwright's touchscreen only taps; the browser's own protocol sends the touches.
          if (g.name === 'autopilot') {
            const altText = async () => (await (await fetch(url + 'api/state')).json()).readouts
              .find((r) => r.gauge === g.label).texts.find((t) => t.startsWith('ALT'));
            const target = (t) => Number(t.trim().split(/\s+/)[2]);
            const before = target(await altText());
            const p = at(g.zones.find((z) => z.steps));
            const cdp = await context.newCDPSession(page);
            const touch = (type, dy) => cdp.send('Input.dispatchTouchEvent',
              { type, touchPoints: type === 'touchEnd' ? [] : [{ x: Math.round(p.x), y: Math.round(p.y - dy) }] });
            await touch('touchStart', 0);
            for (let dy = 5; dy <= 65; dy += 5) await touch('touchMove', dy);
            await touch('touchEnd', 65);
            const dragged = await waitFor(async () => { const t = await altText(); return target(t) === before + 300 ? t : null; }, 5000);
            check(dragged, 'phone: a finger\'s 65 px drag up over the ALT target raises it three steps', `${before} -> ${await altText()}`);
            await cdp.detach();
          }
        } else {
          // Tab from the page's top: each zone in turn, with a visible ring; Enter presses, arrows turn.
          await page.locator('h1').click();
          const missed = [], ringless = [];
          for (let i = 0; i < g.zones.length; i++) {
            for (let tabs = 0; tabs < 20; tabs++) {
              await page.keyboard.press('Tab');
              if (await page.evaluate((n) => document.activeElement.dataset.zone === String(n), i)) break;
            }
            const ring = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
            if (ring === 'none') ringless.push(i);
            await page.keyboard.press('Enter');
            let ok = await landed(i, 'click');
            if (g.zones[i].steps) {
              await page.keyboard.press('ArrowUp');
              ok = ok && await landed(i, 'step-up');
              await page.keyboard.press('-');
              ok = ok && await landed(i, 'step-down');
            }
            if (!ok) missed.push(i);
          }
          check(!missed.length && !ringless.length, `keyboard: each of ${g.name}'s ${g.zones.length} zones is reached by Tab, shows its ring and works`,
            `(missed ${missed}, no ring ${ringless})`);
          // Then its readouts: one Tab, then an arrow from each to the next; each ringed, and its help, with its
          // unit, beside it and named to a screen reader.
          if (g.readouts.length) {
            await page.keyboard.press('Tab');
            const unsaid = [], unringed = [];
            for (let i = 0; i < g.readouts.length; i++) {
              if (i) await page.keyboard.press('ArrowRight');
              const said = await waitFor(() => page.evaluate(([n, title]) => {
                const el = document.activeElement, tip = document.getElementById('tip');
                const label = el.getAttribute('aria-label') || '';
                return el.classList.contains('readout') && el.dataset.readout === String(n) &&
                  /\([^)]+\)$/.test(label) && !tip.hidden && el.getAttribute('aria-describedby') === 'tip' &&
                  tip.textContent.startsWith(label.slice(title.length + 2)) ? label : null;
              }, [i, g.title]), 5000, 50);
              if (!said) unsaid.push(i);
              if (await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle) === 'none') unringed.push(i);
            }
            check(!unsaid.length && !unringed.length,
              `keyboard: each of ${g.name}'s ${g.readouts.length} readouts is reached, ringed and says what it shows with its unit`,
              `(unsaid ${unsaid}, no ring ${unringed})`);
          }
        }
      }
      await context.close();
    }

    // A phone showing nav alone at its own pixels (8x) beside a desktop showing
    // the whole panel: the desktop's frames stay at its own scale, and only nav is painted at 8x.
    {
      const desk = await browser.newContext({ viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 });
      const phone = await browser.newContext(screens[0]);
      const dp = await desk.newPage();
      await dp.goto(url);
      await dp.waitForFunction(() => window.panelView && window.panelView.frame() > 0, null, { timeout: 15000 });
      const pp = await phone.newPage();
      await pp.goto(`${url}gauge/nav`);
      await pp.waitForFunction(() => window.panelView && window.panelView.frame() > 0, null, { timeout: 15000 });
      const nav = panel.gauges.find((g) => g.name === 'nav');
      const sharp = await waitFor(async () => (await pp.evaluate(() => window.panelView.gauges()))[0].backing[0] === nav.box[2] * 8, 10000);
      const f0 = await dp.evaluate(() => window.panelView.frame());
      const live = await waitFor(async () => (await dp.evaluate(() => window.panelView.frame())) > f0 + 3, 10000);
      const backing = await dp.evaluate(() => window.panelView.gauges().map((g) => [g.label, g.backing[0], g.box[2]]));
      const deskScale = backing[0][1] / backing[0][2];
      const plain = deskScale < 8 && backing.every(([, w, bw]) => w === bw * deskScale);
      const painting = (await serverState(dp)).frames.painting;
      const at8 = painting.filter((p) => p.scale === 8).map((p) => p.gauges);
      check(sharp && live && plain && JSON.stringify(at8) === JSON.stringify([[nav.label]]),
        'a phone\'s nav page at 8x leaves the desktop page at its own scale, and nothing but nav is painted at 8x',
        JSON.stringify({ sharp, live, backing, painting }));
      await phone.close();
      const gone = await waitFor(async () => !(await serverState(dp)).frames.painting.some((p) => p.scale === 8), 10000);
      check(gone, 'the phone\'s page closed, nothing is painted at 8x');
      await desk.close();
    }

    // The screen changes: the page asks the new scale, and the gauge stays painted.
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 });
    const page = await context.newPage();
    const us = panel.gauges.find((g) => g.name === 'us');
    await page.goto(`${url}gauge/us`);
    await page.waitForFunction(() => window.panelView && window.panelView.frame() > 0, null, { timeout: 15000 });
    const backing = async () => (await page.evaluate(() => window.panelView.gauges()))[0].backing[0];
    const wide = await waitFor(async () => ((await backing()) === us.box[2] * 3 ? 3 : 0), 10000);
    // A window a strip high: the gauge smaller, at 2x.
    await page.setViewportSize({ width: 1440, height: 150 });
    const narrowed = await waitFor(async () => (await backing()) === us.box[2] * 2, 10000);
    const f0 = await page.evaluate(() => window.panelView.frame());
    const live = await waitFor(async () => (await page.evaluate(() => window.panelView.frame())) > f0 + 3, 10000);
    const lit = await page.evaluate(([label, box]) => window.panelView.mean(label, box).reduce((a, b) => a + b), [us.label, us.box]);
    check(wide && narrowed && live && lit > 30, 'a shortened window asks for 2x instead of 3x, and its gauge is painted and live',
      JSON.stringify({ wide, narrowed, live, lit, backing: await backing() }));
    await page.setViewportSize({ width: 1440, height: 900 });
    check(await waitFor(async () => (await backing()) === us.box[2] * 3, 10000), 'widened again, it asks for 3x again');
    await context.close();
  } finally {
    await browser.close();
    check((await stopServer(child)) === 0, 'the gauge pages\' server stops cleanly');
    fs.rmSync(userData, { recursive: true, force: true });
    fs.rmSync(workdir, { recursive: true, force: true });
  }
}

// A scenario's presses are marked as its own.
async function scriptedFlight() {
  const workdir = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-web-script-'));
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-chromium-'));
  fs.writeFileSync(path.join(workdir, 'presses.txt'), 'at 1 click nav 18 25\nat 600 end\n');
  const { child, url } = await startServer(workdir, ['--port', '0', '--scenario', path.join(workdir, 'presses.txt')]);
  let context;
  try {
    context = await launch(userData);
    const page = await openPage(context, url);
    check((await page.textContent('#flight')).includes('presses.txt'), 'a scripted flight is named by its file');
    check(await waitFor(async () => /Radio bearing: OBI \+1°\s+\(scenario\)/.test(await page.textContent('#events')), 10000),
      'the scenario\'s press is marked as the scenario\'s', await page.textContent('#events'));
    await page.screenshot({ path: path.join(ARTIFACTS, '12-scenario-press.png') });
  } finally {
    if (context) await context.close();
    check((await stopServer(child)) === 0, 'the scripted flight\'s server stops cleanly');
    fs.rmSync(userData, { recursive: true, force: true });
    fs.rmSync(workdir, { recursive: true, force: true });
  }
}

// Every profile a pilot brings, after the first status has grown the
// header: each gauge's page named by its gauge and within its screen; every
// page's smallest digit and backing store per device pixel within what a
// pilot reads at a glance; the figures printed.
async function pagesFitTheirScreens() {
  const workdir = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-web-fit-'));
  const { child, url } = await startServer(workdir, ['--port', '0']);
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-renderer-backgrounding', '--disable-background-timer-throttling'] });
  const touch = { hasTouch: true, isMobile: true };
  const profiles = [
    { name: 'phone', viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, ...touch },
    { name: 'phone_landscape', viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, ...touch },
    { name: 'tablet_1024', viewport: { width: 1024, height: 768 }, deviceScaleFactor: 2, ...touch },
    { name: 'tablet_820', viewport: { width: 820, height: 1180 }, deviceScaleFactor: 2, ...touch },
    { name: 'desktop', viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 },
    { name: 'desktop_hidpi', viewport: { width: 1440, height: 900 }, deviceScaleFactor: 2 },
  ];
  try {
    const panel = await (await fetch(url + 'api/panel')).json();
    for (const profile of profiles) {
      const context = await browser.newContext(profile);
      const page = await context.newPage();
      const misfits = [], blurred = [];
      for (const target of [null, ...panel.gauges]) {
        await page.goto(target ? `${url}gauge/${target.name}` : url);
        await page.waitForFunction(() => window.panelView && window.panelView.frame() > 0 && window.panelView.status(), null, { timeout: 15000 });
        await sleep(400); // the layout after the status line's first words
        // Sharp once the stream at the screen's scale has painted.
        const measure = () => page.evaluate((dpr) => {
          const cards = window.panelView.gauges();
          const digits = cards.map((g) => g.digit).filter((d) => d !== null);
          return {
            over: [document.documentElement.scrollWidth - window.innerWidth, document.documentElement.scrollHeight - window.innerHeight],
            backing: Math.min(...cards.map((g) => g.backing[0] / (g.css[0] * dpr))),
            digit: digits.length ? Math.min(...digits) : 0,
            cards: cards.length,
            title: document.querySelector('h1').textContent.trim(),
          };
        }, profile.deviceScaleFactor);
        const m = (await waitFor(async () => { const now = await measure(); return now.backing >= 0.95 ? now : null; }, 5000)) || await measure();
        const name = `${profile.name}_${target ? target.name : 'main'}`;
        figure(`${name}_overflow_css_px`, m.over.join('x'));
        figure(`${name}_backing_per_device_px`, m.backing.toFixed(2));
        figure(`${name}_smallest_digit_css_px`, m.digit.toFixed(1));
        // The main page scrolls down to its charts and lists, never sideways.
        if (target ? m.over[0] > 0 || m.over[1] > 0 || !m.title.startsWith(target.title) : m.over[0] > 0)
          misfits.push(`${target ? target.name : 'main'}: ${JSON.stringify(m)}`);
        // Every digit legible at a glance (12 CSS px on a gauge's page, 9 on the
        // panel's), drawn at the device's pixels, not stretched.
        if (m.digit < (target ? 12 : 9) || m.backing < 0.95) blurred.push(`${target ? target.name : 'main'}: ${JSON.stringify(m)}`);
      }
      check(!blurred.length, `${profile.name}: every page's digits legible (12 CSS px alone, 9 on the panel) and drawn at ` +
        'the device\'s pixels', blurred.join(' | '));
      check(!misfits.length, `${profile.name}: the main page no wider than the screen, each gauge's page titled by its gauge and ` +
        'neither wider nor taller', misfits.join(' | '));
      await context.close();
    }
  } finally {
    await browser.close();
    check((await stopServer(child)) === 0, 'the profiles\' server stops cleanly');
    fs.rmSync(workdir, { recursive: true, force: true });
  }
}

// The watching link (here given with --watch-token and opened on this
// machine, which it still only lets watch): the page says so at the top,
// and nothing on it looks or acts pressable.
async function watchOnly() {
  const workdir = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-web-watch-'));
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-chromium-'));
  const token = 'watch-token-of-the-browser-test';
  const { child, url } = await startServer(workdir, ['--port', '0', '--watch-token', token]);
  let context;
  try {
    context = await launch(userData);
    const page = await openPage(context, `${url}?token=${token}`);
    check(!page.url().includes('token='), 'the watching link leaves the token out of the address', page.url());
    check(await waitFor(() => page.evaluate(() => window.panelView.access() === 'watch'), 5000), 'the page knows it only watches');
    const banner = await page.evaluate(() => {
      const b = document.getElementById('watch');
      const r = b.getBoundingClientRect();
      return { shown: !b.hidden && r.height > 0, top: r.top, text: b.textContent,
        gauges: document.getElementById('gauges').getBoundingClientRect().top };
    });
    check(banner.shown && banner.top < 60 && banner.top < banner.gauges && /Watching only/.test(banner.text),
      'a watching page says so at the top', JSON.stringify(banner));
    const controls = await page.evaluate(() => ({
      disabled: ['pause', 'restart', 'speed'].filter((id) => document.getElementById(id).disabled),
      inputs: [...document.querySelectorAll('#pilot-inputs input')].filter((i) => !i.disabled).length,
      zones: [...document.querySelectorAll('.zone')].filter((z) => z.getAttribute('aria-disabled') !== 'true').length,
      ringed: [...document.querySelectorAll('.zone')].filter((z) => getComputedStyle(z).boxShadow !== 'none').length,
    }));
    check(controls.disabled.length === 3 && controls.inputs === 0 && controls.zones === 0 && controls.ringed === 0,
      'its flight controls and pilot\'s inputs are disabled, its zones marked so and none ringed as pressable', JSON.stringify(controls));
    const panel = await page.evaluate(() => fetch('/api/panel').then((r) => r.json()));
    const ap = panel.gauges.find((g) => g.name === 'autopilot');
    const posted = [];
    page.on('request', (r) => { if (r.method() === 'POST') posted.push(r.url()); });
    const hdg = await facePoint(page, ap, 195, 39);
    await page.mouse.move(hdg.x, hdg.y);
    check(await waitFor(async () => (await page.textContent('#help')).includes('only watches'), 5000),
      'pointing at a button says this link only watches', await page.textContent('#help'));
    const cursor = await page.evaluate((label) => document.querySelector(`.gauge[data-gauge="${label}"] canvas`).style.cursor, ap.label);
    await page.mouse.click(hdg.x, hdg.y);
    await page.keyboard.press('Space');
    await sleep(500);
    check(cursor === 'default' && posted.length === 0, 'the pointer is no hand, and a click or Space sends nothing',
      `(${cursor}; ${posted.join(', ')})`);
    await page.screenshot({ path: path.join(ARTIFACTS, '14-watch-only.png') });
  } finally {
    if (context) await context.close();
    check((await stopServer(child)) === 0, 'the watched panel\'s server stops cleanly');
    fs.rmSync(userData, { recursive: true, force: true });
    fs.rmSync(workdir, { recursive: true, force: true });
  }
}

// A gauge whose trapped supervisor faults once: its report is a dialog, and
// the flight waits for it.
async function faultDialog() {
  const workdir = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-web-fault-'));
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-chromium-'));
  fs.writeFileSync(path.join(workdir, 'panel.cfg'), '[Window00]\ngauge00=fault_fixture!supervised, 0,0,40,20\n');
  // Token 9001 at 1 makes the fixture's supervisor write through a null pointer.
  fs.writeFileSync(path.join(workdir, 'faulting.txt'), 'at 1 set 9001 1\nat 1.05 set 9001 0\nat 600 end\n');
  const { child } = await startServer(workdir,
    ['--port', '0', '--panel', path.join(workdir, 'panel.cfg'), '--scenario', path.join(workdir, 'faulting.txt')],
    ['--modules', FAULT_MODULES]);
  let context;
  try {
    context = await launch(userData);
    const page = await context.newPage();
    await page.goto(child.pageUrl);
    const shown = await waitFor(() => page.evaluate(() => document.getElementById('fault').open), 15000);
    check(shown, 'a fault report appears as a dialog');
    const text = await page.textContent('#fault-text');
    check((await page.textContent('#fault-caption')) === 'Error' &&
      text.startsWith('An exception has occured.\nType: Access Violation.  Location: 0x'),
    'the dialog shows the caption and the message', JSON.stringify(text));
    check((await serverState(page)).paused, 'the flight waits while the report is open');
    await page.screenshot({ path: path.join(ARTIFACTS, '13-fault.png') });
    await page.click('#fault-ok');
    check(await waitFor(async () => !(await page.evaluate(() => document.getElementById('fault').open)) &&
      !(await serverState(page)).paused, 10000), 'OK closes the dialog and the flight goes on');
  } finally {
    if (context) await context.close();
    check((await stopServer(child)) === 0, 'the faulting panel\'s server stops cleanly');
    fs.rmSync(userData, { recursive: true, force: true });
    fs.rmSync(workdir, { recursive: true, force: true });
  }
}

main().catch((e) => { failed++; console.log(`FAILED - ${e.stack || e}`); }).finally(() => {
  console.log(`screenshots: ${ARTIFACTS}`);
  console.log(`figures: ${JSON.stringify(figures)}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
});
