// A flight replayed in a real browser (Debian's chromium through
// playwright-core): a served flight is watched live on a desktop and a
// phone, pressed, and paused at an update whose pictures are kept; then
// `panelhost serve --replay` opens its recording, the timeline is scrubbed
// by dragging, by typing a time and by stepping, and each screen must show
// the very pixels the live page showed at that update. Also: the page says
// it is a replay and refuses presses, its markers, the list of recorded
// flights, and a second flight laid over the charts.
//
//   node replay_browser_test.mjs --panelhost PATH --artifacts DIR
import { chromium } from 'playwright-core';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const PANELHOST = args.panelhost;
const ARTIFACTS = path.resolve(args.artifacts || 'replay-test-artifacts');
const CHROMIUM = '/usr/bin/chromium';

let passed = 0, failed = 0;
function check(ok, what, detail = '') {
  if (ok) { passed++; console.log(`ok - ${what}`); } else { failed++; console.log(`FAILED - ${what} ${detail}`); }
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function waitFor(fn, ms, step = 100) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v || Date.now() > end) return v;
    await sleep(step);
  }
}

const SCREENS = [
  { name: 'desktop', viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 },
  { name: 'phone', viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true },
];

function startServer(env, workdir, extra) {
  return new Promise((resolve, reject) => {
    const child = spawn(PANELHOST, ['serve', '--bind', '127.0.0.1', '--port', '0', '--workdir', workdir, ...extra],
      { stdio: ['ignore', 'pipe', 'pipe'], env });
    let out = '';
    const timer = setTimeout(() => reject(new Error('panelhost serve did not start in 30 s: ' + out)), 30000);
    child.stdout.on('data', (c) => {
      out += c;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) { clearTimeout(timer); resolve({ child, url: m[0] }); }
    });
    child.stderr.on('data', (c) => process.stderr.write(c));
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`panelhost serve ended (${code}): ${out}`)); });
  });
}
async function stopServer(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const code = await Promise.race([new Promise((r) => child.on('exit', (c) => r(c))), sleep(15000).then(() => 'hung')]);
  if (code === 'hung') child.kill('SIGKILL');
}

async function openPage(browser, screen, url, errors) {
  const context = await browser.newContext(screen);
  const page = await context.newPage();
  // The press refused on purpose (409) is said by the page, not an error of it.
  page.on('console', (m) => {
    if (m.type() === 'error' && !/status of 409/.test(m.text())) errors.push(`${screen.name}: ${m.text()}`);
  });
  page.on('pageerror', (e) => errors.push(`${screen.name}: ${e}`));
  await page.goto(url);
  await page.waitForFunction(() => window.panelView && window.panelView.frame() > 0, null, { timeout: 20000 });
  return { context, page };
}
// Every gauge canvas's pixels as the page shows them, as one fingerprint
// per gauge: its backing size and an FNV-1a hash of its RGBA bytes.
const pixels = (page) => page.evaluate(() => [...document.querySelectorAll('.gauge')].map((card) => {
  const c = card.querySelector('canvas');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let h = 0x811c9dc5;
  for (let i = 0; i < d.length; i++) { h ^= d[i]; h = Math.imul(h, 0x01000193) >>> 0; }
  return `${card.dataset.gauge} ${c.width}x${c.height} ${h.toString(16)}`;
}).join('; '));
const post = (page, p, body) => page.evaluate(([p, body]) => fetch(p, {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
}).then(async (r) => ({ status: r.status, body: await r.json() })), [p, body]);

async function main() {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'panelhost-replay-'));
  const env = { ...process.env, XDG_DATA_HOME: path.join(base, 'data') };
  const flights = path.join(base, 'data', 'panelhost', 'flights');
  const browser = await chromium.launch({
    executablePath: CHROMIUM, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-timer-throttling', '--disable-renderer-backgrounding'],
  });
  const errors = [];
  let server;
  try {
    // ---- live: a press, then paused at an update whose pictures are kept ----
    server = await startServer(env, path.join(base, 'live'), []);
    const live = [];
    for (const screen of SCREENS) live.push({ screen, ...(await openPage(browser, screen, server.url, errors)) });
    const desk = live[0].page;
    await waitFor(async () => (await desk.evaluate(() => window.panelView.status().updates)) > 40, 20000);
    // A press on the autopilot's first zone, from the page, as a pilot makes it.
    const pressed = await desk.evaluate(async () => {
      const panel = await fetch('/api/panel').then((r) => r.json());
      const g = panel.gauges.find((k) => k.zones.some((z) => z.clicks));
      const zone = g.zones.findIndex((z) => z.clicks);
      document.querySelector(`.gauge[data-gauge="${g.label}"] .zone[data-zone="${zone}"]`).click();
      await new Promise((r) => setTimeout(r, 500));
      return window.panelView.lastPress();
    });
    check(pressed && pressed.reached, 'live: a press from the page reaches its gauge', JSON.stringify(pressed));
    const marked = await post(desk, '/api/mark', { text: 'after the press' });
    check(marked.status === 200, 'live: the Mark goes into the flight\'s recording', JSON.stringify(marked));
    await sleep(1500);
    const paused = await post(desk, '/api/control', { action: 'pause' });
    check(paused.status === 200, 'live: paused');
    // What the pages show once every frame of the last update is in.
    await sleep(1500);
    const at = await desk.evaluate(() => fetch('/api/state').then((r) => r.json()));
    const liveShown = [];
    for (const l of live) {
      liveShown.push(await pixels(l.page));
      await l.page.screenshot({ path: path.join(ARTIFACTS, `live-${l.screen.name}.png`) });
    }
    console.log(`live paused at update ${at.updates}, t = ${at.t}`);
    for (const l of live) await l.context.close();
    await stopServer(server.child);
    server = null;
    const recorded = fs.readdirSync(flights).filter((f) => f.endsWith('.db'));
    check(recorded.length === 1, 'the served flight is recorded', recorded.join(', '));
    // A second flight to lay over the first: the built-in one, recorded by run.
    execFileSync(PANELHOST, ['run', '--record', path.join(flights, 'flight-second.db'), '--workdir', path.join(base, 'second')],
      { env, stdio: 'ignore' });

    // ---- the replay ----
    server = await startServer(env, path.join(base, 'replay'), ['--replay', path.join(flights, recorded[0])]);
    // The phone first: the desktop's part ends by going back to a live flight.
    for (const [i, screen] of [...SCREENS.entries()].reverse()) {
      const { context, page } = await openPage(browser, screen, server.url, errors);
      const name = screen.name;
      await page.waitForFunction(() => window.replayView.info() && window.replayView.markers().length > 0, null, { timeout: 20000 });
      const banner = await page.locator('#replay-banner').innerText();
      check(/Replay/.test(banner) && /no presses/.test(banner), `${name}: the page says plainly it is a replay`, banner);
      const markers = await page.evaluate(() => window.replayView.markers());
      check(markers.some((m) => m.kind === 'press') && markers.some((m) => m.kind === 'pilot' && m.text === 'after the press'),
        `${name}: the timeline marks the press and the pilot's mark`, JSON.stringify(markers.slice(0, 4)));
      check(await page.locator('#mark').isHidden(), `${name}: no Mark button on a replay`);

      // Scrub by dragging the timeline: the cursor and the panel move with it.
      const before = await pixels(page);
      const slider = await page.locator('#replay-slider').boundingBox();
      const y = slider.y + slider.height / 2;
      await page.mouse.move(slider.x + 4, y);
      await page.mouse.down();
      for (let k = 1; k <= 6; k++) await page.mouse.move(slider.x + (slider.width * k) / 10, y);
      await page.mouse.up();
      const dragged = await waitFor(() => page.evaluate(() => window.replayView.update() > 0 && window.replayView.cursor() > 0), 15000);
      check(dragged, `${name}: dragging the timeline seeks, and the charts' cursor follows`,
        String(await page.evaluate(() => [window.replayView.update(), window.replayView.cursor()])));
      check(await waitFor(async () => (await pixels(page)) !== before, 10000), `${name}: the panel shows the update dragged to`);

      // Typing the paused update's time: the very pixels the live page showed then.
      await page.locator('#replay-time').fill(String(at.t));
      await page.locator('#replay-time').press('Enter');
      const landed = await waitFor(() => page.evaluate((u) => window.replayView.update() === u, at.updates), 20000);
      check(landed, `${name}: typing t = ${at.t} s goes to update ${at.updates}`, String(await page.evaluate(() => window.replayView.update())));
      const same = await waitFor(async () => (await pixels(page)) === liveShown[i], 15000);
      check(same, `${name}: at update ${at.updates} every gauge shows the live frame's pixels`,
        `\n  live:   ${liveShown[i]}\n  replay: ${await pixels(page)}`);
      await page.screenshot({ path: path.join(ARTIFACTS, `replay-${name}.png`) });

      // One update back and on again: the same pixels once more.
      await page.locator('#replay-back').click();
      await waitFor(() => page.evaluate((u) => window.replayView.update() === u - 1, at.updates), 20000);
      await page.locator('#replay-forward').click();
      await waitFor(() => page.evaluate((u) => window.replayView.update() === u, at.updates), 20000);
      check(await waitFor(async () => (await pixels(page)) === liveShown[i], 15000),
        `${name}: one update back and on again shows the live frame's pixels again`);

      // A press is refused, and said.
      const refused = await post(page, '/api/mouse', { x: 20, y: 20, event: 'click' });
      check(refused.status === 409 && /replay/.test(refused.body.error), `${name}: a press is refused`, JSON.stringify(refused));

      if (name === 'desktop') {
        // Speed, and the second flight laid over the charts at their starts.
        await page.locator('#replay-rate').selectOption('16');
        check(await waitFor(() => page.evaluate(() => window.panelView.status().rate === 16), 5000), 'the replay flies at 16x when asked');
        await page.locator('#replay-compare').selectOption('flight-second.db');
        check(await waitFor(() => page.evaluate(() => window.replayView.other() === 'flight-second.db'), 10000),
          'a second flight is laid over the charts');
        const series = await page.evaluate(() => document.querySelectorAll('#replay-charts .u-legend .u-series').length);
        check(series >= 3 * 3, 'each chart names both flights', String(series));
        await page.screenshot({ path: path.join(ARTIFACTS, 'replay-compare-desktop.png') });
        // The list of recorded flights names both.
        await page.locator('#flights-open').click();
        await page.locator('#flights').waitFor({ state: 'visible', timeout: 10000 });
        const listed = await page.locator('#flights-list').innerText();
        check(/flight-second\.db/.test(listed) && listed.includes(recorded[0]), 'the recorded flights are listed to open', listed);
        await page.screenshot({ path: path.join(ARTIFACTS, 'replay-flights-desktop.png') });
        const listedLinks = await page.locator('#flights-list a[aria-label$=" of flight-second.db"]').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
        check(listedLinks.length === 5 && listedLinks.every((h) => h.endsWith('?file=flight-second.db')),
          'each listed flight has its five downloads', JSON.stringify(listedLinks));
        const got = await page.evaluate(async (h) => { const r = await fetch(h); return { status: r.status, body: await r.text() }; }, listedLinks[0]);
        check(got.status === 200 && got.body.startsWith('time_utc,'), 'a listed flight\'s download is its export', got.body.slice(0, 200));
        await page.locator('#flights-list button[aria-label="Open flight-second.db"]').click();
        check(await waitFor(() => page.evaluate(() => window.replayView.info()?.file === 'flight-second.db'), 20000),
          'a listed flight opens in the page', String(await page.evaluate(() => window.replayView.info()?.file)));
        const exportLinks = () => page.locator('#exports a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
        check((await exportLinks()).every((h) => h.endsWith('?file=flight-second.db')),
          'the links under the panel export the replayed flight', JSON.stringify(await exportLinks()));
        await page.locator('#replay-live').click();
        check(await waitFor(() => page.evaluate(() => !window.replayView.info() && !document.querySelector('#mark').hidden), 20000),
          'back to the live flight: no timeline, and the Mark button');
        check((await exportLinks()).every((h) => /^\/api\/export\/\w+$/.test(h)), 'back live, the links export the live flight',
          JSON.stringify(await exportLinks()));
        const live = await post(page, '/api/mouse', { x: 20, y: 20, event: 'click' });
        check(live.status === 200, 'the live flight takes presses again', JSON.stringify(live));
      }
      await context.close();
    }
  } catch (e) {
    check(false, 'the replay test ran to its end', String(e.stack || e));
  } finally {
    if (server) await stopServer(server.child);
    await browser.close();
    fs.rmSync(base, { recursive: true, force: true });
  }
  check(!errors.length, 'no errors in the pages\' consoles', errors.join('\n'));
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main();
