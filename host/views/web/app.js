// The page of `panelhost serve`: shows the frames the host paints, sends the
// mouse to it in panel pixels, shows the cursor and help of the area under
// the pointer, the events the gauges raise, fault reports, and the flight
// data log as live strip charts.
'use strict';

const $ = (id) => document.getElementById(id);
const canvas = $('panel');
const ctx = canvas.getContext('2d');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Must match kChartColours of the host's plot command.
const COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf'];
const STRIP = 600; // samples a strip chart shows (five minutes at two a second)

const view = { frame: 0, frameTimes: [], charts: [], log: null, state: null };
window.panelView = {
  framesPerSecond: () => view.frameTimes.length,
  frame: () => view.frame,
  chartCount: () => view.charts.length,
  logRows: () => (view.log ? view.log.columns[0].length : 0),
};

async function post(path, body) {
  const r = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return r.json();
}

// ---- frames ------------------------------------------------------------------

async function frameLoop() {
  for (;;) {
    try {
      const r = await fetch('/frame.png?after=' + view.frame, { cache: 'no-store' });
      if (!r.ok) { await sleep(300); continue; }
      const seq = Number(r.headers.get('X-Frame'));
      const bmp = await createImageBitmap(await r.blob());
      if (bmp.width !== canvas.width || bmp.height !== canvas.height) {
        canvas.width = bmp.width;
        canvas.height = bmp.height;
        fitPanel();
      }
      ctx.drawImage(bmp, 0, 0);
      bmp.close();
      if (seq !== view.frame) {
        view.frame = seq;
        const now = performance.now();
        view.frameTimes.push(now);
        while (view.frameTimes.length && now - view.frameTimes[0] > 1000) view.frameTimes.shift();
      }
    } catch (e) {
      await sleep(500);
    }
  }
}

// The panel at most twice its own size, and no wider than the page.
function fitPanel() {
  const room = canvas.parentElement.clientWidth;
  const scale = Math.min(2, room / canvas.width);
  canvas.style.width = `${Math.floor(canvas.width * scale)}px`;
  canvas.style.height = `${Math.floor(canvas.height * scale)}px`;
}
window.addEventListener('resize', fitPanel);

// ---- mouse -------------------------------------------------------------------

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

async function askHover(p, ev) {
  hover.busy = true;
  try {
    const r = await fetch(`/api/hover?x=${p.x}&y=${p.y}`);
    if (r.ok) showHover(await r.json(), ev);
  } catch (e) { /* the next move asks again */ }
  hover.busy = false;
  if (hover.pending) {
    const next = hover.pending;
    hover.pending = null;
    askHover(next.p, next.ev);
  }
}

function showHover(h, ev) {
  hover.info = h;
  const tip = $('tip');
  canvas.style.cursor = h.gauge ? h.cursor.css : 'default';
  const lines = [];
  if (h.help) lines.push(h.help.text);
  if (h.tooltip) lines.push(h.tooltip);
  $('help').textContent = h.gauge
    ? `${h.gauge} at (${h.face[0]}, ${h.face[1]})` + (lines.length ? ' — ' + lines.join(' — ') : '')
    : 'Point at a gauge for its help; click its buttons, roll the wheel over its targets.';
  const text = h.tooltip || (h.help && h.help.text);
  if (text && h.gauge) {
    const frame = canvas.getBoundingClientRect();
    tip.textContent = text;
    tip.style.left = `${ev.clientX - frame.left + 14}px`;
    tip.style.top = `${ev.clientY - frame.top + 18}px`;
    tip.hidden = false;
  } else {
    tip.hidden = true;
  }
}

canvas.addEventListener('mousemove', (ev) => {
  const p = panelPoint(ev);
  if (!p) return;
  const key = `${p.x},${p.y}`;
  if (key === hover.key) return;
  hover.key = key;
  if (hover.busy) hover.pending = { p, ev };
  else askHover(p, ev);
});
canvas.addEventListener('mouseleave', () => {
  $('tip').hidden = true;
  hover.key = '';
});

canvas.addEventListener('mousedown', (ev) => {
  if (ev.button !== 0) return;
  const p = panelPoint(ev);
  if (!p) return;
  ev.preventDefault();
  post('/api/mouse', { x: p.x, y: p.y, event: 'click' });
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
    post('/api/mouse', { x: p.x, y: p.y, event: steps < 0 ? 'step-up' : 'step-down' });
}, { passive: false });

// ---- state, controls, faults ---------------------------------------------------

function showState(s) {
  view.state = s;
  $('time').textContent = `t = ${(s.t || 0).toFixed(1)} s`;
  $('run').textContent = s.error ? `stopped: ${s.error}` : s.fault_paused ? 'paused by a fault report'
    : s.paused ? 'paused' : `running at ${s.speed}×`;
  $('pause').textContent = s.paused ? 'Resume' : 'Pause';
  if (document.activeElement !== $('speed')) $('speed').value = String(s.speed);
  $('fps').textContent = `${view.frameTimes.length} frames/s`;
  const list = $('events');
  list.replaceChildren(...s.events.slice().reverse().map((e) => {
    const li = document.createElement('li');
    li.textContent = `${e.t.toFixed(1)} s  ${e.gauge}  ${e.name || '0x' + e.id.toString(16)}  ${e.value}`;
    return li;
  }));
  const open = s.faults.open;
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

async function stateLoop() {
  for (;;) {
    try {
      const r = await fetch('/api/state');
      if (r.ok) showState(await r.json());
    } catch (e) { /* server gone for a moment */ }
    await sleep(250);
  }
}

$('fault').addEventListener('close', () => {
  post('/api/control', { action: 'ack-fault', seq: Number($('fault').dataset.seq) }).then(showState);
});
$('pause').addEventListener('click', () =>
  post('/api/control', { action: view.state && view.state.paused ? 'resume' : 'pause' }).then(showState));
$('restart').addEventListener('click', () => {
  resetCharts();
  post('/api/control', { action: 'restart' }).then(showState);
});
$('speed').addEventListener('change', () =>
  post('/api/control', { action: 'speed', speed: Number($('speed').value) }).then(showState));

// ---- the flight data log ---------------------------------------------------------

function resetCharts() {
  for (const c of view.charts) c.destroy();
  view.charts = [];
  view.log = null;
  $('charts').replaceChildren();
}

function makeCharts(titles) {
  const box = $('charts');
  const width = Math.max(360, Math.min(480, box.clientWidth / 3 - 12));
  titles.slice(1).forEach((title, i) => {
    const div = document.createElement('div');
    div.className = 'chart';
    box.appendChild(div);
    view.charts.push(new uPlot({
      width, height: 150, title,
      scales: { x: { time: false } },
      legend: { show: false },
      series: [{ label: titles[0] }, { label: title, stroke: COLOURS[i % COLOURS.length], width: 1.5 }],
      axes: [{ size: 28 }, { size: 56 }],
    }, [[], []], div));
  });
}

async function logLoop() {
  for (;;) {
    try {
      const have = view.log ? view.log.rows : 0;
      const r = await fetch('/api/log?since=' + have);
      const log = r.ok ? await r.json() : null;
      if (log && log.present && !log.error) {
        const first = log.rows ? log.first_index : null;
        const fresh = !view.log || log.from < view.log.rows || first !== view.log.first_index ||
          view.log.titles.join() !== log.titles.join();
        if (fresh) {
          resetCharts();
          view.log = { titles: log.titles, rows: 0, first_index: first, columns: log.titles.map(() => []) };
          makeCharts(log.titles);
        }
        const cols = view.log.columns;
        log.columns.forEach((c, i) => {
          cols[i].push(...c);
          if (cols[i].length > STRIP) cols[i].splice(0, cols[i].length - STRIP);
        });
        view.log.rows = log.rows;
        view.charts.forEach((chart, i) => chart.setData([cols[0], cols[i + 1]]));
        $('logstate').textContent = `— ${log.rows} samples` + (log.ended ? ', recording ended' : ', recording');
      } else if (log && log.error) {
        $('logstate').textContent = `— ${log.error}`;
      } else if (log && !log.present) {
        $('logstate').textContent = '— nothing recorded yet: click the recording lamp of the data panel';
      }
    } catch (e) { /* try again */ }
    await sleep(1000);
  }
}

frameLoop();
stateLoop();
logLoop();
