// A recorded flight flown again: the timeline (play and pause, seek by
// dragging or typing a time, speed, one update on or back, the flight's
// markers), the chart that follows its cursor, a second flight laid over
// it, the list of recorded flights to open, and the pilot's Mark button
// while flying live. The server re-flies the very gauges, so the panel
// above shows every pixel as it was; this file only moves the timeline.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const RATES = [0.25, 0.5, 1, 2, 4, 8, 16];
  const SERIES = [
    { name: 'altitude_ft', label: 'Altitude (ft)' },
    { name: 'airspeed_indicated_kt', label: 'IAS (kt)' },
    { name: 'heading_deg', label: 'Heading (deg)' },
  ];
  const replay = {
    info: null, timeline: null, update: 0, t: 0, paused: true, rate: 1, seeking: false, wanted: null,
    dragging: false, typing: false,
    charts: [], other: null, align: 'start', access: 'full',
  };
  window.replayView = {
    info: () => replay.info,
    update: () => replay.update,
    markers: () => (replay.timeline ? replay.timeline.markers : []),
    charts: () => replay.charts.length,
    cursor: () => (replay.charts.length ? replay.charts[0].cursorT : null),
    other: () => (replay.other ? replay.other.file : null),
  };

  const el = (tag, props = {}, children = []) => {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
      if (k === 'class') e.className = v;
      else if (k.startsWith('aria-') || k === 'role' || k === 'for') e.setAttribute(k, v);
      else e[k] = v;
    }
    for (const c of children) e.append(c);
    return e;
  };
  const say = (text, kind = 'error') => {
    const box = $('notice');
    $('notice-text').textContent = text;
    box.className = kind;
    box.hidden = false;
  };
  async function send(path, body, what) {
    try {
      const r = await fetch(path, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
      });
      const a = await r.json().catch(() => ({}));
      if (!r.ok) say(`${what}: refused (${r.status}): ${a.error || r.statusText}`);
      return r.ok ? a : null;
    } catch (e) {
      say(`${what}: the server did not answer (${e.message})`);
      return null;
    }
  }
  const clock = (t) => {
    const s = Math.max(0, t);
    const m = Math.floor(s / 60);
    return `${m}:${(s - m * 60).toFixed(2).padStart(5, '0')}`;
  };
  // "75", "75.5", "1:15" or "1:15.5", or "0:01:15": seconds of the flight; NaN otherwise.
  const parseClock = (text) => {
    const parts = text.trim().split(':');
    if (!parts.length || parts.length > 3 || parts.some((p) => !/^\d+(\.\d*)?$/.test(p))) return NaN;
    return parts.reduce((sum, p) => sum * 60 + Number(p), 0);
  };

  // ---- the bar ------------------------------------------------------------------

  const bar = el('section', { id: 'replay', class: 'replay', 'aria-label': 'Replay', hidden: true });
  const banner = el('p', { id: 'replay-banner', class: 'replay-banner', role: 'note' });
  const play = el('button', { id: 'replay-play', type: 'button', textContent: 'Play' });
  const back = el('button', { id: 'replay-back', type: 'button', textContent: '◀ 1', title: 'One update back', 'aria-label': 'One update back' });
  const fwd = el('button', { id: 'replay-forward', type: 'button', textContent: '1 ▶', title: 'One update on', 'aria-label': 'One update on' });
  const slider = el('input', { id: 'replay-slider', type: 'range', min: 0, max: 0, step: 1, value: 0, 'aria-label': 'Timeline: the update shown' });
  const ticks = el('div', { id: 'replay-markers', class: 'replay-markers', role: 'list', 'aria-label': 'Markers' });
  const time = el('input', { id: 'replay-time', type: 'text', inputMode: 'decimal', size: 9, 'aria-label': 'Go to the time (seconds, or m:ss)' });
  const rate = el('select', { id: 'replay-rate', 'aria-label': 'Replay speed' },
    RATES.map((r) => el('option', { value: String(r), textContent: `${r}×`, selected: r === 1 })));
  const where = el('span', { id: 'replay-where', class: 'replay-where', role: 'status' });
  const live = el('button', { id: 'replay-live', type: 'button', textContent: 'Back to the live flight' });
  const compareSel = el('select', { id: 'replay-compare', 'aria-label': 'Lay another flight over the charts' });
  const alignSel = el('select', { id: 'replay-align', 'aria-label': 'Align the flights at' });
  const chartBox = el('div', { id: 'replay-charts', class: 'replay-charts' });
  bar.append(
    banner,
    el('div', { class: 'replay-controls', role: 'toolbar', 'aria-label': 'Timeline' },
      [play, back, fwd, el('label', {}, ['Time ', time]), el('label', {}, ['Speed ', rate]), where, live]),
    el('div', { class: 'replay-track' }, [slider, ticks]),
    el('div', { class: 'replay-compare' },
      [el('label', {}, ['Lay over ', compareSel]), el('label', {}, [' aligned at ', alignSel])]),
    chartBox);
  document.querySelector('main').before(bar);

  // ---- flights to open, and the pilot's mark --------------------------------------

  const flightsButton = el('button', { id: 'flights-open', type: 'button', textContent: 'Recorded flights' });
  const markButton = el('button', { id: 'mark', type: 'button', textContent: 'Mark', title: 'Mark this moment in the flight\'s recording' });
  const controls = document.querySelector('header .controls');
  controls.append(markButton, flightsButton);
  const list = el('ol', { id: 'flights-list', class: 'flights-list' });
  const dialog = el('dialog', { id: 'flights', 'aria-labelledby': 'flights-title' }, [
    el('h2', { id: 'flights-title', textContent: 'Recorded flights' }),
    el('p', { class: 'note', textContent: 'Opening one replays it here; the live flight stops (its recording is kept).' }),
    list,
    el('form', { method: 'dialog' }, [el('button', { value: 'close', textContent: 'Close' })]),
  ]);
  document.body.append(dialog);

  // A recorded flight's downloads, by its name in the flights folder.
  const FORMATS = [['csv', 'CSV'], ['gpx', 'GPX'], ['kml', 'KML'], ['igc', 'IGC'], ['acmi', 'Tacview']];
  const exportHref = (format, file) => `/api/export/${format}${file ? `?file=${encodeURIComponent(file)}` : ''}`;
  const downloads = (file) => el('span', { class: 'flight-exports' }, FORMATS.flatMap(([f, label], i) => [
    i ? ' · ' : '', el('a', { href: exportHref(f, file), download: '', textContent: label, 'aria-label': `${label} of ${file}` })]));
  // The links under the panel: the replayed recording while replaying, else the live flight.
  function pointExports(file) {
    $('exports-what').textContent = file ? `This recorded flight (${file}), to save:` : 'The flight so far, to save:';
    for (const a of $('exports').querySelectorAll('a')) {
      a.href = exportHref(new URL(a.href).pathname.split('/').pop(), file);
    }
  }

  let flights = [];
  async function loadFlights() {
    try {
      const r = await fetch('/api/flights');
      flights = r.ok ? (await r.json()).flights : [];
    } catch (e) { flights = []; }
    return flights;
  }
  flightsButton.addEventListener('click', async () => {
    await loadFlights();
    list.replaceChildren(...(flights.length ? flights.map((f) => {
      const what = f.error ? `unreadable: ${f.error}`
        : `${f.started_utc} · ${f.source}${f.aircraft ? ` · ${f.aircraft}` : ''} · ${clock(f.length_s)}`;
      const b = el('button', { type: 'button', textContent: 'Open', disabled: !!f.error || replay.access === 'watch', 'aria-label': `Open ${f.file}` });
      b.addEventListener('click', async () => {
        const a = await send('/api/replay', { open: f.file }, `Open ${f.file}`);
        if (a) dialog.close();
      });
      return el('li', {}, [el('span', { textContent: `${what} — ${f.file} ` }), b, ...(f.error ? [] : [' ', downloads(f.file)])]);
    }) : [el('li', { textContent: 'No recorded flights yet.' })]));
    dialog.showModal();
  });
  markButton.addEventListener('click', async () => {
    const a = await send('/api/mark', { text: `mark at ${clock(window.panelView.status()?.t || 0)}` }, 'Mark');
    if (a) say(`Marked at t = ${a.t.toFixed(1)} s.`, 'info');
  });

  // ---- the timeline -------------------------------------------------------------------

  // One seek at a time: while the server re-flies, the latest wish waits.
  async function seek(body) {
    replay.wanted = body;
    if (replay.seeking) return;
    replay.seeking = true;
    while (replay.wanted) {
      const b = replay.wanted;
      replay.wanted = null;
      const a = await send('/api/replay', b, 'Seek');
      if (a) shown(a.update, a.t, a.paused);
    }
    replay.seeking = false;
  }
  function shown(update, t, paused) {
    replay.update = update;
    replay.t = t;
    if (paused !== undefined) replay.paused = paused;
    if (!replay.dragging && !replay.seeking) slider.value = String(update);
    if (!replay.typing) time.value = clock(t);
    const n = replay.info ? replay.info.updates : 0;
    where.textContent = `update ${update} of ${n} · t = ${t.toFixed(2)} s`;
    play.textContent = replay.paused ? 'Play' : 'Pause';
    for (const c of replay.charts) c.follow(t);
  }
  slider.addEventListener('input', () => seek({ seek: Number(slider.value) }));
  slider.addEventListener('pointerdown', () => { replay.dragging = true; });
  window.addEventListener('pointerup', () => { replay.dragging = false; });
  time.addEventListener('input', () => { replay.typing = true; });
  time.addEventListener('blur', () => { replay.typing = false; });
  back.addEventListener('click', () => seek({ step: -1 }));
  fwd.addEventListener('click', () => seek({ step: 1 }));
  time.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter') return;
    replay.typing = false;
    const t = parseClock(time.value);
    if (Number.isNaN(t)) { say(`"${time.value}" is no time: seconds (75.5) or minutes and seconds (1:15.5)`); return; }
    seek({ at: t });
  });
  rate.addEventListener('change', () => send('/api/replay', { rate: Number(rate.value) }, 'Speed'));
  play.addEventListener('click', async () => {
    if (replay.paused && replay.info && replay.update >= replay.info.updates) await send('/api/replay', { seek: 0 }, 'Play');
    const a = await send('/api/control', { action: replay.paused ? 'resume' : 'pause' }, 'Play');
    if (a) { replay.paused = a.paused; play.textContent = a.paused ? 'Play' : 'Pause'; }
  });
  live.addEventListener('click', () => send('/api/replay', { live: true }, 'Back to the live flight'));

  const KIND_NAMES = { press: 'Press', event: 'Event', 'test point': 'Test point', 'AoA warning': 'AoA warning', pilot: 'Pilot\'s mark', recorder: 'Recorder' };
  function showMarkers(markers) {
    const n = Math.max(1, replay.info.updates);
    ticks.replaceChildren(...markers.map((m, i) => {
      const b = el('button', {
        type: 'button', class: `marker kind-${m.kind.replace(/\W+/g, '-')}`, role: 'listitem',
        title: `${KIND_NAMES[m.kind] || m.kind}: ${m.text} (t = ${m.t.toFixed(1)} s)`,
        'aria-label': `${KIND_NAMES[m.kind] || m.kind}: ${m.text} at ${clock(m.t)}`,
      });
      b.dataset.index = String(i);
      b.style.left = `${(100 * m.update) / n}%`;
      b.addEventListener('click', () => seek({ seek: m.update }));
      return b;
    }));
    alignSel.replaceChildren(el('option', { value: 'start', textContent: 'their starts' }),
      ...markers.filter((m) => m.kind !== 'press').map((m) =>
        el('option', { value: String(m.t), textContent: `${KIND_NAMES[m.kind] || m.kind} ${m.text} (${clock(m.t)})` })));
  }

  // ---- the charts that follow the cursor, a second flight laid over ----------------------------------

  function makeCharts() {
    for (const c of replay.charts) c.u.destroy();
    replay.charts = [];
    chartBox.replaceChildren();
    if (!window.uPlot || !replay.timeline) return;
    const tl = replay.timeline;
    // Every holder first, so that each chart is made at the width the grid gives it.
    const shown = SERIES.filter((s) => tl.series[s.name]).map((s) => {
      const holder = el('div', { class: 'replay-chart', role: 'img', 'aria-label': `${s.label} over the flight` });
      chartBox.append(holder);
      return { s, holder };
    });
    for (const { s, holder } of shown) {
      const data = [tl.t, tl.series[s.name]];
      const series = [{}, { label: tl.file, stroke: '#8cc4ff', width: 1.5, points: { show: false } }];
      if (replay.other && replay.other.series[s.name]) {
        // The other flight's samples at this flight's times, from the chosen moment of each.
        const shift = replay.other.shift;
        const ot = replay.other.t;
        const ov = replay.other.series[s.name];
        let j = 0;
        data.push(tl.t.map((t) => {
          const want = t + shift;
          while (j + 1 < ot.length && ot[j + 1] <= want) ++j;
          return want < 0 || !ot.length || want > ot[ot.length - 1] ? null : ov[j];
        }));
        series.push({ label: replay.other.file, stroke: '#ffb454', width: 1.5, dash: [6, 3], points: { show: false } });
      }
      const chart = { cursorT: 0, holder };
      chart.u = new uPlot({
        title: s.label, width: Math.max(200, holder.clientWidth), height: 130, series, scales: { x: { time: false } }, legend: { show: true },
        cursor: { drag: { x: false, y: false } },
        hooks: {
          draw: [(u) => {
            const x = u.valToPos(chart.cursorT, 'x', true);
            const { ctx } = u;
            ctx.save();
            ctx.strokeStyle = '#ff5c5c';
            ctx.lineWidth = 2;
            ctx.beginPath();
            ctx.moveTo(x, u.bbox.top);
            ctx.lineTo(x, u.bbox.top + u.bbox.height);
            ctx.stroke();
            ctx.restore();
          }],
        },
      }, data, holder);
      chart.follow = (t) => { if (chart.cursorT !== t) { chart.cursorT = t; chart.u.redraw(false, false); } };
      replay.charts.push(chart);
    }
    for (const c of replay.charts) c.follow(replay.t);
  }
  async function fetchTimeline(file) {
    const r = await fetch(file ? `/api/replay?file=${encodeURIComponent(file)}` : '/api/replay');
    const a = await r.json().catch(() => ({}));
    if (!r.ok) throw new Error(a.error || r.statusText);
    return a.replay;
  }
  async function compareWith(file) {
    if (!file) { replay.other = null; makeCharts(); return; }
    try {
      replay.other = await fetchTimeline(file);
      alignAt(alignSel.value);
    } catch (e) { say(`Lay over ${file}: ${e.message}`); }
  }
  // At their starts, or at a marker: the other flight's first marker of the same kind and text.
  function alignAt(value) {
    if (!replay.other) return;
    replay.other.shift = 0;
    if (value !== 'start') {
      const mine = replay.timeline.markers.find((m) => String(m.t) === value);
      const theirs = mine && replay.other.markers.find((m) => m.kind === mine.kind && m.text === mine.text);
      if (!theirs) say(`${replay.other.file} has no ${mine ? `${mine.kind} ${mine.text}` : 'such marker'}: aligned at the starts`, 'info');
      else replay.other.shift = theirs.t - mine.t;
    }
    makeCharts();
  }
  compareSel.addEventListener('change', () => compareWith(compareSel.value));
  alignSel.addEventListener('change', () => alignAt(alignSel.value));
  window.addEventListener('resize', () => {
    for (const c of replay.charts) c.u.setSize({ width: Math.max(200, c.holder.clientWidth), height: 130 });
  });

  async function open(info) {
    replay.info = info;
    document.body.classList.toggle('replaying', !!info);
    bar.hidden = !info;
    markButton.hidden = !!info;
    pointExports(info ? info.file : null);
    if (!info) { replay.timeline = null; replay.other = null; makeCharts(); return; }
    banner.replaceChildren(el('strong', { textContent: 'Replay' }),
      ` — ${info.title} (${info.file}). The panel shows the recorded flight as it was flown; it takes no presses.`);
    slider.max = String(info.updates);
    try {
      replay.timeline = await fetchTimeline();
    } catch (e) { say(`The replay's timeline: ${e.message}`); return; }
    showMarkers(replay.timeline.markers);
    const others = (await loadFlights()).filter((f) => !f.error && f.file !== info.file);
    compareSel.replaceChildren(el('option', { value: '', textContent: 'no other flight' }),
      ...others.map((f) => el('option', { value: f.file, textContent: `${f.started_utc} · ${f.source} (${f.file})` })));
    replay.other = null;
    makeCharts();
    const s = window.panelView.status();
    if (s) shown(s.updates, s.t, s.paused);
  }

  window.panelHooks.message.push((m) => {
    if (m.type === 'hello') {
      replay.access = m.access || 'full';
      markButton.disabled = replay.access === 'watch';
    }
    if (m.type === 'hello' || m.type === 'panel') {
      const info = m.panel.replay || null;
      const same = info && replay.info && info.file === replay.info.file;
      if (!same) open(info);
    }
    if (m.type === 'status' && replay.info) {
      if (m.status.rate !== undefined && document.activeElement !== rate) rate.value = String(m.status.rate);
      shown(m.status.updates, m.status.t, m.status.paused);
    }
  });
})();
