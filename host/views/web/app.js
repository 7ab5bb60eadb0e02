// The page of `panelhost serve`. One WebSocket brings everything the server
// pushes: the panel's changed tiles, the flight's state, the events raised,
// fault reports and new rows of the flight data log. Actions go back as
// small JSON POSTs, and every refusal is shown with its reason.
'use strict';

const $ = (id) => document.getElementById(id);
const canvas = $('panel');
// Opaque: the compositor copies the panel instead of blending it.
const ctx = canvas.getContext('2d', { alpha: false });

// Must match kChartColours of the host's plot command.
const COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf'];
const STRIP = 600; // samples a strip chart shows (five minutes at two a second)
const EVENTS_SHOWN = 12;
const HELP_IDLE = 'Point at a gauge for its help; click its buttons, roll the wheel over its targets.';

const view = {
  frame: 0, frameTimes: [], frameListeners: [], panel: null, status: null, events: [],
  charts: [], log: null, inputs: [], connected: false,
};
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
function connect() {
  const ws = new WebSocket(`ws://${location.host}/api/stream`);
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => {
    view.connected = true;
    retry = 500;
    if (!$('notice').hidden && $('notice').dataset.lost) $('notice').hidden = true;
  };
  ws.onmessage = (m) => (typeof m.data === 'string' ? onMessage(JSON.parse(m.data)) : onFrame(m.data));
  ws.onclose = () => {
    view.connected = false;
    notice('Connection lost, retrying…', 'error', 0);
    $('notice').dataset.lost = '1';
    setText($('run'), 'connection lost');
    setText($('fps'), '');
    setTimeout(connect, retry);
    retry = Math.min(5000, retry * 2);
  };
}

function onMessage(m) {
  switch (m.type) {
    case 'hello':
      setText($('flight'), `— ${m.flight.name}`);
      showPanel(m.panel);
      makePilotInputs(m.pilot_inputs);
      view.events = [];
      addEvents(m.events);
      showStatus(m.status);
      showFaults(m.faults);
      showLog(m.log);
      break;
    case 'panel': showPanel(m.panel); break;
    case 'status': showStatus(m.status); break;
    case 'events': addEvents(m.events); break;
    case 'faults': showFaults(m.faults); break;
    case 'log': showLog(m); break;
  }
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
  const atlas = await createImageBitmap(png);
  if (h.width !== canvas.width || h.height !== canvas.height) {
    canvas.width = h.width;
    canvas.height = h.height;
    fitPanel();
  }
  let ay = 0;
  for (const [x, y, w, hh] of h.rects) {
    ctx.drawImage(atlas, 0, ay, w, hh, x, y, w, hh);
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

// The panel at its own size or twice it, whichever fits its column, or
// narrowed to the column: a whole scale is copied to the screen, not filtered
// on every frame.
function fitPanel() {
  const room = canvas.parentElement.clientWidth;
  const scale = room >= 2 * canvas.width ? 2 : room >= canvas.width ? 1 : room / canvas.width;
  canvas.style.width = `${Math.floor(canvas.width * scale)}px`;
  canvas.style.height = `${Math.floor(canvas.height * scale)}px`;
}
window.addEventListener('resize', fitPanel);

function showPanel(panel) {
  view.panel = panel;
  const names = panel.gauges.map((g) => g.title).join(', ');
  canvas.setAttribute('aria-label', `The instrument panel: ${names}. Point at a gauge for its help.`);
}

// ---- the mouse over the panel --------------------------------------------------------

// The page point of a mouse event in panel pixels, or null off the picture.
function panelPoint(ev) {
  const r = canvas.getBoundingClientRect();
  if (r.width <= 0 || r.height <= 0) return null;
  const x = Math.floor(((ev.clientX - r.left) * canvas.width) / r.width);
  const y = Math.floor(((ev.clientY - r.top) * canvas.height) / r.height);
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return null;
  return { x, y };
}

const hover = { key: '', busy: false, info: null, pending: null };

async function askHover(p) {
  hover.busy = true;
  try {
    const r = await fetch(`/api/hover?x=${p.x}&y=${p.y}`);
    if (r.ok) showHover(await r.json());
  } catch (e) { /* the next move asks again */ }
  hover.busy = false;
  if (hover.pending) {
    const next = hover.pending;
    hover.pending = null;
    askHover(next);
  }
}

function showHover(h) {
  hover.info = h;
  const tip = $('tip');
  canvas.style.cursor = h.gauge ? h.cursor.css : 'default';
  setText($('help'), h.gauge ? h.line : HELP_IDLE);
  const text = h.tooltip || (h.help && h.help.text);
  if (!text || !h.gauge || hover.key === '') { tip.hidden = true; return; }
  // Above the gauge (below it at the top of the page), never over its face:
  // the digits the wheel changes stay in sight.
  setText(tip, text);
  tip.hidden = false;
  const scale = canvas.getBoundingClientRect().width / canvas.width;
  const [bx, by, , bh] = h.box;
  const above = by * scale - tip.offsetHeight - 4;
  tip.style.left = `${Math.max(0, Math.round(bx * scale))}px`;
  tip.style.top = `${Math.round(above >= 0 ? above : (by + bh) * scale + 4)}px`;
}

canvas.addEventListener('mousemove', (ev) => {
  const p = panelPoint(ev);
  if (!p) return;
  const key = `${p.x},${p.y}`;
  if (key === hover.key) return;
  hover.key = key;
  if (hover.busy) hover.pending = p;
  else askHover(p);
});
canvas.addEventListener('mouseleave', () => {
  $('tip').hidden = true;
  hover.key = '';
  setText($('help'), HELP_IDLE);
});

canvas.addEventListener('mousedown', (ev) => {
  if (ev.button !== 0) return;
  const p = panelPoint(ev);
  if (!p) return;
  ev.preventDefault();
  // The help may change with what the click did ("engage" becomes
  // "release"): ask again once the next update has shown it.
  post('/api/mouse', { x: p.x, y: p.y, event: 'click' }, 'Click').then(() => setTimeout(() => {
    if (hover.key === `${p.x},${p.y}` && !hover.busy) askHover(p);
  }, 120));
});

let wheelRest = 0;
canvas.addEventListener('wheel', (ev) => {
  const p = panelPoint(ev);
  if (!p) return;
  if (hover.info && hover.info.steps) ev.preventDefault();
  // One step per notch of a wheel; a touchpad's small deltas add up to one.
  const delta = ev.deltaMode === 1 ? ev.deltaY * 33 : ev.deltaY;
  wheelRest += delta;
  let steps = Math.trunc(wheelRest / 100);
  if (steps === 0 && Math.abs(delta) >= 100) steps = Math.sign(delta);
  wheelRest -= steps * 100;
  for (let i = 0; i < Math.abs(steps) && i < 10; i++)
    post('/api/mouse', { x: p.x, y: p.y, event: steps < 0 ? 'step-up' : 'step-down' }, 'Wheel');
}, { passive: false });

// ---- state, controls, faults -------------------------------------------------------------

function showStatus(s) {
  view.status = s;
  setText($('time'), `t = ${(s.t || 0).toFixed(1)} s`);
  const running = !s.error && !s.paused;
  setText($('run'), s.error ? `stopped: ${s.error}` : s.fault_paused ? 'paused by a fault report'
    : s.paused ? 'paused' : `running at ${s.speed}×`);
  // A frame rate only while the flight runs: paused, nothing is painted.
  setText($('fps'), running ? ` · ${window.panelView.framesPerSecond()} frames/s` : '');
  setText($('pause'), s.paused ? 'Resume' : 'Pause');
  if (document.activeElement !== $('speed')) $('speed').value = String(s.speed);
  // Flying against an outside simulator (FlightGear): its clock, its pilot,
  // and a banner while it is lost.
  const outside = !!(s.source && s.source.outside);
  const lost = outside && !s.source.connected;
  $('speed').disabled = outside;
  setText($('source'), outside ? (lost ? ' · simulator lost' : ` · ${s.source.text}`) : '');
  $('simulator').hidden = !lost;
  setText($('simulator-text'), lost ? s.source.text.replace(/^simulator lost: /, '') +
    ' — the gauges show the last values' : '');
  for (const input of view.inputs) input.show(s);
  setText($('pilot-note'), outside
    ? 'The outside simulator flies the aircraft; only the heading bug is set from here.'
    : s.autopilot
      ? 'The autopilot flies pitch and bank; press its AP button to fly them yourself.'
      : 'You fly pitch and bank; the autopilot turns to the heading bug in HDG mode.');
}

async function togglePause() {
  const paused = view.status && view.status.paused;
  const a = await post('/api/control', { action: paused ? 'resume' : 'pause' }, paused ? 'Resume' : 'Pause');
  if (a && view.status) showStatus({ ...view.status, paused: a.paused, fault_paused: a.fault_paused });
}
$('pause').addEventListener('click', togglePause);
$('restart').addEventListener('click', () => post('/api/control', { action: 'restart' }, 'Restart'));
$('speed').addEventListener('change', () =>
  post('/api/control', { action: 'speed', speed: Number($('speed').value) }, 'Speed'));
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
    li.textContent = `${e.t.toFixed(1)} s  ${e.gauge}  ${e.name || '0x' + e.id.toString(16)}  ${e.value} `;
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
$('fault').addEventListener('close', () =>
  post('/api/control', { action: 'ack-fault', seq: Number($('fault').dataset.seq) }, 'Closing the report'));

// ---- the pilot's inputs ----------------------------------------------------------------

// A slider and a typed number for each input the server lets a pilot set.
function makePilotInputs(inputs) {
  const box = $('pilot-inputs');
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
    let sent = 0;
    const send = (value, final) => {
      const now = performance.now();
      if (!final && now - sent < 100) return; // while dragging, ten a second
      sent = now;
      if (!Number.isFinite(value)) return notice(`${pilotInput.label}: type a number`);
      post('/api/set', { name: pilotInput.name, value }, pilotInput.label);
    };
    range.addEventListener('input', () => { number.value = range.value; send(Number(range.value), false); });
    range.addEventListener('change', () => send(Number(range.value), true));
    number.addEventListener('change', () => { range.value = number.value; send(Number(number.value), true); });
    const attitude = pilotInput.name === 'pilot_pitch_up_deg' || pilotInput.name === 'pilot_bank_deg';
    return {
      pilotInput,
      row,
      show(s) {
        const v = s.pilot && s.pilot[pilotInput.name];
        if (v !== undefined && document.activeElement !== range && document.activeElement !== number) {
          const text = String(Math.round(v / pilotInput.step) * pilotInput.step === v ? v : Number(v.toFixed(2)));
          if (number.value !== text) { number.value = text; range.value = text; }
        }
        // The autopilot flies the attitude while it is on; an outside
        // simulator flies everything but the bug.
        const outside = !!(s.source && s.source.outside);
        range.disabled = number.disabled = (attitude && !!s.autopilot) || (outside && pilotInput.name !== 'ap_heading_bug_deg');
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

function makeCharts(columns) {
  const box = $('charts');
  const width = Math.max(300, Math.min(480, box.clientWidth / 3 - 12));
  columns.forEach((col, i) => {
    const div = document.createElement('div');
    div.className = 'chart';
    div.setAttribute('role', 'img');
    div.setAttribute('aria-label', `${col.title} in ${col.unit} against time`);
    box.appendChild(div);
    const flag = col.flag;
    view.charts.push(new uPlot({
      width, height: 160, title: `${col.title} (${col.unit})`,
      // A flat line reads v-1 to v+1, as the plot command draws it.
      scales: { x: { time: false }, y: { range: flag ? [-0.1, 1.1] : (u, min, max) => (min === max ? [min - 1, max + 1] : uPlot.rangeNum(min, max, 0.1, true)) } },
      // The legend is the readout: time and value under the pointer.
      legend: { show: true, live: true },
      cursor: { drag: { x: false, y: false } },
      series: [
        { label: 'time', value: (u, v) => (v == null ? '–' : `${v.toFixed(1)} s`) },
        { label: col.title, stroke: COLOURS[i % COLOURS.length], width: 1.5,
          value: (u, v) => (v == null ? '–' : `${v} ${col.unit}`) },
      ],
      axes: [
        { label: 'time (s)', size: 36 },
        flag ? { label: '0/1', size: 48, splits: () => [0, 1] } : { label: col.unit, size: 60 },
      ],
    }, [[], []], div));
  });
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
    view.charts.forEach((chart, i) => chart.setData([data[0], data[i + 1]]));
  }
  const rows = view.log ? view.log.data[0].length : 0;
  setText($('logstate'), m.error ? `— ${m.error}`
    : !m.present ? '— nothing recorded yet: click the recording lamp of the data panel'
      : `— ${rows} samples shown` + (m.ended ? ', recording ended' : ', recording'));
}

$('download').addEventListener('click', (ev) => {
  if (view.present) return;
  ev.preventDefault();
  notice('Nothing to download yet: click the recording lamp of the data panel to start the recorder.', 'info');
});

connect();
