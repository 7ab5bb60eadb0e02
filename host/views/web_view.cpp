// The web view: construction, the simulation thread, and the actions it runs
// for the pages (the server thread is in web_view_server.cpp).
#include "host/views/web_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>

#include "host/sim/catalogue.h"
#include "host/sim/help_texts.h"
#include "host/views/pilot_inputs.h"
#include "host/views/render.h"
#include "host/views/web_view_parts.h"
#include "host/views/zone_help.h"

namespace host {
namespace {

// The gauge under a panel point and the face point it maps to; the gauge
// drawn last lies on top.
const GaugeInstance* GaugeAt(const PanelHost& host, int px, int py, int* fx, int* fy) {
  const auto& gauges = host.gauges();
  for (auto it = gauges.rbegin(); it != gauges.rend(); ++it) {
    const GaugeInstance& g = **it;
    const Box& b = g.box;
    if (!g.alive || b.width <= 0 || b.height <= 0) continue;
    if (px < b.x || py < b.y || px >= b.x + b.width || py >= b.y + b.height) continue;
    *fx = static_cast<int>(static_cast<std::int64_t>(px - b.x) * g.face_width / b.width);
    *fy = static_cast<int>(static_cast<std::int64_t>(py - b.y) * g.face_height / b.height);
    return &g;
  }
  return nullptr;
}

// Each click zone of a gauge in panel pixels, for the keyboard and for fingers.
json ZonesOf(const GaugeInstance& g, const Variables& variables) {
  json zones = json::array();
  const Box& b = g.box;
  if (g.face_width <= 0 || g.face_height <= 0) return zones;
  const auto px = [&](int fx) { return b.x + static_cast<int>(std::int64_t{fx} * b.width / g.face_width); };
  const auto py = [&](int fy) { return b.y + static_cast<int>(std::int64_t{fy} * b.height / g.face_height); };
  for (std::size_t z = 0; z < g.zones.size(); ++z) {
    const MouseZone& m = g.zones[z];
    const ZoneHelp* help = g.info ? g.info->Zone(static_cast<int>(z)) : nullptr;
    const int x = px(m.x), y = py(m.y);
    zones.push_back({{"box", {x, y, std::max(1, px(m.x + m.width) - x), std::max(1, py(m.y + m.height) - y)}},
                     {"steps", (m.event_mask & (MouseStepUp | MouseStepDown)) != 0},
                     {"clicks", (m.event_mask & MouseClick) != 0},
                     {"line", ZoneLine(g, static_cast<int>(z), variables)},
                     {"turns", help && help->turns.size() ? json(help->turns) : json(nullptr)}});
  }
  return zones;
}

// The pilot's inputs a gauge works from, by the names its module gives
// that the host has: its own page offers them beside it.
json InputsOf(const GaugeInstance& g) {
  json inputs = json::array();
  if (g.info)
    for (const std::string& name : g.info->inputs)
      if (FindPilotInput(name)) inputs.push_back(name);
  return inputs;
}

// A pilot's words for the events a gauge raises, by name and value.
json EventWordsOf(const GaugeInstance& g) {
  json words = json::array();
  if (g.info)
    for (const EventWords& e : g.info->events)
      words.push_back({{"event", e.event}, {"value", e.value}, {"words", e.words}});
  return words;
}

// Each readout (string element) of a gauge in panel pixels, in the order of
// its tree, so that the keyboard reaches the help of each, with the height
// of its digits' ink (panel pixels) when the fonts are known: what a page
// sizes a gauge by to keep it legible.
json ReadoutsOf(const GaugeInstance& g, Renderer* fonts) {
  json readouts = json::array();
  const Box& b = g.box;
  if (!g.tree || g.face_width <= 0 || g.face_height <= 0) return readouts;
  const auto px = [&](int fx) { return b.x + static_cast<int>(std::int64_t{fx} * b.width / g.face_width); };
  const auto py = [&](int fy) { return b.y + static_cast<int>(std::int64_t{fy} * b.height / g.face_height); };
  for (const TreeEntry& e : *g.tree) {
    if (e.element->kind != kStringElementKind) continue;
    const auto* s = reinterpret_cast<const StringElement*>(e.element);
    const int fx = s->base.position_x, fy = s->base.position_y;  // packed: read once
    const int fw = s->box_width, fh = s->box_height;
    const int x = px(fx), y = py(fy);
    const int h = std::max(1, py(fy + fh) - y);
    json readout = {{"box", {x, y, std::max(1, px(fx + fw) - x), h}}};
    if (fonts) {
      char family[sizeof s->font_face + 1] = {};
      std::copy(std::begin(s->font_face), std::end(s->font_face), family);  // may lack its NUL
      try {
        const double digit = h * fonts->DigitShare(family, s->font_weight);
        readout["digit"] = std::round(digit * 100) / 100;
      } catch (const std::exception&) {
        // A face not installed: the painting says so; this readout's size stays unknown.
      }
    }
    readouts.push_back(std::move(readout));
  }
  return readouts;
}

}  // namespace

// ---- WebView -------------------------------------------------------------------

WebView::WebView(SimulationFactory make, ServeOptions options)
    : make_(std::move(make)), options_(std::move(options)), shared_(std::make_unique<Shared>()) {
  server_ = std::make_unique<Server>(*this, options_.limits);
  if (options_.replay) {
    // A replay opens at its start, still: the page's play flies it.
    replay_ = options_.replay;
    live_make_ = std::move(make_);
    make_ = replay_->make;
    paused_ = true;
  }
  MakeSimulation(true);  // on this thread: nothing else runs yet
}

WebView::~WebView() {
  Stop();
  if (sim_thread_.joinable()) sim_thread_.join();
  if (reload_thread_.joinable()) reload_thread_.join();
}

int WebView::Bind() {
  const int port = server_->http.Listen(options_.bind, options_.port);
  server_->allowed_hosts = AllowedHosts(options_.bind, port);
  return port;
}

void WebView::Serve() {
  if (!options_.watch_folder.empty()) {
    // A build's last write and a copy's close come within this of each other.
    const std::string why = server_->http.WatchFolder(options_.watch_folder, std::chrono::milliseconds(150),
                                                      [this](const std::string& name) { AskReload(name); });
    if (why.empty())
      reload_thread_ = std::thread([this] { ReloadLoop(); });
    else
      PublishReload(false, "no live reload: " + why);
  }
  sim_thread_ = std::thread([this] { SimLoop(); });
  server_->http.Run();
  Stop();
  sim_thread_.join();
  if (reload_thread_.joinable()) reload_thread_.join();
}

void WebView::Stop() {
  {
    std::lock_guard lock(queue_mu_);
    stopping_ = true;
  }
  queue_cv_.notify_all();
  {
    std::lock_guard lock(reload_mu_);  // the reload thread looks at stopping_ under it
  }
  reload_cv_.notify_all();
  server_->http.Stop();
}

bool WebView::Post(Task task) {
  {
    std::lock_guard lock(queue_mu_);
    if (stopping_ || queue_.size() >= options_.max_queue) return false;
    queue_.push_back(std::move(task));
  }
  queue_cv_.notify_one();
  return true;
}

bool WebView::Call(std::function<void(Simulation&)> fn, std::chrono::milliseconds wait) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  if (!Post([this, fn = std::move(fn), done] {
        if (sim_) fn(*sim_);
        done->set_value();
      }))
    return false;
  return f.wait_for(wait) == std::future_status::ready;
}

// ---- the simulation thread -------------------------------------------------------

struct WebView::Painter {
  std::unique_ptr<Renderer> renderer;     // made once; fonts are loaded with it
  int panel_width = 1, panel_height = 1;  // panel pixels, which pages point in
  PanelChanges changes;
  std::vector<char> changed;
  std::vector<PaintAsk> asks;             // what the pages show, as last asked
  std::vector<PanelCanvas> canvases;      // one per ask, as Shared::pictures
  std::vector<char> fresh;                // per canvas: not painted yet
  std::vector<std::vector<Box>> painted;  // per canvas: the places painted last
  std::uint64_t generations = 0;          // whole paintings of any canvas
  std::vector<double*> pilot;             // the host variables of PilotInputs()
  double* autopilot = nullptr;
  double *altitude_ft = nullptr, *heading_deg = nullptr, *ias_kt = nullptr;
  std::vector<EventRecord> events;  // raised since the last publication
  std::uint64_t source_changes = 0;
  bool source_new = true;  // a new simulation: its source is news
};

// What a page is told of the panel: every gauge's box, with the same margin
// right and below as the panel leaves left and above, and where each
// gauge's texts start in the list of all.
struct WebView::PanelDescription {
  int width = 1, height = 1;  // panel pixels
  json gauges = json::array();
  std::string airspeed_unit;
  std::vector<std::size_t> text_first;  // per gauge, and the count of all at the end
};

WebView::PanelDescription WebView::DescribePanel(const PanelHost& host, Renderer* fonts) {
  PanelDescription d;
  int margin_x = 1 << 20, margin_y = 1 << 20;
  for (const auto& g : host.gauges()) {
    margin_x = std::clamp(g->box.x, 0, margin_x);
    margin_y = std::clamp(g->box.y, 0, margin_y);
  }
  std::size_t texts = 0;
  for (const auto& g : host.gauges()) {
    d.width = std::max(d.width, g->box.x + g->box.width + margin_x);
    d.height = std::max(d.height, g->box.y + g->box.height + margin_y);
    const std::string name = g->header->name;  // a packed field: copy, do not bind
    // The recorder's airspeeds are in the unit of the first gauge that shows airspeeds.
    if (d.airspeed_unit.empty() && g->info) d.airspeed_unit = g->info->airspeed_unit;
    d.gauges.push_back({{"label", g->label},
                        {"name", name},
                        {"title", GaugeTitle(*g)},
                        {"box", {g->box.x, g->box.y, g->box.width, g->box.height}},
                        {"face", {g->face_width, g->face_height}},
                        {"zones", ZonesOf(*g, host.variables())},
                        {"inputs", InputsOf(*g)},
                        {"event_words", EventWordsOf(*g)},
                        {"readouts", ReadoutsOf(*g, fonts)}});
    d.text_first.push_back(texts);
    if (g->tree)
      for (const TreeEntry& e : *g->tree) texts += e.element->kind == kStringElementKind;
  }
  d.text_first.push_back(texts);
  return d;
}

void WebView::MakeSimulation(bool rethrow) {
  if (!painter_) painter_ = std::make_unique<Painter>();
  sim_.reset();  // unload the modules first, so that their state starts anew
  try {
    sim_ = make_();
    sim_->host().on_fault = [this](const FaultNotice& f) { ReportFault(f); };
    start_error_.clear();
  } catch (const std::exception& e) {
    if (rethrow) throw;
    start_error_ = e.what();  // a restart that failed: the page says why
    sim_.reset();
  }
  events_seen_ = 0;
  PanelDescription panel;
  if (sim_) {
    Renderer* fonts = nullptr;
    try {
      if (!painter_->renderer) painter_->renderer = std::make_unique<Renderer>();
      fonts = painter_->renderer.get();
    } catch (const std::exception&) {
      // No fonts: the painting says why; the readouts go without their digits' height.
    }
    panel = DescribePanel(sim_->host(), fonts);
  } else
    panel.text_first.push_back(0);
  AttachPainter(panel.width, panel.height);
  PublishPanel(std::move(panel));
}

// The painter's hold on the new simulation: the slots it reads each update
// and the pictures the pages ask, anew.
void WebView::AttachPainter(int width, int height) {
  Painter& p = *painter_;
  p.events.clear();
  p.events.reserve(kEventsPerHandOver);
  p.pilot.clear();
  p.autopilot = nullptr;
  p.source_new = true;
  if (sim_) {
    PanelHost& host = sim_->host();
    for (const PilotInput& in : PilotInputs())
      p.pilot.push_back(host.variables().Slot(FindVariable(in.name)->token));
    p.autopilot = host.variables().Slot(FindVariable("ap_master_bool")->token);
    p.altitude_ft = host.variables().Slot(FindVariable("altitude_ft")->token);
    p.heading_deg = host.variables().Slot(FindVariable("heading_deg")->token);
    p.ias_kt = host.variables().ExpressionValue(FindExpression("airspeed_indicated_kt")->expression);
    p.changes.Reset(host);
    p.changed.reserve(host.gauges().size());
  }
  p.panel_width = width;
  p.panel_height = height;
  paint_error_.clear();
  try {
    Renderer::CheckSize(width, height);
  } catch (const RenderError& e) {
    paint_error_ = e.what();  // the flight and the server go on; the page says why it has no picture
  }
  MakeCanvases(true);
}

// A canvas for each scale asked, within the panel as it is; one asked as
// before keeps its picture, unless the panel is new. Run when the pages ask
// something else or the flight starts again, never on an update.
void WebView::MakeCanvases(bool new_panel) {
  Painter& p = *painter_;
  const std::size_t gauges = sim_ ? sim_->host().gauges().size() : 0;
  std::vector<PanelCanvas> canvases;
  std::vector<Shared::Painted> pictures;
  std::lock_guard lock(shared_->mu);
  Shared& s = *shared_;
  for (const PaintAsk& ask : p.asks) {
    PanelCanvas c;
    c.scale = std::clamp(ask.scale, 1, kMaxPaintScale);
    const int x0 = std::max(0, ask.region.x), y0 = std::max(0, ask.region.y);
    c.region = {x0, y0, std::min(p.panel_width, ask.region.x + ask.region.width) - x0,
                std::min(p.panel_height, ask.region.y + ask.region.height) - y0};
    if (c.region.width <= 0 || c.region.height <= 0) continue;
    c.shown = ask.shown;
    c.shown.resize(gauges, 0);
    std::size_t k = 0;
    while (k < p.canvases.size() &&
           !(p.canvases[k].scale == c.scale && SameBox(p.canvases[k].region, c.region) &&
             p.canvases[k].shown == c.shown))
      ++k;
    if (k < p.canvases.size() && !new_panel && k < s.pictures.size()) {
      canvases.push_back(std::move(p.canvases[k]));
      pictures.push_back(std::move(s.pictures[k]));
      continue;
    }
    Shared::Painted out;
    out.scale = c.scale;
    out.region = c.region;
    out.shown = c.shown;
    out.pixels.Resize(c.region.width * c.scale, c.region.height * c.scale);
    out.dirty.reserve(kDirtyBoxes);
    canvases.push_back(std::move(c));
    pictures.push_back(std::move(out));
  }
  // Kept canvases are known to the server already; a new one is painted whole first.
  p.fresh.assign(canvases.size(), 1);
  for (std::size_t k = 0; k < canvases.size(); ++k) p.fresh[k] = !canvases[k].surface;
  p.canvases = std::move(canvases);
  p.painted.resize(p.canvases.size());
  for (auto& boxes : p.painted) boxes.reserve(kDirtyBoxes);
  s.pictures = std::move(pictures);
  ++s.frame_seq;  // the server sees what is painted now
}

void WebView::PublishPanel(PanelDescription panel, bool new_flight) {
  std::lock_guard lock(shared_->mu);
  Shared& s = *shared_;
  if (new_flight) ++flights_;  // a restart makes the next; a reloaded module flies on in this one
  s.panel = json{{"width", panel.width},
                 {"height", panel.height},
                 {"flight_number", flights_},
                 {"gauges", std::move(panel.gauges)},
                 {"airspeed_unit", panel.airspeed_unit},
                 {"replay", replay_ ? json{{"file", replay_->file},
                                           {"title", replay_->title},
                                           {"updates", replay_->times.size()},
                                           {"length_s", replay_->times.empty() ? 0.0 : replay_->times.back()}}
                                    : json(nullptr)}};
  s.replay = replay_;
  ++s.panel_seq;
  s.texts.assign(panel.text_first.back(), {});
  s.text_first = std::move(panel.text_first);
  s.pilot.assign(PilotInputs().size(), 0.0);
  s.events.reserve(kEventsPerHandOver);
}

void WebView::SimLoop() {
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kUpdatesPerSecond));
  auto next = Clock::now();
  PublishState();
  std::vector<Task> tasks;
  for (;;) {
    tasks.clear();  // keeps its room
    {
      std::unique_lock lock(queue_mu_);
      auto due = [&] { return stopping_ || !queue_.empty() || (!paused_ && sim_ && Clock::now() >= next); };
      if (paused_ || !sim_)
        queue_cv_.wait(lock, due);
      else
        queue_cv_.wait_until(lock, next, due);
      if (stopping_) break;
      tasks.swap(queue_);
    }
    const bool was_running = !paused_ && sim_;
    for (Task& t : tasks) t();
    if (!tasks.empty()) PublishState();
    if (!was_running && !paused_) next = Clock::now();  // resumed: no catching up
    if (paused_ || !sim_ || Clock::now() < next) continue;
    sim_->Step();
    next += std::chrono::duration_cast<Clock::duration>(period / (speed_ * rate_));
    // A replay stops at its last update, as the flight did.
    if (replay_ && sim_->updates() >= static_cast<long>(replay_->times.size())) paused_ = true;
    // Behind by more than a few updates (a slow machine, a long fault): go on
    // from now rather than racing to catch up.
    if (Clock::now() - next > 4 * period) next = Clock::now();
    AfterStep();
  }
  sim_.reset();  // the modules close their files while the process still runs
}

// After every update: no allocation and no system call, unless a page is
// open and a gauge changed, when the changed gauges are painted.
void WebView::AfterStep() {
  NoteEvents(kFromPanel);
  if (shared_->watched) PaintChanges(false);
  PublishState();
}

// Events raised since the last look; from an update, those of a gauge the
// scenario pressed at it (as the simulation recorded) are the scenario's.
void WebView::NoteEvents(int source) {
  if (!sim_) return;
  Painter& p = *painter_;
  const auto& events = sim_->host().variables().events();
  const double t = sim_->now();
  for (std::size_t i = std::min(events_seen_, events.size()); i < events.size(); ++i) {
    const RaisedEvent& ev = events[i];
    int from = source;
    if (from == kFromPanel && std::any_of(sim_->mouse().begin(), sim_->mouse().end(),
                                          [&](const MouseRecord& m) { return m.gauge == ev.gauge; }))
      from = kFromScenario;
    if (p.events.size() < p.events.capacity()) p.events.push_back({t, ev.gauge, ev.id, ev.value, from});
  }
  events_seen_ = events.size();
}

void WebView::PaintChanges(bool whole) {
  Painter& p = *painter_;
  if (!sim_ || !paint_error_.empty() || p.canvases.empty()) return;
  PanelHost& host = sim_->host();
  if (whole) p.changes.Reset(host);
  const bool changed = p.changes.Look(host, p.changed);
  if (!changed && std::find(p.fresh.begin(), p.fresh.end(), 1) == p.fresh.end()) return;
  const auto started = Clock::now();
  try {
    if (!p.renderer) p.renderer = std::make_unique<Renderer>();
    for (std::size_t k = 0; k < p.canvases.size(); ++k)
      p.renderer->PaintCanvas(p.canvases[k], host, p.changed, whole || p.fresh[k], &p.painted[k]);
  } catch (const std::exception& e) {
    paint_error_ = e.what();  // the flight and the server go on; the page says why it has no picture
    return;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::lock_guard lock(shared_->mu);
  Shared& s = *shared_;
  for (std::size_t k = 0; k < p.canvases.size() && k < s.pictures.size(); ++k) {
    cairo_surface_t* surface = p.canvases[k].surface.get();
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    Shared::Painted& out = s.pictures[k];
    // Painted whole, or in more places than the server is told apart: it
    // takes the whole picture.
    bool entire = whole || p.fresh[k];
    for (const Box& b : p.painted[k]) {
      const Rect r{b.x, b.y, b.width, b.height};
      out.pixels.CopyFrom(data, stride, r);
      if (out.dirty.size() < kDirtyBoxes)
        out.dirty.push_back(r);
      else
        entire = true;
    }
    if (entire) {
      out.generation = ++p.generations;
      out.dirty.clear();
    }
    p.fresh[k] = 0;
  }
  ++s.frame_seq;
  ++s.painted;
  s.paint_seconds += seconds;
}

void WebView::PublishState() {
  Painter& p = *painter_;
  std::lock_guard lock(shared_->mu);
  Shared& s = *shared_;
  ++s.state_seq;
  s.has_sim = sim_ != nullptr;
  s.paused = paused_;
  s.fault_paused = fault_paused_;
  s.speed = speed_;
  s.rate = rate_;
  const std::string& error = start_error_.empty() ? paint_error_ : start_error_;
  if (s.error != error) s.error = error;
  for (const EventRecord& e : p.events) {
    if (s.events.size() < s.events.capacity())
      s.events.push_back(e);
    else
      ++s.events_dropped;
  }
  p.events.clear();
  if (!sim_) return;
  // The source's text is copied only when it changed: no allocation on an
  // update otherwise.
  const SourceStatus& source = sim_->source_status();
  if (p.source_new || source.changes != p.source_changes) {
    p.source_new = false;
    p.source_changes = source.changes;
    s.source_outside = source.outside;
    s.source_connected = source.connected;
    s.source_waiting = source.waiting;
    s.source_text = source.text;
    if (options_.on_source) options_.on_source(source);
  }
  s.t = sim_->now();
  s.updates = sim_->updates();
  for (std::size_t i = 0; i < p.pilot.size() && i < s.pilot.size(); ++i) s.pilot[i] = *p.pilot[i];
  s.autopilot = p.autopilot && *p.autopilot != 0;
  s.altitude_ft = p.altitude_ft ? *p.altitude_ft : 0;
  s.heading_deg = p.heading_deg ? *p.heading_deg : 0;
  s.ias_kt = p.ias_kt ? *p.ias_kt : 0;
  std::size_t at = 0;
  for (const auto& g : sim_->host().gauges()) {
    if (!g->tree) continue;
    for (const TreeEntry& e : *g->tree) {
      if (e.element->kind != kStringElementKind || at >= s.texts.size()) continue;
      const char* text = reinterpret_cast<const StringElement*>(e.element)->text;  // packed: read once
      std::strncpy(s.texts[at].data(), g->alive && text ? text : "", kTextCapacity - 1);
      ++at;
    }
  }
}

void WebView::ReportFault(const FaultNotice& fault) {
  FaultDialog n;
  n.seq = ++faults_total_;
  n.t = sim_ ? sim_->time() : 0.0;
  if (sim_ && fault.gauge >= 0 && fault.gauge < static_cast<int>(sim_->host().gauges().size()))
    n.gauge = sim_->host().gauges()[fault.gauge]->label;
  n.caption = fault.caption;
  n.text = fault.text;
  faults_.push_back(std::move(n));
  if (faults_.size() > kFaultsShown) faults_.pop_front();
  paused_ = true;
  fault_paused_ = true;
  PublishFaults();
  PublishState();
}

void WebView::PublishFaults() {
  std::lock_guard lock(shared_->mu);
  Shared& s = *shared_;
  s.faults_open.clear();
  for (const FaultDialog& f : faults_)
    if (f.seq > faults_acked_) s.faults_open.push_back(f);
  s.faults_total = faults_total_;
  s.faults_acked = faults_acked_;
  ++s.faults_seq;
}

// ---- live reload ----------------------------------------------------------------------

// A rebuilt module, copied and checked by the reload thread.
struct WebView::Rebuilt {
  std::string module;
  std::filesystem::path folder;  // its copy's own folder
  std::string built;             // the build's time of day, HH:MM:SS
  std::string refusal;           // why it may not fly, or empty
};

// On the server thread: a file of the watched folder was written or moved
// there. A module of the panel (copied at the start) is reloaded.
void WebView::AskReload(const std::string& file_name) {
  const std::string suffix = ModuleFileSuffix();
  std::string module;
  if (file_name.ends_with(suffix))
    module = file_name.substr(0, file_name.size() - suffix.size());
  else if (file_name.ends_with(".cfg"))
    module = file_name.substr(0, file_name.size() - 4);
  std::error_code ec;
  if (module.empty() || !std::filesystem::exists(options_.module_copies + "/" + module + suffix, ec)) return;
  {
    std::lock_guard lock(reload_mu_);
    if (std::find(reload_asked_.begin(), reload_asked_.end(), module) != reload_asked_.end()) return;
    reload_asked_.push_back(module);
  }
  reload_cv_.notify_one();
}

// Copies and checks each module asked for, apart from the simulation
// thread, whose flight goes on meanwhile; the simulation takes it over.
void WebView::ReloadLoop() {
  namespace fs = std::filesystem;
  for (;;) {
    Rebuilt r;
    {
      std::unique_lock lock(reload_mu_);
      reload_cv_.wait(lock, [&] { return stopping_ || !reload_asked_.empty(); });
      if (stopping_) return;
      r.module = reload_asked_.front();
      reload_asked_.erase(reload_asked_.begin());
    }
    const fs::path from = fs::path(options_.watch_folder) / (r.module + ModuleFileSuffix());
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(from, ec);
    if (ec) continue;  // gone again: the file that takes its place is told anew
    const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
    std::tm tm{};
    localtime_r(&when, &tm);
    char built[16];
    std::strftime(built, sizeof built, "%H:%M:%S", &tm);
    r.built = built;
    r.folder = fs::path(options_.module_copies) / ("reload-" + std::to_string(++reloads_));
    fs::create_directories(r.folder, ec);
    if (!ec) fs::copy_file(from, r.folder / from.filename(), ec);
    const fs::path info = fs::path(options_.watch_folder) / (r.module + ".cfg");
    if (!ec && fs::exists(info)) fs::copy_file(info, r.folder / info.filename(), ec);
    if (ec)
      r.refusal = "it cannot be copied: " + ec.message();
    else if (options_.check_module)
      r.refusal = options_.check_module((r.folder / from.filename()).string());
    if (!Post([this, r] { TakeOver(r); })) fs::remove_all(r.folder, ec);
  }
}

// On the simulation thread: the rebuilt module takes over its gauges as
// when the simulator reloads a panel, or the old one flies on and the page
// says why.
void WebView::TakeOver(const Rebuilt& r) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string name = "`" + r.module + "`";
  if (!r.refusal.empty()) {
    fs::remove_all(r.folder, ec);
    PublishReload(false, "kept " + name + " as it was: the rebuilt module is refused: " + r.refusal);
    return;
  }
  const std::string suffix = ModuleFileSuffix();
  const fs::path copy = r.folder / (r.module + suffix);
  std::string note = "reloaded " + name + " (built " + r.built + ")";
  fs::path drop = r.folder;  // the folder no module flies from afterwards
  if (sim_) {
    try {
      PanelHost::Reload done;
      if (!sim_->ReloadModule(r.module, copy.string(), &done)) {
        fs::remove_all(r.folder, ec);
        return;  // none of its gauges is on the panel
      }
      if (!done.old_unloaded)
        note +=
            "; the old copy could not be unloaded and stays mapped (a module with thread-local "
            "destructors or unique symbols stays)";
      drop = reload_folders_[r.module];
      reload_folders_[r.module] = r.folder;
    } catch (const LoadError& e) {
      fs::remove_all(r.folder, ec);
      PublishReload(false, "kept " + name + ": the rebuilt module did not take over: " + e.what());
      return;
    }
  }
  // A restart flies what was taken over last: it replaces the copy the
  // factory loads, by a rename, so that a module mapped from it is untouched.
  for (const std::string& ending : {suffix, std::string(".cfg")}) {
    const fs::path from = r.folder / (r.module + ending),
                   to = fs::path(options_.module_copies) / from.filename();
    const fs::path next = to.string() + ".next";
    if (fs::exists(from, ec)) {
      fs::copy_file(from, next, fs::copy_options::overwrite_existing, ec);
      if (!ec) fs::rename(next, to, ec);
    } else {
      fs::remove(to, ec);
    }
  }
  if (!sim_) {
    // The flight could not start: it starts with the rebuilt module.
    MakeSimulation(false);
    if (!sim_) {
      PublishReload(false, "rebuilt " + name + ", but the flight cannot start: " + start_error_);
      return;
    }
  } else {
    PanelDescription panel = DescribePanel(sim_->host(), painter_->renderer.get());
    AttachPainter(panel.width, panel.height);
    PublishPanel(std::move(panel), false);
    if (shared_->watched) PaintChanges(true);
  }
  if (!drop.empty()) fs::remove_all(drop, ec);
  PublishReload(true, note);
}

void WebView::PublishReload(bool ok, const std::string& text) {
  {
    std::lock_guard lock(shared_->mu);
    Shared& s = *shared_;
    ++s.reload_seq;
    s.reload_ok = ok;
    s.reload_text = text;
  }
  if (options_.on_reload) options_.on_reload(ok, text);
  if (painter_) PublishState();
}

// ---- actions, on the simulation thread ----------------------------------------------

HttpResponse WebView::HoverAt(int x, int y) {
  if (!sim_) return Error(503, start_error_);
  const Painter& p = *painter_;
  if (x >= p.panel_width || y >= p.panel_height)
    return Error(400, "the point lies outside the panel (" + std::to_string(p.panel_width) + " x " +
                          std::to_string(p.panel_height) + ")");
  int fx = 0, fy = 0;
  PanelHost& host = sim_->host();
  const GaugeInstance* g = GaugeAt(host, x, y, &fx, &fy);
  if (!g) return Json(200, json{{"gauge", nullptr}});
  const Hover h = host.HoverAt(g->index, fx, fy);
  const CursorShape& c = CursorFor(h.cursor);
  const MouseResult zone = host.Mouse(g->index, fx, fy, 0);  // event 0: finds, calls nothing
  const bool steps = zone.zone >= 0 && (g->zones[zone.zone].event_mask & (MouseStepUp | MouseStepDown));
  const std::string title = GaugeTitle(*g);
  const std::string action = zone.zone >= 0 ? ZoneLine(*g, zone.zone, host.variables()) : "";
  const std::string help = h.help_id ? HelpTextFor(h.help_id) : "";
  const std::string readout = ReadoutLine(*g, fx, fy);
  // The help line: what the readout here shows and what the hand does here,
  // or else what the area shows, named by the gauge's title unless the text
  // names it already.
  const std::string shows = !help.empty() ? help : h.tooltip ? h.tooltip : "";
  std::string line = !action.empty()            ? action
                     : shows.empty()            ? title
                     : shows.starts_with(title) ? shows
                                                : title + ": " + shows;
  if (!readout.empty()) {
    const std::string does = action.starts_with(title + ": ") ? action.substr(title.size() + 2) : action;
    line = title + ": " + readout + (does.empty() ? "" : " — " + does);
  }
  return Json(200, json{{"gauge", g->label},
                        {"title", title},
                        {"line", line},
                        {"readout", readout.empty() ? json(nullptr) : json(readout)},
                        {"action", action},
                        {"face", {fx, fy}},
                        {"box", {g->box.x, g->box.y, g->box.width, g->box.height}},
                        {"cursor", {{"code", h.cursor}, {"css", c.css}, {"shape", c.description}}},
                        {"help", h.help_id ? json{{"id", h.help_id}, {"text", help}} : json(nullptr)},
                        {"tooltip", h.tooltip ? json(h.tooltip) : json(nullptr)},
                        {"steps", steps}});
}

void WebView::PaintFor(std::vector<PaintAsk> asks) {
  if (!painter_) return;
  painter_->asks = std::move(asks);
  MakeCanvases(false);
  if (shared_->watched) PaintChanges(false);
}

// The simulator goes on updating its gauges while paused, its clock
// standing: what a page changes shows at once, not at the resume. Not
// while a fault report is open: the update waits on it.
void WebView::RefreshWhilePaused() {
  if (!paused_ || fault_paused_ || !sim_) return;
  sim_->host().Update();
  NoteEvents(kFromPanel);
  if (shared_->watched) PaintChanges(false);
}

HttpResponse WebView::RunAction(const Action& action) {
  if (const auto* r = std::get_if<ReplayAction>(&action)) return RunReplay(*r);
  if (replay_ && (std::holds_alternative<MouseAction>(action) || std::holds_alternative<SetAction>(action)))
    return Error(409, "this is a replay of " + replay_->file + ": the panel takes no presses");
  if (const auto* mark = std::get_if<MarkAction>(&action)) {
    if (replay_) return Error(409, "this is a replay: its marks are the flight's");
    if (!sim_) return Error(503, start_error_);
    FlightJournal* journal = sim_->journal();
    if (!journal || !journal->Mark("pilot", mark->text))
      return Error(409, "this flight is not recorded: the mark has nowhere to go");
    return Json(200, json{{"t", sim_->now()}, {"update", sim_->updates()}, {"text", mark->text}});
  }
  if (const auto* m = std::get_if<MouseAction>(&action)) {
    if (!sim_) return Error(503, start_error_);
    const Painter& p = *painter_;
    if (m->x < 0 || m->y < 0 || m->x >= p.panel_width || m->y >= p.panel_height)
      return Error(400, "the point lies outside the panel (" + std::to_string(p.panel_width) + " x " +
                            std::to_string(p.panel_height) + ")");
    int fx = 0, fy = 0;
    const GaugeInstance* g = GaugeAt(sim_->host(), static_cast<int>(m->x), static_cast<int>(m->y), &fx, &fy);
    if (!g) return Json(200, json{{"gauge", nullptr}, {"reached", false}});
    NoteEvents(kFromPanel);  // what came before is not the page's
    const MouseResult r = sim_->host().Mouse(g->index, fx, fy, m->event);
    NoteEvents(kFromPage);
    RefreshWhilePaused();
    return Json(200, json{{"gauge", g->label}, {"face", {fx, fy}}, {"reached", r.reached}});
  }
  if (const auto* set = std::get_if<SetAction>(&action)) {
    if (!sim_) return Error(503, start_error_);
    // As a scenario sets it: the heading bug also goes to an outside simulator.
    sim_->Set(set->input->name, set->value);
    RefreshWhilePaused();
    return Json(200, json{{"name", set->input->name}, {"value", set->value}});
  }
  const auto& c = std::get<ControlAction>(action);
  switch (c.kind) {
    case ControlAction::kPause:
      paused_ = true;
      break;
    case ControlAction::kResume:
      paused_ = fault_paused_ = false;
      break;
    case ControlAction::kRestart:
      if (replay_) {  // a replay starts over at its beginning, still
        SeekReplay(0);
        paused_ = true;
        break;
      }
      MakeSimulation(false);
      paused_ = fault_paused_ = false;
      faults_.clear();
      faults_acked_ = faults_total_;
      PublishFaults();
      if (shared_->watched) PaintChanges(true);
      break;
    case ControlAction::kSpeed:
      speed_ = c.speed;
      break;
    case ControlAction::kAckFault:
      faults_acked_ = std::max(faults_acked_, std::min(c.seq, faults_total_));
      // The simulator's update waits on its message box; here it waits on
      // the page's dialog, and goes on when the last report is closed.
      if (fault_paused_ && faults_acked_ == faults_total_) paused_ = fault_paused_ = false;
      PublishFaults();
      break;
  }
  json open = json::array();
  for (const FaultDialog& f : faults_)
    if (f.seq > faults_acked_)
      open.push_back(
          {{"seq", f.seq}, {"t", f.t}, {"gauge", f.gauge}, {"caption", f.caption}, {"text", f.text}});
  return Json(200, json{{"paused", paused_},
                        {"fault_paused", fault_paused_},
                        {"speed", speed_},
                        {"faults", {{"total", faults_total_}, {"acked", faults_acked_}, {"open", open}}}});
}

// ---- a replay's timeline, on the simulation thread --------------------------------------

void WebView::Replaying(std::shared_ptr<const ReplayPlan> plan) {
  replay_ = std::move(plan);
  make_ = replay_ ? replay_->make : live_make_;
  rate_ = 1;
  MakeSimulation(false);
  paused_ = replay_ != nullptr;
  fault_paused_ = false;
  faults_.clear();
  faults_acked_ = faults_total_;
  PublishFaults();
  if (shared_->watched) PaintChanges(true);
}

void WebView::SeekReplay(long update) {
  const long last = static_cast<long>(replay_->times.size());
  update = std::clamp(update, 0L, last);
  if (!sim_ || update < sim_->updates()) {
    // The gauges' own state cannot be put back: they fly again from the start.
    sim_.reset();
    try {
      sim_ = make_();
    } catch (const std::exception& e) {
      start_error_ = e.what();
      return;
    }
    events_seen_ = 0;
    Painter& p = *painter_;
    AttachPainter(p.panel_width, p.panel_height);
  }
  // Faults on the way were reported when they were flown; the one at the
  // moment sought is shown by flying onto it.
  sim_->host().on_fault = nullptr;
  while (sim_->updates() < update - 1) sim_->Step();
  events_seen_ = sim_->host().variables().events().size();
  sim_->host().on_fault = [this](const FaultNotice& f) { ReportFault(f); };
  if (sim_->updates() < update) {
    sim_->Step();
    NoteEvents(kFromPanel);
  }
  if (shared_->watched) PaintChanges(true);
}

HttpResponse WebView::RunReplay(const ReplayAction& a) {
  if (a.kind == ReplayAction::kOpen) {
    if (!options_.open_flight) return Error(404, "this server lists no recorded flights");
    std::shared_ptr<const ReplayPlan> plan;
    try {
      plan = options_.open_flight(a.file);
    } catch (const std::exception& e) {
      return Error(422, e.what());
    }
    if (!live_make_) live_make_ = make_;
    Replaying(std::move(plan));
  } else if (a.kind == ReplayAction::kLive) {
    if (!replay_ || !live_make_) return Error(409, "the live flight is flying");
    Replaying(nullptr);
    return Json(200, json{{"replay", nullptr}});
  } else if (!replay_) {
    return Error(409, "the live flight is flying: only a replay's timeline moves");
  } else if (a.kind == ReplayAction::kRate) {
    rate_ = a.rate;
  } else {
    const long now = sim_ ? sim_->updates() : 0;
    long to = now + a.step;
    if (a.kind == ReplayAction::kSeek) to = static_cast<long>(std::min<std::int64_t>(a.update, 1L << 30));
    if (a.kind == ReplayAction::kSeekTime) {
      const auto& t = replay_->times;
      to = static_cast<long>(std::lower_bound(t.begin(), t.end(), a.t) - t.begin()) + (a.t > 0 ? 1 : 0);
    }
    if (a.kind == ReplayAction::kStep) paused_ = true;
    SeekReplay(to);
  }
  if (start_error_.empty() && !sim_) start_error_ = "the replay could not be flown";
  PublishState();
  return Json(200, json{{"replay", replay_->file},
                        {"update", sim_ ? sim_->updates() : 0},
                        {"t", sim_ ? sim_->now() : 0.0},
                        {"updates", replay_->times.size()},
                        {"rate", rate_},
                        {"paused", paused_}});
}

}  // namespace host
