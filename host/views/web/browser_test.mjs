// The web view in a real browser: Debian's chromium, headless, driven by
// playwright-core. Starts `panelhost serve` on a free loopback port in a
// fresh folder, uses the page as a person would (clicks, wheel, pointer,
// controls, download), reads what it shows by pixels, and keeps screenshots.
//
//   node browser_test.mjs --panelhost PATH --artifacts DIR [--min-fps N]
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const PANELHOST = args.panelhost;
const ARTIFACTS = path.resolve(args.artifacts || 'browser-test-artifacts');
const MIN_FPS = Number(args['min-fps'] || 15);
const FAULT_MODULES = args['fault-modules']; // a folder holding fault_fixture.so
const CHROMIUM = '/usr/bin/chromium';

let passed = 0, failed = 0;
function check(ok, what, detail = '') {
  if (ok) { passed++; console.log(`ok - ${what}`); } else { failed++; console.log(`FAILED - ${what} ${detail}`); }
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A plain HTTP request with chosen headers (the browser would not let us set Host).
function rawRequest(port, { method = 'GET', pathname = '/api/state', headers = {}, body = null }) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: pathname, headers, timeout: 5000, agent: false }, (res) => {
      let data = '';
      res.on('data', (c) => { data += c; });
      res.on('end', () => resolve({ status: res.statusCode, body: data }));
    });
    req.on('timeout', () => req.destroy(new Error('timeout')));
    req.on('error', (e) => (e.code === 'ECONNRESET' || e.code === 'EPIPE' ? resolve({ status: 0, body: '' }) : reject(e)));
    if (body) req.write(body);
    req.end();
  });
}

function startServer(workdir, extra = [], before = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(PANELHOST, [...before, 'serve', '--port', '0', '--bind', '127.0.0.1', '--workdir', workdir, ...extra],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('panelhost serve did not start in 20 s: ' + out)), 20000);
    child.stdout.on('data', (c) => {
      out += c;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) { clearTimeout(timer); child.pageUrl = m[0]; resolve({ child, port: Number(m[1]) }); }
    });
    child.stderr.on('data', (c) => process.stderr.write(c));
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`panelhost serve ended (${code}): ${out}`)); });
  });
}

// Page coordinates of a face point of a gauge (its middle pixel).
async function facePoint(page, gauge, fx, fy) {
  const r = await page.locator('#panel').boundingBox();
  const size = await page.evaluate(() => [document.getElementById('panel').width, document.getElementById('panel').height]);
  const [bx, by, bw, bh] = gauge.box;
  const px = bx + ((fx + 0.5) * bw) / gauge.face[0];
  const py = by + ((fy + 0.5) * bh) / gauge.face[1];
  return { x: r.x + (px * r.width) / size[0], y: r.y + (py * r.height) / size[1] };
}

// Mean RGB of a face box of a gauge as the canvas shows it now.
async function faceMean(page, gauge, [fx, fy, fw, fh]) {
  const [bx, by, bw, bh] = gauge.box;
  const box = [bx + (fx * bw) / gauge.face[0], by + (fy * bh) / gauge.face[1], (fw * bw) / gauge.face[0], (fh * bh) / gauge.face[1]]
    .map(Math.round);
  return page.evaluate(([x, y, w, h]) => {
    const d = document.getElementById('panel').getContext('2d').getImageData(x, y, w, h).data;
    const sum = [0, 0, 0];
    for (let i = 0; i < d.length; i += 4) { sum[0] += d[i]; sum[1] += d[i + 1]; sum[2] += d[i + 2]; }
    const n = d.length / 4;
    return sum.map((s) => s / n);
  }, box);
}
const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);

async function state(page) { return page.evaluate(() => fetch('/api/state').then((r) => r.json())); }
async function waitFor(fn, ms, step = 100) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) return v;
    await sleep(step);
  }
}

// A log as the recorder writes it, for a panel that has no data panel yet.
function sampleLog(rows, ended) {
  const header = 'index\tTAS\tIAS\tmach\talt\tpitch\tAoA\tBeta\tclimb\tgforc\troll\thp\tthrst\tcn1\tcn2\tjetlb\ttorque';
  let text = 'Recording Enabled\n' + header + '\n';
  for (let i = 0; i < rows; i++) {
    const f = [i, 150 + i, 140 + i, 0.2, 1000 + 10 * i, 2.5, 4, 0.1, 500, 1.0, (i % 5) - 2, 180, 0, 0, 0, 0, 300, 0];
    text += f.map((v) => String(v).padStart(5)).join('\t') + '\n';
  }
  return text + (ended ? 'End recording\n' : '');
}

async function main() {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const workdir = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-web-'));
  // A flight in which nothing happens on its own, so that every change seen is the page's.
  fs.writeFileSync(path.join(workdir, 'quiet.txt'), '# nothing moves\nat 600 end\n');
  const userData = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-chromium-'));
  const { child, port } = await startServer(workdir, ['--scenario', path.join(workdir, 'quiet.txt')]);
  const url = `http://127.0.0.1:${port}/`;
  let context;
  try {
    context = await launch(userData);
    const page = context.pages()[0] || (await context.newPage());
    const consoleErrors = [];
    page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
    page.on('pageerror', (e) => consoleErrors.push(String(e)));
    await page.goto(url);
    await page.waitForFunction(() => window.panelView && window.panelView.frame() > 3, null, { timeout: 15000 });
    const panel = await page.evaluate(() => fetch('/api/panel').then((r) => r.json()));
    const gauge = (name) => panel.gauges.find((g) => g.name === name);

    // Frame rate: the page counts the frames it drew in the last second.
    await sleep(2500);
    const rates = [];
    for (let i = 0; i < 5; i++) { rates.push(await page.evaluate(() => window.panelView.framesPerSecond())); await sleep(300); }
    rates.sort((a, b) => a - b);
    console.log(`frames per second seen by the page: ${rates.join(', ')}`);
    check(rates[2] >= MIN_FPS, `the page shows at least ${MIN_FPS} frames a second`, `(median ${rates[2]})`);
    await page.screenshot({ path: path.join(ARTIFACTS, '01-page.png'), fullPage: true });

    const nav = gauge('nav');
    if (nav) {
      const p = await facePoint(page, nav, 18, 25);
      await page.mouse.move(p.x, p.y);
      const help = await waitFor(async () => (await page.textContent('#help')).includes('Radio bearing'), 10000);
      check(help, 'pointing at nav shows its help text');
      check(await page.evaluate(() => getComputedStyle(document.getElementById('panel')).cursor) === 'pointer',
        'the push zone shows the hand cursor');
      await page.mouse.down();
      await page.mouse.up();
      const q = await facePoint(page, nav, 55, 25);
      await page.mouse.move(q.x, q.y);
      await page.mouse.down();
      await page.mouse.up();
      const events = await waitFor(async () => {
        const s = await state(page);
        const steps = s.events.filter((e) => e.name === 'bearing_step').map((e) => e.value);
        return steps.length >= 2 ? steps : null;
      }, 10000);
      check(events && events[0] === 1000 && events[1] === -1000, 'clicks on nav raise +1000 then -1000', JSON.stringify(events));
      check(await waitFor(async () => (await page.textContent('#events')).includes('bearing_step'), 10000),
        'the page lists the events raised');
    }

    const ap = gauge('autopilot');
    if (ap) {
      const hdgLamp = [158, 159, 70, 70];
      const before = await faceMean(page, ap, hdgLamp);
      const p = await facePoint(page, ap, 195, 39);
      await page.mouse.move(p.x, p.y);
      check(await waitFor(async () => (await page.textContent('#help')).includes('Halvard Corvel Autopilot'), 10000),
        'the autopilot shows its tooltip');
      await page.mouse.down();
      await page.mouse.up();
      const frame = await page.evaluate(() => window.panelView.frame());
      const changed = await waitFor(async () => {
        if ((await page.evaluate(() => window.panelView.frame())) < frame + 2) return false;
        return distance(await faceMean(page, ap, hdgLamp), before) > 40;
      }, 4000);
      check(changed, 'after a click on HDG the HDG annunciator changes in the following frames (by pixels)');
      await page.screenshot({ path: path.join(ARTIFACTS, '02-hdg.png'), fullPage: true });

      const altText = async () => {
        const s = await state(page);
        const texts = s.readouts.find((r) => r.gauge.endsWith('!autopilot')).texts;
        return texts.find((t) => t.startsWith('ALT'));
      };
      const target = (t) => Number(t.trim().split(/\s+/)[2]);
      const startText = await altText();
      const z = await facePoint(page, ap, 477, 270);
      await page.mouse.move(z.x, z.y);
      check(await waitFor(async () => (await page.evaluate(() => getComputedStyle(document.getElementById('panel')).cursor)) === 'n-resize', 10000),
        'the raise zone shows the up cursor');
      for (let i = 0; i < 3; i++) { await page.mouse.wheel(0, -100); await sleep(80); }
      const raised = await waitFor(async () => { const t = await altText(); return target(t) > target(startText) ? t : null; }, 10000);
      check(raised, 'rolling the wheel up over the ALT target zone raises the target', `${startText} -> ${raised}`);
      await page.screenshot({ path: path.join(ARTIFACTS, '03-alt-target.png'), fullPage: true });
    }

    // The recorder: the data panel's lamp when the panel has one; otherwise
    // a log laid where the recorder would write it.
    const dataPanel = gauge('us') || gauge('kt');
    if (dataPanel) {
      const lamp = await facePoint(page, dataPanel, 56, 10);
      await page.mouse.move(lamp.x, lamp.y);
      await page.mouse.down();
      await page.mouse.up();
      check(await waitFor(() => page.evaluate(() => window.panelView.logRows() >= 3), 15000, 250),
        'recording: the charts fill with the rows logged');
      await page.mouse.down();
      await page.mouse.up();
    } else {
      fs.writeFileSync(path.join(workdir, 'data_log.txt'), sampleLog(40, true));
      console.log('(no data panel on this panel: charting a log laid in the work folder)');
    }
    check(await waitFor(async () => (await page.textContent('#logstate')).includes('recording ended'), 15000, 250),
      'the page shows the recording as ended');
    const chartPixels = await page.evaluate(() => {
      const c = document.querySelector('#charts canvas');
      if (!c) return 0;
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - 0x1f) < 40 && Math.abs(d[i + 1] - 0x77) < 40 && Math.abs(d[i + 2] - 0xb4) < 40) n++;
      return n;
    });
    check(chartPixels > 30, 'a chart is drawn (line pixels in the first chart)', `(${chartPixels})`);
    await page.locator('#charts').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(ARTIFACTS, '04-charts.png'), fullPage: true });
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }), page.click('#download')]);
    const saved = path.join(ARTIFACTS, 'data_log.txt');
    await download.saveAs(saved);
    const log = fs.readFileSync(saved, 'utf8');
    check(log.startsWith('Recording Enabled\nindex\tTAS\tIAS') && log.endsWith('End recording\n'),
      'the downloaded data_log.txt is the whole log');

    // Controls.
    await page.click('#pause');
    const paused = await waitFor(async () => (await state(page)).paused, 10000);
    const t0 = (await state(page)).t;
    await sleep(600);
    check(paused && (await state(page)).t === t0, 'pause stops the flight');
    await page.click('#pause');
    await page.selectOption('#speed', '4');
    const s1 = await state(page);
    await sleep(1000);
    const s2 = await state(page);
    const rate = (s2.t - s1.t) / 1.0;
    check(!s2.paused && s2.speed === 4 && rate > 2.5, 'resume at 4x flies faster', `(${rate.toFixed(2)} s per s)`);
    await page.selectOption('#speed', '1');
    await page.click('#restart');
    check(await waitFor(async () => (await state(page)).t < 1.0, 10000), 'restart starts the flight again');

    check(consoleErrors.length === 0, 'the page logs no errors', consoleErrors.join(' | '));

    // The server refuses what a page elsewhere could send.
    const foreign = await rawRequest(port, { headers: { Host: `attacker.example:${port}` } });
    check(foreign.status === 403, 'a request with a foreign Host header is refused', `(${foreign.status})`);
    const body = JSON.stringify({ x: 20, y: 20, event: 'click' });
    const crossSite = await rawRequest(port, {
      method: 'POST', pathname: '/api/mouse', body,
      headers: { Host: `127.0.0.1:${port}`, Origin: 'http://attacker.example', 'Content-Type': 'application/json' },
    });
    check(crossSite.status === 403, 'a click posted from another origin is refused', `(${crossSite.status})`);
    const big = 'x'.repeat(100000);
    const oversized = await rawRequest(port, {
      method: 'POST', pathname: '/api/mouse', body: big,
      headers: { Host: `127.0.0.1:${port}`, 'Content-Type': 'application/json', 'Content-Length': big.length },
    });
    check(oversized.status === 413, 'an oversized body is refused', `(${oversized.status})`);
    const chunked = await rawRequest(port, {
      method: 'POST', pathname: '/api/mouse', body: big,
      headers: { Host: `127.0.0.1:${port}`, 'Content-Type': 'application/json', 'Transfer-Encoding': 'chunked' },
    });
    check(chunked.status === 411, 'a body without its length is refused', `(${chunked.status})`);
  } finally {
    if (context) await context.close();
    const code = await stopServer(child);
    check(code === 0, 'panelhost serve stops cleanly on SIGTERM', `(${code})`);
    fs.rmSync(userData, { recursive: true, force: true });
    fs.rmSync(workdir, { recursive: true, force: true });
  }
  if (FAULT_MODULES) await faultDialog();
}

async function stopServer(child) {
  if (child.exitCode !== null || child.signalCode !== null) return child.exitCode ?? child.signalCode;
  child.kill('SIGTERM');
  const code = await Promise.race([new Promise((r) => child.on('exit', (c) => r(c))), sleep(10000).then(() => 'hung')]);
  if (code === 'hung') child.kill('SIGKILL');
  return code;
}

function launch(userData) {
  return chromium.launchPersistentContext(userData, {
    executablePath: CHROMIUM,
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1400, height: 1000 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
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
    ['--panel', path.join(workdir, 'panel.cfg'), '--scenario', path.join(workdir, 'faulting.txt')],
    ['--modules', FAULT_MODULES]);
  let context;
  try {
    context = await launch(userData);
    const page = context.pages()[0] || (await context.newPage());
    await page.goto(child.pageUrl);
    const shown = await waitFor(() => page.evaluate(() => document.getElementById('fault').open), 15000);
    check(shown, 'a fault report appears as a dialog');
    const text = await page.textContent('#fault-text');
    check((await page.textContent('#fault-caption')) === 'Error' &&
      text.startsWith('An exception has occured.\nType: Access Violation.  Location: 0x'),
    'the dialog shows the caption and the message', JSON.stringify(text));
    check((await state(page)).paused, 'the flight waits while the report is open');
    await page.screenshot({ path: path.join(ARTIFACTS, '05-fault.png') });
    await page.click('#fault-ok');
    check(await waitFor(async () => !(await page.evaluate(() => document.getElementById('fault').open)) &&
      !(await state(page)).paused, 10000), 'OK closes the dialog and the flight goes on');
  } finally {
    if (context) await context.close();
    check((await stopServer(child)) === 0, 'the faulting panel\'s server stops cleanly');
    fs.rmSync(userData, { recursive: true, force: true });
    fs.rmSync(workdir, { recursive: true, force: true });
  }
}

main().catch((e) => { failed++; console.log(`FAILED - ${e.stack || e}`); }).finally(() => {
  console.log(`screenshots: ${ARTIFACTS}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
});
