// The page of `panelhost serve`. One WebSocket brings everything the server
// pushes: the panel's changed tiles, the flight's state, the events raised,
// fault reports and new rows of the flight data log. Actions go back as
// small JSON POSTs, and every refusal is shown with its reason.
'use strict';

const $ = (id) => document.getElementById(id);
const STRIP = 600; // samples a strip chart shows (five minutes at two a second)
const EVENTS_SHOWN = 12;
const HELP_IDLE = 'Point at a gauge, tap it or Tab to its controls and readouts for its help.';

const view = {
  frame: 0, frameTimes: [], frameListeners: [], panel: null, status: null, events: [],
  charts: [], log: null, inputs: [], connected: false, cards: [], scale: 0, colours: ['#444'],
  serverStarted: null, flightNumber: null, lastPress: null, access: 'full', reloadSeq: 0,
};
// A watching link's page presses nothing: it says so at the top, and no
// control looks or acts pressable.
const watching = () => view.access === 'watch';
const WATCHING_TIP = 'This link only watches: the pilot\'s link presses.';
window.panelView = {
  framesPerSecond: () => countRecent(view.frameTimes),
  frame: () => view.frame,
  status: () => view.status,
  events: () => view.events,
  chartCount: () => view.charts.length,
  logRows: () => (view.log ? view.log.data[0].length : 0),
  // The value range a chart's scale shows.
  chartRange: (i) => { const u = view.charts[i < 0 ? view.charts.length + i : i]; return [u.scales.y.min, u.scales.y.max]; },
  connected: () => view.connected,
  // Each gauge shown: its label, its canvas's backing store and its size on the page.
  gauges: () => view.cards.map((c) => {
    const r = c.card.getBoundingClientRect();
    const digit = Math.min(...(c.g.readouts || []).filter((x, i) => c.readouts[i]).map((x) => x.digit || Infinity));
    return { label: c.g.label, name: c.g.name, box: c.box, backing: [c.canvas.width, c.canvas.height], css: [r.width, r.height],
      rect: [r.left, r.top, r.right, r.bottom], digit: Number.isFinite(digit) ? (digit * r.width) / c.box[2] : null };
  }),
  wantedScale: () => wantedScale(),
  lastPress: () => view.lastPress,
  access: () => view.access,
  // Whether a pilot's input has a value under way or waiting to go.
  pilotSending: () => view.inputs.some((i) => i.sending()),
  // The mean colour of a panel rectangle as a gauge's canvas shows it.
  mean: (label, [x, y, w, h]) => {
    const c = view.cards.find((k) => k.g.label === label && inside([x, y, w, h], k.box));
    const s = view.scale || 1;
    const d = c.ctx.getImageData(Math.round((x - c.box[0]) * s), Math.round((y - c.box[1]) * s),
      Math.max(1, Math.round(w * s)), Math.max(1, Math.round(h * s))).data;
    const sum = [0, 0, 0];
    for (let i = 0; i < d.length; i += 4) { sum[0] += d[i]; sum[1] += d[i + 1]; sum[2] += d[i + 2]; }
    return sum.map((v) => (v * 4) / d.length);
  },
  // Resolves after the first frame drawn for which test() holds.
  afterFrame: (test) => new Promise((resolve) => view.frameListeners.push({ test, resolve })),
};

function countRecent(times) {
  const now = performance.now();
  while (times.length && now - times[0] > 1000) times.shift();
  return times.length;
}

// Sets a text only when it changes, so that the page is not laid out again for nothing.
function setText(el, text) { if (el.textContent !== text) el.textContent = text; }
// What a control holds, as a number (NaN when it holds none).
const numberIn = (el) => Number(el.value);

// ---- messages to the user ------------------------------------------------------

let noticeTimer = 0;
function notice(text, kind = 'error', ms = 6000) {
  const box = $('notice');
  setText($('notice-text'), text);
  box.className = kind;
  box.hidden = false;
  clearTimeout(noticeTimer);
  if (ms) noticeTimer = setTimeout(() => { box.hidden = true; }, ms);
}
$('notice-close').addEventListener('click', () => { $('notice').hidden = true; });

// An action: a refusal or a lost server is said, never swallowed.
async function post(path, body, what) {
  try {
    const r = await fetch(path, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    });
    const answer = await r.json().catch(() => ({}));
    if (!r.ok) notice(`${what}: refused (${r.status}): ${answer.error || r.statusText}`);
    return r.ok ? answer : null;
  } catch (e) {
    notice(`${what}: the server did not answer (${e.message})`);
    return null;
  }
}

// ---- the stream ------------------------------------------------------------------

let retry = 500;
async function connect() {
  // The gauges laid out first, so that the stream asks the scale this screen needs.
  if (!view.panel) {
    try {
      const r = await fetch('/api/panel');
      if (r.ok) showPanel(await r.json());
    } catch (e) { /* the stream says the server is lost */ }
  }
  view.streamScale = wantedScale();
  // A gauge's own page asks for that gauge alone: nothing else is painted for it.
  const gauge = SINGLE ? `&gauge=${encodeURIComponent(SINGLE)}` : '';
  const ws = new WebSocket(`ws://${location.host}/api/stream?scale=${view.streamScale}${gauge}`);
  view.ws = ws;
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => {
    ws.live = true;
    // A stream opened for a new scale takes over from the old one only now.
    if (view.replaced) {
      view.replaced.live = false;
      view.replaced.close();
      view.replaced = null;
      // The screen changed again meanwhile: once more.
      if (wantedScale() !== view.streamScale) window.dispatchEvent(new Event('resize'));
    }
    view.connected = true;
    retry = 500;
    document.body.classList.remove('lost');
    $('lost').hidden = true;
  };
  ws.onmessage = (m) => {
    if (!ws.live) return;
    if (typeof m.data === 'string') heard(JSON.parse(m.data)); else onFrame(m.data);
  };
  ws.onclose = () => {
    if (ws.replaced) return; // a stream at another scale took over
    if (view.replaced) { view.replaced.replaced = true; view.replaced.close(); view.replaced = null; }
    view.connected = false;
    // Greyed, and said until the server is back: nothing on the panel is live.
    document.body.classList.add('lost');
    $('lost').hidden = false;
    setText($('run'), 'server lost');
    setText($('fps'), '');
    setTimeout(connect, retry);
    retry = Math.min(5000, retry * 2);
  };
}

// Other parts of the page (replay.js) see every message after this page.
window.panelHooks = { message: [] };
function heard(m) {
  onMessage(m);
  for (const hook of window.panelHooks.message) hook(m);
}

function onMessage(m) {
  switch (m.type) {
    case 'hello':
      setText($('flight'), `— ${m.flight.name}`);
      showAccess(m.access || 'full');
      if (m.chart_colours && m.chart_colours.length) view.colours = m.chart_colours;
      if (view.serverStarted !== null && m.server.started !== view.serverStarted)
        notice('The server started again: the flight started over.', 'info', 0);
      view.serverStarted = m.server.started;
      view.flightNumber = m.panel.flight_number;
      showPanel(m.panel);
      makePilotInputs(m.pilot_inputs);
      view.events = [];
      addEvents(m.events);
      showStatus(m.status);
      showFaults(m.faults);
      showDownload(m.log.file);
      view.logStart = m.log.start || '';
      showLog(m.log);
      break;
    case 'panel':
      if (m.panel.flight_number !== view.flightNumber) {
        view.flightNumber = m.panel.flight_number;
        notice('The flight started over.', 'info');
        view.events = [];
        $('events').replaceChildren();
        resetCharts();
        setText($('logstate'), '— nothing recorded in this flight yet');
      }
      showPanel(m.panel);
      break;
    case 'status': showStatus(m.status); break;
    case 'events': addEvents(m.events); break;
    case 'faults': showFaults(m.faults); break;
    case 'log': showLog(m); break;
  }
}

// ---- the gauges ----------------------------------------------------------------------

// This page shows one gauge alone when its path names it (/gauge/nav).
const SINGLE = location.pathname.startsWith('/gauge/') ? decodeURIComponent(location.pathname.slice(7)) : null;
if (SINGLE) document.body.classList.add('single');
const REACH = 22; // CSS px around a zone a finger's tap still reaches (a 44 px target)

// Each gauge on a canvas of its own, or a wide gauge on a few, each showing
// a slice of its picture (a column of readouts) when whole it would be too
// small to read: the panel's frames are drawn into the canvases they cover,
// so that the gauges can stand where the screen has room.
function showPanel(panel) {
  const same = view.panel && JSON.stringify(view.panel.gauges) === JSON.stringify(panel.gauges);
  view.panel = panel;
  // The same gauges (a stream opened again): the canvases keep their picture.
  if (same && view.cards.length) { layOut(); return; }
  view.shown = panel.gauges.filter((g) => !SINGLE || g.name === SINGLE || g.label === SINGLE);
  view.cards = [];
  view.pieces = '';
  const shown = view.shown;
  $('gauges').setAttribute('aria-label', `The instrument panel: ${shown.map((g) => g.title).join(', ')}.`);
  if (SINGLE) {
    document.title = `${shown.length ? shown[0].title : SINGLE} — panelhost`;
    setText($('page-title'), shown.length ? shown[0].title : SINGLE);
  }
  if (SINGLE && !shown.length) notice(`The panel has no gauge named ${SINGLE}.`, 'error', 0);
  $('gauge-links').replaceChildren(...panel.gauges.flatMap((g, i) => {
    const a = document.createElement('a');
    a.href = `/gauge/${encodeURIComponent(g.name)}`;
    a.textContent = g.title;
    return i ? [document.createTextNode(' · '), a] : [a];
  }));
  view.scale = 0; // the next frame sizes the canvases
  layOut();
}

const inside = (b, box) => {
  const cx = b[0] + b[2] / 2, cy = b[1] + b[3] / 2;
  return cx >= box[0] && cx < box[0] + box[2] && cy >= box[1] && cy < box[1] + box[3];
};

// A card: one canvas showing `box` (panel pixels) of gauge g, with a button
// over each of its zones and a stop for each of its readouts that lie there.
function makeCard(g, box, first) {
  const card = document.createElement('div');
  card.className = 'gauge';
  card.dataset.gauge = g.label;
  const canvas = document.createElement('canvas');
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', first ? g.title : `${g.title} (continued)`);
  canvas.width = canvas.height = 1;
  const zones = g.zones.map((z, i) => {
    if (!inside(z.box, box)) return null;
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'zone';
    b.dataset.zone = String(i);
    b.setAttribute('aria-label', z.line || `${g.title}: control ${i + 1}`);
    if (watching()) b.setAttribute('aria-disabled', 'true');
    if (z.steps || z.turns) b.setAttribute('aria-keyshortcuts', 'ArrowUp ArrowDown + -');
    b.addEventListener('click', () => press(card.info, i, 'click'));
    b.addEventListener('keydown', (ev) => {
      const dir = { ArrowUp: 'step-up', ArrowRight: 'step-up', '+': 'step-up', '=': 'step-up',
        ArrowDown: 'step-down', ArrowLeft: 'step-down', '-': 'step-down' }[ev.key];
      if (!dir) return;
      // A target steps; a gauge whose halves turn it is clicked on the half that turns it that way.
      const half = g.zones.findIndex((k) => k.turns === (dir === 'step-up' ? 'up' : 'down'));
      if (!z.steps && half < 0) return;
      ev.preventDefault();
      if (z.steps) press(card.info, i, dir); else press(card.info, half, 'click');
    });
    b.addEventListener('focus', () => explain(card.info, i));
    b.addEventListener('blur', () => { $('tip').hidden = true; });
    card.appendChild(b);
    return b;
  });
  // The readouts after the controls, one stop of Tab for them all: the
  // arrows step from one to the next (across the gauge's slices), and each
  // says what it shows.
  const all = g.readouts || [];
  const readouts = all.map((r, i) => {
    if (!inside(r.box, box)) return null;
    const el = document.createElement('span');
    el.className = 'readout';
    el.dataset.readout = String(i);
    el.tabIndex = i ? -1 : 0;
    el.setAttribute('role', 'img');
    el.setAttribute('aria-label', `${g.title}: readout ${i + 1} of ${all.length}`);
    el.setAttribute('aria-describedby', 'tip');
    el.setAttribute('aria-keyshortcuts', 'ArrowRight ArrowDown ArrowLeft ArrowUp Home End');
    el.addEventListener('focus', () => explainReadout(card.info, i));
    el.addEventListener('blur', () => { $('tip').hidden = true; hover.near = null; });
    el.addEventListener('keydown', (ev) => {
      const to = { ArrowRight: i + 1, ArrowDown: i + 1, ArrowLeft: i - 1, ArrowUp: i - 1, Home: 0, End: all.length - 1 }[ev.key];
      if (to === undefined) return;
      ev.preventDefault();
      const k = Math.max(0, Math.min(all.length - 1, to));
      const next = view.cards.filter((c) => c.g === g).map((c) => c.readouts[k]).find((x) => x);
      if (!next || next === el) return;
      el.tabIndex = -1;
      next.tabIndex = 0;
      next.focus();
    });
    card.appendChild(el);
    return el;
  });
  card.prepend(canvas);
  card.info = { g, box, card, canvas, ctx: canvas.getContext('2d', { alpha: false }), zones, readouts };
  pointerOn(card.info);
  return card.info;
}

// The cards a layout asks, made anew only when its pieces change; a new
// card takes the picture the old ones of its gauge held, so that nothing
// goes blank until the next frame.
function useCards(pieces) {
  const key = JSON.stringify(pieces.map((p) => [p.g.label, p.box]));
  if (key === view.pieces) return;
  view.pieces = key;
  const old = view.cards;
  const s = view.scale;
  view.cards = pieces.map((p, k) => {
    const c = makeCard(p.g, p.box, !k || pieces[k - 1].g !== p.g);
    if (s) {
      c.canvas.width = Math.max(1, Math.round(p.box[2] * s));
      c.canvas.height = Math.max(1, Math.round(p.box[3] * s));
      for (const o of old) if (o.g.label === p.g.label && o.canvas.width > 1)
        c.ctx.drawImage(o.canvas, Math.round((o.box[0] - p.box[0]) * s), Math.round((o.box[1] - p.box[1]) * s));
    }
    return c;
  });
  $('gauges').replaceChildren(...view.cards.map((c) => c.card));
  if (hover.card && !view.cards.includes(hover.card)) { hover.card = null; $('tip').hidden = true; }
}

// Digits a pilot reads at a glance: the smallest a gauge's own page shows
// and the smallest the whole panel's page shows, in CSS pixels.
const DIGIT_OWN = 12, DIGIT_MAIN = 9;
// The smallest digit of a gauge (panel pixels), when the server knows its fonts.
const smallestDigit = (g) => Math.min(...(g.readouts || []).map((r) => r.digit || Infinity));

// The widest pictures the server paints for this page, as CSS pixels per
// panel pixel: beyond them a canvas would be stretched past 1/0.97 of the
// device's pixel. The page's picture is its one gauge or the whole panel.
const MAX_SCALE = 8, MAX_PICTURE_PIXELS = 4096 * 2560;
function largestScale() {
  const p = view.panel;
  const g = SINGLE && view.shown && view.shown.length === 1 ? view.shown[0] : null;
  const area = g ? g.box[2] * g.box[3] : p ? p.width * p.height : 0;
  let s = MAX_SCALE;
  while (s > 1 && area * s * s > MAX_PICTURE_PIXELS) s--;
  return s;
}
const cssLimit = () => largestScale() / (0.97 * window.devicePixelRatio);

// Where a gauge may be cut: at the left edge of a zone or a readout that no
// other crosses, so that no window, label or button is split.
function cutsOf(g) {
  const boxes = [...g.zones.map((z) => z.box), ...(g.readouts || []).map((r) => r.box)];
  const [bx, , bw] = g.box;
  return [...new Set(boxes.map((b) => b[0]))].filter((x) => x > bx && x < bx + bw &&
    !boxes.some((b) => b[0] < x && x < b[0] + b[2])).sort((a, b) => a - b);
}
// The gauge in n slices, the widest as narrow as its cuts allow (fewer when
// it cannot be cut so often).
function slicesOf(g, n) {
  const [bx, by, bw, bh] = g.box;
  const at = [bx, ...cutsOf(g), bx + bw];
  const parts = Math.min(n, at.length - 1);
  // best[k][j]: the narrowest widest slice cutting at[0..j] into k slices.
  const best = [at.map((x, j) => (j ? Infinity : 0))];
  for (let k = 1; k <= parts; k++) {
    best.push(at.map(() => Infinity));
    for (let j = 1; j < at.length; j++)
      for (let i = 0; i < j; i++) best[k][j] = Math.min(best[k][j], Math.max(best[k - 1][i], at[j] - at[i]));
  }
  // Filled from the left up to that width: the panel's columns in reading order.
  const widest = best[parts][at.length - 1], edges = [0];
  for (let j = 1; j < at.length; j++)
    if (at[j] - at[edges[edges.length - 1]] > widest) edges.push(j - 1);
  edges.push(at.length - 1);
  return edges.slice(1).map((j, k) => [at[edges[k]], by, at[j] - at[edges[k]], bh]);
}
// The fewest slices of g no wider than `width` panel pixels (the narrowest there are).
function slicesWithin(g, width) {
  let best = [g.box];
  for (let n = 1; n <= cutsOf(g).length + 1; n++) {
    const s = slicesOf(g, n);
    if (Math.max(...s.map((b) => b[2])) < Math.max(...best.map((b) => b[2]))) best = s;
    if (Math.max(...s.map((b) => b[2])) <= width) return s;
  }
  return best;
}

const GAP = 8; // CSS px between cards

// Where the gauges stand and how large. Alone: filling its screen, in as
// few slices as keep its digits legible. Together: as on the panel when the
// panel's digits are legible so; else each gauge at a legible scale (as
// wide as a narrow screen where that is more), sliced where wider than the
// screen, row after row.
function layOut() {
  const p = view.panel;
  if (!p || !view.shown) return;
  const frame = $('frame');
  const limit = cssLimit();
  const pieces = [];
  if (SINGLE) {
    const top = frame.getBoundingClientRect().top + window.scrollY;
    const w = document.documentElement.clientWidth, h = window.innerHeight - top;
    let y = 0;
    for (const g of view.shown) {
      const digit = smallestDigit(g);
      let best = null;
      for (let n = 1; n <= cutsOf(g).length + 1; n++) {
        const slices = slicesOf(g, n);
        if (best && slices.length === best.slices.length) continue;
        const tall = slices.reduce((a, b) => a + b[3], 0);
        const s = Math.min(limit, w / Math.max(...slices.map((b) => b[2])), (h - GAP * (slices.length - 1)) / tall);
        if (!best || s > best.s) best = { slices, s };
        if (!(digit * best.s < DIGIT_OWN * 1.05)) break; // legible (or no digits known): no more cuts
      }
      for (const b of best.slices) {
        pieces.push({ g, box: b, x: 0, y, w: b[2] * best.s, h: b[3] * best.s });
        y += b[3] * best.s + GAP;
      }
    }
    frame.style.height = `${h}px`;
  } else {
    const room = frame.clientWidth;
    const whole = Math.min(room / p.width, 3, Math.max(1, (window.innerHeight * 0.75) / p.height), limit);
    const legible = (g, s) => !(smallestDigit(g) * s < DIGIT_MAIN * 1.05);
    if (room >= 700 && view.shown.every((g) => legible(g, whole))) {
      for (const g of view.shown) {
        const [bx, by, bw, bh] = g.box;
        pieces.push({ g, box: g.box, x: bx * whole, y: by * whole, w: bw * whole, h: bh * whole });
      }
      frame.style.height = `${p.height * whole}px`;
    } else {
      // In the panel's columns: left to right, each top to bottom.
      const order = view.shown.slice().sort((a, b) => a.box[0] - b.box[0] || a.box[1] - b.box[1]);
      let x = 0, y = 0, row = 0;
      for (const g of order) {
        const digit = smallestDigit(g);
        const needed = Number.isFinite(digit) ? (DIGIT_MAIN * 1.05) / digit : 0;
        // As wide as a narrow screen, or as on the panel, and no smaller than legible.
        const s = Math.min(limit, Math.max(needed, room < 700 ? room / g.box[2] : whole));
        for (const b of slicesWithin(g, room / s)) {
          const w = b[2] * s, h = b[3] * s;
          if (x > 0 && x + w > room) { x = 0; y += row + GAP; row = 0; }
          pieces.push({ g, box: b, x, y, w, h });
          x += w + GAP;
          row = Math.max(row, h);
        }
      }
      frame.style.height = `${y + row}px`;
    }
  }
  useCards(pieces);
  pieces.forEach((pc, k) => place(view.cards[k], pc.x, pc.y, pc.w, pc.h));
}
function place(c, x, y, w, h) {
  Object.assign(c.card.style, { left: `${x}px`, top: `${y}px`, width: `${w}px`, height: `${h}px` });
  const [bx, by, bw, bh] = c.box;
  const at = (el, [rx, ry, rw, rh]) => Object.assign(el.style, {
    left: `${((rx - bx) * 100) / bw}%`, top: `${((ry - by) * 100) / bh}%`,
    width: `${(rw * 100) / bw}%`, height: `${(rh * 100) / bh}%`,
  });
  c.g.zones.forEach((z, i) => c.zones[i] && at(c.zones[i], z.box));
  (c.g.readouts || []).forEach((r, i) => c.readouts[i] && at(c.readouts[i], r.box));
}
// A resize or a rotation: the gauges laid out again and, when the screen
// now needs another scale, a stream opened asking it. The old one goes on
// until the new one is open and is then closed without the lost-server
// path; the canvases keep their picture until the new stream's first frame.
// The header grows or shrinks with what its status line says: a gauge's
// page fills what is left below it.
if (window.ResizeObserver) new ResizeObserver(() => layOut()).observe(document.querySelector('header'));
let resizeTimer = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    layOut();
    if (view.ws && view.ws.live && !view.replaced && wantedScale() !== view.streamScale) {
      view.replaced = view.ws;
      view.replaced.replaced = true;
      connect();
    }
  }, 100);
});

// Device pixels per panel pixel the page's gauges need: the whole scale
// that draws each canvas with at least 0.97 of a picture pixel a device
// pixel, within what a picture may hold (the server holds to the same).
function wantedScale() {
  let s = 1;
  for (const c of view.cards || []) {
    const r = c.card.getBoundingClientRect();
    if (r.width > 0) s = Math.max(s, (0.97 * r.width * window.devicePixelRatio) / c.box[2]);
  }
  return Math.min(largestScale(), Math.max(1, Math.ceil(s - 1e-6)));
}
// ---- frames ------------------------------------------------------------------------

// A frame: 4-byte length, a JSON header with the changed rects, then one PNG
// holding them top to bottom. Frames are drawn in the order they came.
let drawing = Promise.resolve();
function onFrame(buffer) {
  const n = new DataView(buffer).getUint32(0, true);
  const header = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, n)));
  const png = new Blob([new Uint8Array(buffer, 4 + n)], { type: 'image/png' });
  drawing = drawing.then(() => drawFrame(header, png)).catch(() => {});
}

async function drawFrame(h, png) {
  // The picture is the panel's own pixels: no colour conversion to pay for.
  const atlas = await createImageBitmap(png, { colorSpaceConversion: 'none' });
  const s = view.panel ? h.width / view.panel.width : 1;
  view.scale = s;
  for (const c of view.cards) {
    const w = Math.max(1, Math.round(c.box[2] * s)), hh = Math.max(1, Math.round(c.box[3] * s));
    if (c.canvas.width !== w || c.canvas.height !== hh) { c.canvas.width = w; c.canvas.height = hh; }
  }
  let ay = 0;
  for (const [x, y, w, hh] of h.rects) {
    for (const c of view.cards) {
      const gx = Math.round(c.box[0] * s), gy = Math.round(c.box[1] * s);
      if (x >= gx + c.canvas.width || y >= gy + c.canvas.height || x + w <= gx || y + hh <= gy) continue;
      c.ctx.drawImage(atlas, 0, ay, w, hh, x - gx, y - gy, w, hh);
    }
    ay += hh;
  }
  atlas.close();
  view.frame = h.seq;
  view.frameTimes.push(performance.now());
  if (view.frameListeners.length) {
    view.frameListeners = view.frameListeners.filter((l) => {
      if (!l.test()) return true;
      l.resolve(performance.now());
      return false;
    });
  }
}

// ---- hands on the gauges ---------------------------------------------------------------

// The panel point under a page point over a gauge's card.
function panelPoint(c, ev) {
  const r = c.canvas.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return null;
  const [bx, by, bw, bh] = c.box;
  const x = bx + Math.floor(((ev.clientX - r.left) * bw) / r.width);
  const y = by + Math.floor(((ev.clientY - r.top) * bh) / r.height);
  if (x < bx || y < by || x >= bx + bw || y >= by + bh) return null;
  return { x, y, cssPerPixel: r.width / bw };
}

// The zone a finger meant: the one under it, or else the nearest within reach.
function zoneAt(c, p, finger) {
  let best = -1, bestDistance = Infinity;
  c.g.zones.forEach((z, i) => {
    if (!c.zones[i]) return; // on another slice
    const [zx, zy, zw, zh] = z.box;
    const dx = Math.max(zx - p.x, 0, p.x - (zx + zw - 1)), dy = Math.max(zy - p.y, 0, p.y - (zy + zh - 1));
    const d = Math.hypot(dx, dy) * p.cssPerPixel;
    if (d < bestDistance) { best = i; bestDistance = d; }
  });
  return bestDistance === 0 || (finger && bestDistance <= REACH) ? best : -1;
}
const centre = (z) => ({ x: z.box[0] + Math.floor(z.box[2] / 2), y: z.box[1] + Math.floor(z.box[3] / 2) });

// A press of a zone: a click or a step, at the zone's middle.
function press(c, i, event) {
  const p = centre(c.g.zones[i]);
  return sendMouse(c, p, event, i);
}
function sendMouse(c, p, event, zone) {
  if (watching()) return Promise.resolve(null);
  return post('/api/mouse', { x: p.x, y: p.y, event }, event === 'click' ? 'Click' : 'Turn').then((a) => {
    view.lastPress = { gauge: c.g.label, zone, event, reached: !!(a && a.reached) };
    // The help may change with what the press did ("engage" becomes "release"),
    // if the zone still has the help then: not when the focus went on to a readout.
    const same = () => hover.card === c && hover.zone === zone && !hover.near;
    if (a && same()) setTimeout(() => { if (same()) explain(c, zone); }, 120);
    return a;
  });
}

// near: the readout focused, whose help the tooltip stands beside
const hover = { key: '', busy: false, pending: null, card: null, zone: -1, near: null };

async function askHover(c, p, zone) {
  hover.busy = true;
  try {
    const r = await fetch(`/api/hover?x=${p.x}&y=${p.y}`);
    if (r.ok) showHover(c, await r.json(), zone);
  } catch (e) { /* the next move asks again */ }
  hover.busy = false;
  if (hover.pending) {
    const next = hover.pending;
    hover.pending = null;
    askHover(...next);
  }
}
function explain(c, zone, p) {
  hover.card = c;
  hover.zone = zone;
  hover.near = null;
  askHover(c, zone >= 0 ? centre(c.g.zones[zone]) : p || { x: c.box[0], y: c.box[1] }, zone);
}

// A readout focused: its help asked at its middle, shown while it keeps the
// focus. Its name becomes what it shows, for a screen reader coming back.
async function explainReadout(c, i) {
  const el = c.readouts[i];
  const [x, y, w, h] = c.g.readouts[i].box;
  hover.card = c;
  hover.zone = -1;
  hover.near = el;
  try {
    const r = await fetch(`/api/hover?x=${x + Math.floor(w / 2)}&y=${y + Math.floor(h / 2)}`);
    if (!r.ok) return;
    const answer = await r.json();
    if (answer.readout) el.setAttribute('aria-label', `${answer.title}: ${answer.readout}`);
    if (hover.near === el) showHover(c, answer, -1);
  } catch (e) { /* focused again, it asks again */ }
}

function showHover(c, h, zone) {
  // Watching, a zone is no control: its help would say what a press does.
  const control = h.gauge && !h.readout && (zone >= 0 || !!h.action);
  c.canvas.style.cursor = h.gauge && h.cursor && !watching() ? h.cursor.css : 'default';
  setText($('help'), !h.gauge ? HELP_IDLE : watching() && control ? `${h.title}: ${WATCHING_TIP}` : h.line);
  const text = !h.gauge ? '' : watching() && control ? WATCHING_TIP : h.readout ? h.line.slice(h.title.length + 2)
    : h.action || (h.help && h.help.text) || h.tooltip;
  const tip = $('tip');
  if (!text || hover.card !== c) { tip.hidden = true; return; }
  setText(tip, text);
  tip.hidden = false;
  placeTip(c, zone);
}

// Next to the finger, over no other gauge: above or below the gauge, or
// else inside it at the edge away from the zone.
function placeTip(c, zone) {
  const tip = $('tip');
  const frame = $('frame').getBoundingClientRect();
  const card = c.card.getBoundingClientRect();
  const w = tip.offsetWidth, h = tip.offsetHeight;
  const left = Math.max(0, Math.min(card.left - frame.left, frame.width - w));
  const z = hover.near ? hover.near.getBoundingClientRect() : zone >= 0 && c.zones[zone] ? c.zones[zone].getBoundingClientRect() : card;
  const upper = z.top + z.height / 2 < card.top + card.height / 2;
  const spots = [
    card.top - frame.top - h - 4, card.bottom - frame.top + 4,
    upper ? card.bottom - frame.top - h - 2 : card.top - frame.top + 2,
  ];
  const others = view.cards.filter((o) => o !== c).map((o) => o.card.getBoundingClientRect());
  const clear = (top) => top >= 0 && others.every((o) =>
    frame.left + left + w <= o.left || o.right <= frame.left + left || frame.top + top + h <= o.top || o.bottom <= frame.top + top);
  const top = spots.find(clear) ?? spots[2];
  tip.style.left = `${Math.round(left)}px`;
  tip.style.top = `${Math.round(top)}px`;
}

function pointerOn(c) {
  const canvas = c.canvas;
  canvas.addEventListener('mousemove', (ev) => {
    const p = panelPoint(c, ev);
    if (!p) return;
    const key = `${p.x},${p.y}`;
    if (key === hover.key) return;
    hover.key = key;
    hover.card = c;
    hover.near = null;
    hover.zone = zoneAt(c, p, false);
    if (hover.busy) hover.pending = [c, p, hover.zone];
    else askHover(c, p, hover.zone);
  });
  canvas.addEventListener('mouseleave', () => {
    $('tip').hidden = true;
    hover.key = '';
    setText($('help'), HELP_IDLE);
  });
  // A press: the mouse's where it points, a finger's on the zone it meant.
  canvas.addEventListener('pointerdown', (ev) => {
    if (ev.button !== 0) return;
    const p = panelPoint(c, ev);
    if (!p) return;
    ev.preventDefault();
    const finger = ev.pointerType === 'touch' || ev.pointerType === 'pen';
    const zone = zoneAt(c, p, finger);
    if (watching()) { hover.card = c; hover.zone = zone; explain(c, zone, p); return; }
    if (finger) {
      hover.card = c;
      if (zone < 0) { explain(c, -1, p); return; }
      hover.zone = zone;
      explain(c, zone);
    }
    const at = finger ? centre(c.g.zones[zone]) : p;
    // A knob or a target turns by a vertical drag; a press without one is a click.
    if (zone >= 0 && (c.g.zones[zone].steps || c.g.zones.some((z) => z.turns))) {
      drag = { c, zone, at, y: ev.clientY, steps: 0, id: ev.pointerId };
      canvas.setPointerCapture(ev.pointerId);
      return;
    }
    sendMouse(c, at, 'click', zone);
  });
  canvas.addEventListener('pointermove', (ev) => {
    if (!drag || drag.id !== ev.pointerId) return;
    const steps = Math.trunc((drag.y - ev.clientY) / DRAG_STEP);
    for (; drag.steps < steps; drag.steps++) turn(drag, 'up');
    for (; drag.steps > steps; drag.steps--) turn(drag, 'down');
  });
  const release = (ev) => {
    if (!drag || drag.id !== ev.pointerId) return;
    const d = drag;
    drag = null;
    if (ev.type === 'pointerup' && d.steps === 0 && !d.turned) sendMouse(d.c, d.at, 'click', d.zone);
  };
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);
  // A finger dragging a knob or a target turns it: the page does not take
  // the move for a scroll (which would cancel the drag), elsewhere it does.
  canvas.addEventListener('touchmove', (ev) => { if (drag && drag.c === c) ev.preventDefault(); }, { passive: false });
  canvas.addEventListener('wheel', (ev) => {
    const p = panelPoint(c, ev);
    if (!p) return;
    const zone = zoneAt(c, p, false);
    if (zone < 0 || !c.g.zones[zone].steps || watching()) return;
    ev.preventDefault();
    // One step per notch of a wheel; a touchpad's small deltas add up to one.
    const delta = ev.deltaMode === 1 ? ev.deltaY * 33 : ev.deltaY;
    wheelRest += delta;
    let steps = Math.trunc(wheelRest / 100);
    if (steps === 0 && Math.abs(delta) >= 100) steps = Math.sign(delta);
    wheelRest -= steps * 100;
    for (let i = 0; i < Math.abs(steps) && i < 10; i++) sendMouse(c, p, steps < 0 ? 'step-up' : 'step-down', zone);
  }, { passive: false });
}
let wheelRest = 0;
const DRAG_STEP = 20; // CSS px of a vertical drag a step
let drag = null; // a press on a knob or a target, until it is let go

// One step of a drag: a target steps up or down; a gauge whose halves turn
// it is clicked on the half that turns it that way.
function turn(d, way) {
  d.turned = true;
  const z = d.c.g.zones[d.zone];
  if (z.steps) { sendMouse(d.c, d.at, way === 'up' ? 'step-up' : 'step-down', d.zone); return; }
  const i = d.c.g.zones.findIndex((k) => k.turns === way);
  if (i >= 0) sendMouse(d.c, centre(d.c.g.zones[i]), 'click', i);
}

// ---- state, controls, faults -------------------------------------------------------------

function showStatus(s) {
  // A module rebuilt while the page is open: said once, as it happens.
  const reload = s.reload || { seq: 0 };
  if (view.status && reload.seq !== view.reloadSeq && reload.text)
    notice(reload.text, reload.ok ? 'info' : 'error', reload.ok ? 6000 : 0);
  view.reloadSeq = reload.seq;
  view.status = s;
  // In whole seconds: the line is laid out again once a second, not at every status.
  setText($('time'), `t = ${Math.floor(s.t || 0)} s`);
  const running = !s.error && !s.paused;
  keepAwake(running && view.connected);
  setText($('run'), s.error ? `stopped: ${s.error}` : s.fault_paused ? 'paused by a fault report'
    : s.paused ? 'paused' : `running at ${s.speed}×`);
  // A frame rate only while the flight runs: paused, nothing is painted.
  // Frames come only when a gauge changes: none in a second is a still
  // panel on a live stream, not a stalled one.
  const fps = window.panelView.framesPerSecond();
  setText($('fps'), !running ? '' : fps ? ` · ${fps} frames/s` : view.connected ? ' · live, unchanged' : '');
  setText($('pause'), s.paused ? 'Resume' : 'Pause');
  if (document.activeElement !== $('speed') && $('speed').value !== String(s.speed)) $('speed').value = String(s.speed);
  // Flying against an outside simulator (FlightGear): its clock, its pilot,
  // and a banner while it is lost.
  const outside = !!(s.source && s.source.outside);
  // Not yet heard is no loss: the line says what it waits for, no banner.
  const lost = outside && !s.source.connected && !s.source.waiting;
  if ($('speed').disabled !== (outside || watching())) $('speed').disabled = outside || watching();
  setText($('source'), outside ? (lost ? ' · simulator lost' : ` · ${s.source.text}`) : '');
  $('simulator').hidden = !lost;
  setText($('simulator-text'), lost ? s.source.text.replace(/^simulator lost: /, '') +
    ' — the gauges show the last values' : '');
  for (const input of view.inputs) input.show(s);
  setText($('pilot-note'), watching()
    ? 'This link only watches: the inputs show what the pilot set.'
    : outside
    ? 'The outside simulator flies the aircraft; only what it takes (the heading bug, the OBI course) is set from here.'
    : s.autopilot
      ? 'The autopilot flies pitch and bank; release it to fly them yourself.'
      : 'You fly pitch and bank; the autopilot turns to the heading bug in HDG mode.');
}

// What this link may do, said at the top; the header's height may change,
// so the gauges are laid out again.
function showAccess(access) {
  if (access === view.access && !$('watch').hidden === watching()) return;
  view.access = access;
  document.body.classList.toggle('watch-only', watching());
  $('watch').hidden = !watching();
  for (const id of ['pause', 'restart', 'speed']) $(id).disabled = watching() || ($(id) === $('speed') && $('speed').disabled);
  for (const c of view.cards) for (const z of c.zones) if (z) z.setAttribute('aria-disabled', String(watching()));
  if (view.status) showStatus(view.status);
  layOut();
}

// Full screen on a tablet or phone: the browser's bars out of the way. While
// the flight runs, the screen is kept awake where the browser lets a page
// (a wake lock needs a secure context: this machine's own address, not the
// cockpit's network over plain HTTP).
if (document.fullscreenEnabled) {
  $('fullscreen').hidden = false;
  $('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch((e) => notice(`Full screen: refused (${e.message})`));
  });
  document.addEventListener('fullscreenchange', () =>
    setText($('fullscreen'), document.fullscreenElement ? 'Leave full screen' : 'Full screen'));
}
let wakeLock = null;
async function keepAwake(running) {
  if (!('wakeLock' in navigator)) return;
  if (running && !wakeLock && document.visibilityState === 'visible') {
    wakeLock = 'asking';
    try {
      wakeLock = await navigator.wakeLock.request('screen');
      wakeLock.addEventListener('release', () => { wakeLock = null; });
    } catch (e) { wakeLock = null; }
  } else if (!running && wakeLock && wakeLock !== 'asking') {
    wakeLock.release();
    wakeLock = null;
  }
}
window.panelView.awake = () => !!wakeLock && wakeLock !== 'asking';

async function togglePause() {
  if (watching()) return;
  const paused = view.status && view.status.paused;
  const a = await post('/api/control', { action: paused ? 'resume' : 'pause' }, paused ? 'Resume' : 'Pause');
  if (a && view.status) showStatus({ ...view.status, paused: a.paused, fault_paused: a.fault_paused });
}
$('pause').addEventListener('click', togglePause);
// A restart loses the flight: it asks first.
$('restart').addEventListener('click', () => {
  $('confirm-restart').returnValue = '';
  $('confirm-restart').showModal();
});
$('confirm-restart').addEventListener('close', () => {
  if ($('confirm-restart').returnValue === 'restart') post('/api/control', { action: 'restart' }, 'Restart');
});
$('speed').addEventListener('change', () =>
  post('/api/control', { action: 'speed', speed: numberIn($('speed')) }, 'Speed'));
// Space pauses and resumes, except where space types or presses something.
document.addEventListener('keydown', (ev) => {
  if (ev.key !== ' ' || ev.repeat || ev.ctrlKey || ev.altKey || ev.metaKey) return;
  if (ev.target.closest('input, select, textarea, button, a, dialog')) return;
  ev.preventDefault();
  togglePause();
});

function addEvents(events) {
  if (!events.length) return;
  view.events = view.events.concat(events).slice(-EVENTS_SHOWN);
  const list = $('events');
  list.replaceChildren(...view.events.slice().reverse().map((e) => {
    const li = document.createElement('li');
    // In the gauge's own words where its module gives them ("OBI +1°"), else the simulator's and the value.
    li.textContent = `${e.t.toFixed(1)} s  ${e.title || e.gauge}: ` +
      (e.words ? `${e.words} ` : `${e.description || e.name || '0x' + e.id.toString(16)}  ${e.value} `);
    li.title = `${e.gauge}, event ${e.name || ''} (${e.id})`;
    const src = document.createElement('span');
    src.className = `source from-${e.source}`;
    src.textContent = e.source === 'page' ? '(from a page)' : e.source === 'scenario' ? '(scenario)' : '(gauge)';
    li.appendChild(src);
    return li;
  }));
}

function showFaults(faults) {
  const open = faults.open || [];
  const dialog = $('fault');
  if (open.length && !dialog.open) {
    const f = open[0];
    dialog.dataset.seq = String(f.seq);
    $('fault-caption').textContent = f.caption;
    $('fault-text').textContent = f.text;
    $('fault-more').textContent = `Reported by ${f.gauge || 'a gauge'} at t = ${f.t.toFixed(1)} s.` +
      (open.length > 1 ? ` ${open.length - 1} more report(s) follow.` : '');
    dialog.showModal();
  }
}
$('fault').addEventListener('close', () => !watching() &&
  post('/api/control', { action: 'ack-fault', seq: Number($('fault').dataset.seq) }, 'Closing the report'));

// ---- the pilot's inputs ----------------------------------------------------------------

// The pilot's attitude, which the autopilot flies while it is on.
const attitudeInput = (p) => p.name === 'pilot_pitch_up_deg' || p.name === 'pilot_bank_deg';

// A slider and a typed number for each input the server lets a pilot set.
function makePilotInputs(all) {
  const box = $('pilot-inputs');
  // A gauge's own page offers the inputs its module says it works from
  // (the autopilot's heading bug), in its header above the gauge.
  const own = SINGLE ? new Set((view.shown || []).flatMap((g) => g.inputs || [])) : null;
  const inputs = own ? all.filter((i) => own.has(i.name)) : all;
  if (SINGLE) {
    const section = document.querySelector('.pilot');
    section.hidden = !inputs.length;
    if (inputs.length && section.parentNode !== document.querySelector('header')) document.querySelector('header').appendChild(section);
  }
  view.inputs = inputs.map((pilotInput) => {
    const row = document.createElement('div');
    row.className = 'row';
    const id = `pilot-${pilotInput.name}`;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = pilotInput.label;
    const range = document.createElement('input');
    Object.assign(range, { type: 'range', id, min: pilotInput.min, max: pilotInput.max, step: pilotInput.step });
    range.setAttribute('aria-describedby', `${id}-unit`);
    const number = document.createElement('input');
    Object.assign(number, { type: 'number', min: pilotInput.min, max: pilotInput.max, step: pilotInput.step });
    number.setAttribute('aria-label', `${pilotInput.label}, typed (${pilotInput.unit})`);
    const unit = document.createElement('span');
    unit.className = 'unit';
    unit.id = `${id}-unit`;
    unit.textContent = pilotInput.unit === '0..1' ? '0 to 1' : pilotInput.unit;
    unit.title = pilotInput.description;
    row.append(label, range, number, unit);
    const extra = []; // more controls of the row, enabled with it
    // One request at a time: a value set meanwhile waits, replaced by any
    // newer one, and goes when the answer comes. Two requests under way could
    // be taken in either order, and an older value end up set.
    let busy = false, waiting = null;
    const send = async (value) => {
      if (!Number.isFinite(value)) return notice(`${pilotInput.label}: type a number`);
      if (busy) { waiting = value; return; }
      busy = true;
      await post('/api/set', { name: pilotInput.name, value }, pilotInput.label);
      busy = false;
      if (waiting !== null) { const next = waiting; waiting = null; send(next); }
    };
    range.addEventListener('input', () => { number.value = range.value; send(numberIn(range)); });
    number.addEventListener('change', () => { range.value = number.value; send(numberIn(number)); });
    // A course or a heading goes round: buttons of 1 and 10 degrees, the
    // same by the arrows (with Shift, or Page Up and Down, 10), and a
    // vertical drag over the buttons (a degree each 6 px), so that a finger
    // sets it to the degree; the slider alone is some 3 degrees a pixel.
    if (pilotInput.unit === 'deg' && pilotInput.max - pilotInput.min >= 360 && !attitudeInput(pilotInput)) {
      const turnBy = (d) => {
        const from = Number.isFinite(numberIn(number)) ? numberIn(number) : 0;
        const v = (((Math.round(from) + d) % 360) + 360) % 360;
        number.value = range.value = String(v);
        send(v);
      };
      const steps = document.createElement('div');
      steps.className = 'steps';
      steps.setAttribute('role', 'group');
      steps.setAttribute('aria-label', `${pilotInput.label} in steps (drag up or down to turn it)`);
      for (const d of [-10, -1, 1, 10]) {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = `${d > 0 ? '+' : '−'}${Math.abs(d)}°`;
        b.setAttribute('aria-label', `${pilotInput.label} ${d > 0 ? 'plus' : 'minus'} ${Math.abs(d)} degree${Math.abs(d) > 1 ? 's' : ''}`);
        b.addEventListener('click', () => { if (!b.dragged) turnBy(d); b.dragged = false; });
        steps.appendChild(b);
      }
      for (const el of [range, number]) el.addEventListener('keydown', (ev) => {
        const d = { ArrowUp: 1, ArrowRight: 1, ArrowDown: -1, ArrowLeft: -1, PageUp: 10, PageDown: -10 }[ev.key];
        // Left and right move the caret in the typed number.
        if (!d || (el === number && (ev.key === 'ArrowLeft' || ev.key === 'ArrowRight'))) return;
        ev.preventDefault();
        turnBy(ev.shiftKey && Math.abs(d) === 1 ? d * 10 : d);
      });
      let dragFrom = null;
      steps.addEventListener('pointerdown', (ev) => { dragFrom = { y: ev.clientY, done: 0, target: ev.target }; });
      steps.addEventListener('pointermove', (ev) => {
        if (!dragFrom) return;
        const n = Math.trunc((dragFrom.y - ev.clientY) / 6);
        if (n === dragFrom.done) return;
        // Held only once it is a drag: a press without one stays its button's click.
        if (!steps.hasPointerCapture(ev.pointerId)) steps.setPointerCapture(ev.pointerId);
        turnBy(n - dragFrom.done);
        dragFrom.done = n;
        if (dragFrom.target.tagName === 'BUTTON') dragFrom.target.dragged = true;
      });
      const endDrag = () => { dragFrom = null; };
      steps.addEventListener('pointerup', endDrag);
      steps.addEventListener('pointercancel', endDrag);
      steps.addEventListener('touchmove', (ev) => { if (dragFrom) ev.preventDefault(); }, { passive: false });
      row.appendChild(steps);
      row.classList.add('with-steps');
      extra.push(...steps.children);
    }
    const attitude = attitudeInput(pilotInput);
    return {
      pilotInput,
      row,
      sending: () => busy,
      show(s) {
        const v = s.pilot && s.pilot[pilotInput.name];
        if (v !== undefined && document.activeElement !== range && document.activeElement !== number) {
          const text = String(Math.round(v / pilotInput.step) * pilotInput.step === v ? v : Number(v.toFixed(2)));
          if (number.value !== text) { number.value = text; range.value = text; }
        }
        // The autopilot flies the attitude while it is on; an outside
        // simulator flies everything but the bug.
        const outside = !!(s.source && s.source.outside);
        const disabled = watching() || (attitude && !!s.autopilot) || (outside && !pilotInput.outside);
        if (range.disabled !== disabled) range.disabled = number.disabled = disabled;
        for (const b of extra) if (b.disabled !== disabled) b.disabled = disabled;
      },
    };
  });
  box.replaceChildren(...view.inputs.map((i) => i.row));
}

// ---- the flight data log ---------------------------------------------------------------

function resetCharts() {
  for (const c of view.charts) c.destroy();
  view.charts = [];
  view.log = null;
  $('charts').replaceChildren();
}

// One chart per quantity, grouped (speed, height, attitude, engine), named
// with its unit; the pointer over any of them shows the same moment on all.
function makeCharts(columns) {
  const box = $('charts');
  const width = Math.max(260, Math.min(420, box.clientWidth / 3 - 12));
  const order = [...new Set(columns.map((c) => c.group))];
  const places = columns.map((col, i) => ({ col, i })).sort((a, b) => order.indexOf(a.col.group) - order.indexOf(b.col.group));
  const charts = new Array(columns.length);
  let group = null;
  for (const { col, i } of places) {
    if (col.group !== group) {
      group = col.group;
      const h = document.createElement('h3');
      h.className = 'chart-group';
      h.textContent = group;
      box.appendChild(h);
    }
    const div = document.createElement('div');
    div.className = 'chart';
    div.setAttribute('role', 'img');
    div.setAttribute('aria-label', col.unit ? `${col.name} in ${col.unit} against time` : `${col.name} against time`);
    box.appendChild(div);
    const flag = col.flag;
    charts[i] = new uPlot({
      width, height: 150, title: col.unit ? `${col.name} (${col.unit})` : col.name,
      // A flat line reads v-1 to v+1, as the plot command draws it.
      scales: { x: { time: false }, y: { range: flag ? [-0.1, 1.1] : (u, min, max) => (min === max ? [min - 1, max + 1] : uPlot.rangeNum(min, max, 0.1, true)) } },
      // The legend is the readout: time and value under the shared cursor.
      legend: { show: true, live: true },
      cursor: { drag: { x: false, y: false }, sync: { key: 'log' } },
      series: [
        { label: 'time', value: (u, v) => (v == null ? '–' : `${v.toFixed(1)} s`) },
        { label: col.name, stroke: view.colours[i % view.colours.length], width: 1.5,
          value: (u, v) => (v == null ? '–' : `${v} ${col.unit}`) },
      ],
      axes: [
        { label: 'time (s)', size: 36 },
        flag ? { label: '0/1', size: 48, splits: () => [0, 1] } : { label: col.unit, size: 60 },
      ],
    }, [[], []], div);
    fingerCursor(charts[i]);
  }
  view.charts = charts;
}

// A finger on a chart moves the shared time cursor as the mouse does: a tap
// or a sideways slide reads the moment under it on every chart, and an
// upward or downward one still scrolls the page.
function fingerCursor(u) {
  const move = (ev) => {
    if (ev.pointerType === 'mouse') return;
    const r = u.over.getBoundingClientRect();
    u.setCursor({ left: ev.clientX - r.left, top: ev.clientY - r.top }, true, true);
  };
  u.over.addEventListener('pointerdown', move);
  u.over.addEventListener('pointermove', move);
}

// The log's download, at its own name; none when the panel writes no log.
function showDownload(file) {
  const a = $('download');
  a.hidden = !file;
  if (!file) return;
  a.href = `/${file}`;
  a.download = file;
  a.textContent = `Download ${file}`;
}

function showLog(m) {
  if (m.reset || !view.log) {
    resetCharts();
    if (m.present && !m.error && m.columns.length) {
      view.log = { columns: m.columns, data: [[], ...m.columns.map(() => [])] };
      makeCharts(m.columns);
    }
  }
  view.present = m.present && !m.error;
  if (view.log && m.rows.length) {
    const data = view.log.data;
    for (const row of m.rows) row.forEach((v, i) => data[i] && data[i].push(v));
    for (const col of data) if (col.length > STRIP) col.splice(0, col.length - STRIP);
    // Only while the page is seen: a hidden page draws nothing.
    if (!document.hidden) view.charts.forEach((chart, i) => chart.setData([data[0], data[i + 1]]));
  }
  const rows = view.log ? view.log.data[0].length : 0;
  setText($('logstate'), m.error ? `— ${m.error}`
    : !m.present ? `— nothing recorded yet${view.logStart ? `: ${view.logStart}` : ''}`
      : `— ${rows} samples shown` + (m.ended ? ', recording ended' : ', recording'));
}

document.addEventListener('visibilitychange', () => {
  if (!document.hidden && view.log) view.charts.forEach((chart, i) => chart.setData([view.log.data[0], view.log.data[i + 1]]));
});

$('download').addEventListener('click', (ev) => {
  if (view.present) return;
  ev.preventDefault();
  // How the recorder starts is its module's to say.
  notice(view.logStart ? `Nothing to download yet: ${view.logStart} to start the recorder.`
    : 'Nothing to download yet: the recorder has written nothing.', 'info');
});

connect();
