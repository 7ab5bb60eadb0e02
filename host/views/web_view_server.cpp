// The web view's server thread: routes, the pages' streams, and what it
// sends on from the simulation.
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/sim/catalogue.h"
#include "host/views/web_view_parts.h"
#include "host/views/websocket.h"

namespace host {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error(path + ": cannot read a file of the web page (was the build's npm step run?)");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

json PilotInputsJson() {
  json inputs = json::array();
  for (const PilotInput& p : PilotInputs()) {
    const CatalogueRow* v = FindVariable(p.name);
    inputs.push_back({{"name", p.name},
                      {"label", p.label},
                      {"min", p.min},
                      {"max", p.max},
                      {"step", p.step},
                      {"unit", v ? v->unit : ""},
                      {"description", v ? v->description : ""}});
  }
  return inputs;
}

}  // namespace

WebView::Server::Server(WebView& v, ServerLimits limits)
    : view(v),
      shared(*v.shared_),
      http(limits,
           {[this](HttpRequest&& r) { Dispatch(std::move(r)); },
            [this](ConnectionId id) { StreamClosed(id); }, [this] { Tick(); }},
           {
               {"Cache-Control", "no-store"},
               {"X-Content-Type-Options", "nosniff"},
               {"X-Frame-Options", "DENY"},
               {"Referrer-Policy", "no-referrer"},
               {"Cross-Origin-Resource-Policy", "same-origin"},
               {"Content-Security-Policy",
                "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'; "
                "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
           }),
      log(v.options_.log_path) {
  const std::string& dir = v.options_.web_dir;
  files["/"] = {ReadFile(dir + "/index.html"), "text/html; charset=utf-8"};
  files["/app.js"] = {ReadFile(dir + "/app.js"), "text/javascript; charset=utf-8"};
  files["/style.css"] = {ReadFile(dir + "/style.css"), "text/css; charset=utf-8"};
  files["/uplot.js"] = {ReadFile(dir + "/node_modules/uplot/dist/uPlot.iife.min.js"),
                        "text/javascript; charset=utf-8"};
  files["/uplot.css"] = {ReadFile(dir + "/node_modules/uplot/dist/uPlot.min.css"), "text/css; charset=utf-8"};
}

void WebView::Server::Dispatch(HttpRequest&& request) {
  struct Row {
    const char* method;
    const char* path;
    Route route;
  };
  static constexpr Row kRoutes[] = {
      {"GET", "/", &Server::StaticFile},          {"GET", "/app.js", &Server::StaticFile},
      {"GET", "/style.css", &Server::StaticFile}, {"GET", "/uplot.js", &Server::StaticFile},
      {"GET", "/uplot.css", &Server::StaticFile}, {"GET", "/api/panel", &Server::PanelInfo},
      {"GET", "/api/state", &Server::State},      {"GET", "/api/hover", &Server::Hover},
      {"GET", "/api/stream", &Server::Stream},    {"GET", "/data_log.txt", &Server::Download},
      {"POST", "/api/mouse", &Server::Act},       {"POST", "/api/control", &Server::Act},
      {"POST", "/api/set", &Server::Act},
  };
  HttpRequest& r = request;
  if (auto refusal = CheckHost(r.head, allowed_hosts)) return http.Answer(r.id, Error(*refusal));
  const std::string_view path = r.head.Path();
  const std::string_view method = r.head.method == "HEAD" ? std::string_view("GET") : r.head.method;
  bool known = false;
  for (const Row& row : kRoutes) {
    if (path != row.path) continue;
    known = true;
    if (method != row.method) continue;
    if (method == "POST") {
      if (auto refusal = CheckOrigin(r.head, allowed_hosts)) return http.Answer(r.id, Error(*refusal));
      if (auto refusal = CheckActionHead(r.head)) return http.Answer(r.id, Error(*refusal));
    }
    return (this->*row.route)(r);
  }
  http.Answer(r.id, known ? Error(405, "not with " + r.head.method) : Error(404, "no such page"));
}

void WebView::Server::StaticFile(HttpRequest& r) {
  const File& f = files.find(r.head.Path())->second;
  http.Answer(r.id, {200, f.type, f.body, {}});
}

void WebView::Server::PanelInfo(HttpRequest& r) {
  Tick();
  http.Answer(r.id, Json(200, panel));
}

void WebView::Server::State(HttpRequest& r) {
  Tick();
  http.Answer(r.id, Json(200, StateJson()));
}

void WebView::Server::Ask(ConnectionId id, std::function<HttpResponse(WebView&)> work) {
  HttpServer* server = &http;
  if (!view.Post([&v = view, server, id, work = std::move(work)] { server->Answer(id, work(v)); }))
    http.Answer(id, Error(503, "the simulation is busy"));
}

// Cursor, help and what a click does at a panel point: ?x=…&y=…
void WebView::Server::Hover(HttpRequest& r) {
  const std::string_view query = r.head.Query();
  const auto qx = QueryValue(query, "x"), qy = QueryValue(query, "y");
  const auto x = qx ? ParseDecimal(*qx, 1 << 20) : std::nullopt,
             y = qy ? ParseDecimal(*qy, 1 << 20) : std::nullopt;
  if (!x || !y) return http.Answer(r.id, Error(400, "x and y must be whole numbers"));
  Ask(r.id, [x = static_cast<int>(*x), y = static_cast<int>(*y)](WebView& v) { return v.HoverAt(x, y); });
}

void WebView::Server::Act(HttpRequest& r) {
  auto parsed = ParseAction(r.head.Path(), r.body);
  if (auto* refusal = std::get_if<Refusal>(&parsed)) return http.Answer(r.id, Error(*refusal));
  Ask(r.id, [action = std::get<Action>(parsed)](WebView& v) { return v.RunAction(action); });
}

void WebView::Server::Download(HttpRequest& r) {
  std::ifstream in(view.options_.log_path, std::ios::binary);
  if (!in)
    return http.Answer(r.id,
                       Error(404, "nothing to download yet: click the recording lamp of the data panel"));
  std::ostringstream text;
  text << in.rdbuf();
  http.Answer(r.id, {200,
                     "text/plain; charset=utf-8",
                     text.str(),
                     {{"Content-Disposition", "attachment; filename=\"data_log.txt\""}}});
}

// The page's one connection: a WebSocket the server pushes everything on.
void WebView::Server::Stream(HttpRequest& r) {
  if (auto refusal = CheckOrigin(r.head, allowed_hosts)) return http.Answer(r.id, Error(*refusal));
  auto accept = CheckWebSocketUpgrade(r.head);
  if (auto* refusal = std::get_if<Refusal>(&accept)) return http.Answer(r.id, Error(*refusal));
  Tick();
  http.OpenStream(r.id, std::get<std::string>(accept));
  viewers[r.id] = false;
  std::string hello;
  AppendWebSocketFrame(&hello, kWsText, Hello().dump());
  http.Send(r.id, std::make_shared<const std::string>(std::move(hello)));
  if (picture_valid) {
    if (!key || key_seq != sent_seq) {
      key = FrameMessage({Rect{0, 0, frames.shown().width, frames.shown().height}}, true);
      key_seq = sent_seq;
    }
    viewers[r.id] = http.Send(r.id, key);
  } else if (!whole_asked) {
    // Nothing was painted while no page was open: the first page gets a
    // whole picture of the panel as it is now.
    whole_asked = view.Post([&v = view] { v.PaintChanges(true); });
  }
  shared.watched = true;
  http.SetTickInterval(kWatchedTick);
  next_log = Clock::now();
}

void WebView::Server::StreamClosed(ConnectionId id) {
  viewers.erase(id);
  if (!viewers.empty()) return;
  shared.watched = false;
  picture_valid = false;
  whole_asked = false;
  http.SetTickInterval(kIdleTick);
}

json WebView::Server::Hello() const {
  json log_message = {{"type", "log"},         {"reset", true},      {"present", log_present},
                      {"error", log_error},    {"ended", log_ended}, {"columns", log_columns},
                      {"rows", json(log_rows)}};
  return {{"type", "hello"},
          {"flight", {{"name", view.options_.flight}, {"scripted", view.options_.scenario != nullptr}}},
          {"panel", panel},
          {"pilot_inputs", PilotInputsJson()},
          {"status", status},
          {"events", json(recent_events)},
          {"faults", faults},
          {"log", log_message}};
}

json WebView::Server::StateJson() const {
  json s = status;
  json readouts = json::array();
  for (std::size_t g = 0; g + 1 < text_first.size(); ++g) {
    json list = json::array();
    for (std::size_t i = text_first[g]; i < text_first[g + 1] && i < texts.size(); ++i)
      list.push_back(std::string(texts[i].data()));
    const bool named = panel.contains("gauges") && g < panel["gauges"].size();
    readouts.push_back({{"gauge", named ? panel["gauges"][g]["label"] : json("")}, {"texts", list}});
  }
  s["readouts"] = readouts;
  s["events"] = json(recent_events);
  s["faults"] = faults;
  const HttpServer::Counts c = http.counts();
  s["server"] = {{"connections", c.connections},
                 {"streams", c.streams},
                 {"refused_busy", c.refused_busy},
                 {"refused_requests", c.refused_requests}};
  return s;
}

double WebView::Server::FramesPerSecond() {
  const auto now = Clock::now();
  while (!sent_times.empty() && now - sent_times.front() > 1s) sent_times.pop_front();
  return static_cast<double>(sent_times.size());
}

void WebView::Server::Broadcast(const json& message) {
  if (viewers.empty()) return;
  auto bytes = std::make_shared<std::string>();
  AppendWebSocketFrame(bytes.get(), kWsText, message.dump());
  for (const auto& [id, has_picture] : viewers) http.Send(id, bytes);
}

// A frame on the stream: a 4-byte little-endian length, a JSON header with
// the rects, then the PNG atlas holding them top to bottom.
std::shared_ptr<const std::string> WebView::Server::FrameMessage(const std::vector<Rect>& rects, bool whole) {
  const auto started = Clock::now();
  json places = json::array();
  for (const Rect& r : rects) places.push_back({r.x, r.y, r.width, r.height});
  const std::string header = json{
      {"seq", sent_seq},
      {"t", status.value("t", 0.0)},
      {"width", frames.shown().width},
      {"height", frames.shown().height},
      {"whole", whole},
      {"rects", places}}.dump();
  std::string payload;
  for (int i = 0; i < 4; ++i) payload.push_back(static_cast<char>((header.size() >> (8 * i)) & 0xFF));
  payload += header;
  payload += png.EncodeAtlas(frames.shown(), rects);
  auto bytes = std::make_shared<std::string>();
  AppendWebSocketFrame(bytes.get(), kWsBinary, payload);
  encode_seconds += std::chrono::duration<double>(Clock::now() - started).count();
  return bytes;
}

void WebView::Server::SendFrame(const std::vector<Rect>& rects, bool whole) {
  ++sent_seq;
  auto bytes = FrameMessage(rects, whole);
  ++frames_sent;
  sent_times.push_back(Clock::now());
  for (auto& [id, has_picture] : viewers) {
    // A page without a picture yet takes only a whole one.
    if (!has_picture && !whole) continue;
    has_picture = http.Send(id, bytes);
  }
}

void WebView::Server::PollLog() {
  DataLogTail::News news = log.Poll();
  const bool changed = news.reset || news.present != log_present || news.error != log_error ||
                       news.ended != log_ended || !news.rows.empty();
  if (!changed) return;
  if (news.reset) {
    log_rows.clear();
    log_columns = json::array();
    const std::string speed = panel.value("airspeed_unit", "mph");
    for (std::size_t c = 1; c < news.titles.size(); ++c) {
      const DataLogColumn* info = FindDataLogColumn(news.titles[c]);
      log_columns.push_back({{"title", news.titles[c]},
                             {"unit", info ? (info->unit ? info->unit : speed) : ""},
                             {"flag", info && info->flag}});
    }
  }
  json rows = json::array();
  for (const std::vector<double>& row : news.rows) {
    json r = json::array({DataLogSampleSeconds(row[0])});
    for (std::size_t c = 1; c < row.size(); ++c) r.push_back(row[c]);
    log_rows.push_back(r);
    rows.push_back(std::move(r));
  }
  while (log_rows.size() > kLogRowsKept) log_rows.pop_front();
  log_present = news.present;
  log_ended = news.ended;
  log_error = news.error;
  Broadcast({{"type", "log"},
             {"reset", news.reset},
             {"present", log_present},
             {"error", log_error},
             {"ended", log_ended},
             {"columns", log_columns},
             {"rows", rows}});
}

void WebView::Server::Tick() {
  bool new_frame = false, whole = false, state_changed = false, faults_changed = false, panel_changed = false;
  std::vector<Rect> dirty;
  std::vector<EventRecord> events;
  struct {
    double t = 0, altitude_ft = 0, heading_deg = 0, ias_kt = 0;
    long updates = 0;
    bool paused = false, fault_paused = false, autopilot = false;
    int speed = 1;
    std::string error;
    std::vector<double> pilot;
    bool source_outside = false, source_connected = true;
    std::string source_text;
  } copy;
  {
    std::lock_guard lock(shared.mu);
    if (shared.frame_seq != frame_seen) {
      frame_seen = shared.frame_seq;
      new_frame = true;
      whole = shared.whole || current.width != shared.pixels.width || current.height != shared.pixels.height;
      if (whole) {
        current = shared.pixels;
      } else {
        for (const Rect& d : shared.dirty) current.CopyFrom(shared.pixels, d);
        dirty = shared.dirty;
      }
      shared.dirty.clear();
      shared.whole = false;
      painted = shared.painted;
      paint_seconds = shared.paint_seconds;
    }
    events.assign(shared.events.begin(), shared.events.end());
    shared.events.clear();  // keeps its room: the simulation thread does not allocate
    events_dropped = shared.events_dropped;
    if (shared.state_seq != state_seen) {
      // Copied as they are; made into JSON after the lock is let go.
      state_seen = shared.state_seq;
      state_changed = true;
      copy.t = shared.t;
      copy.updates = shared.updates;
      copy.paused = shared.paused;
      copy.fault_paused = shared.fault_paused;
      copy.speed = shared.speed;
      copy.error = shared.error;
      copy.source_outside = shared.source_outside;
      copy.source_connected = shared.source_connected;
      copy.source_text = shared.source_text;
      copy.autopilot = shared.autopilot;
      copy.altitude_ft = shared.altitude_ft;
      copy.heading_deg = shared.heading_deg;
      copy.ias_kt = shared.ias_kt;
      copy.pilot = shared.pilot;
      texts = shared.texts;
      text_first = shared.text_first;
    }
    if (shared.faults_seq != faults_seen) {
      faults_seen = shared.faults_seq;
      faults_changed = true;
      json open = json::array();
      for (const FaultDialog& f : shared.faults_open)
        open.push_back(
            {{"seq", f.seq}, {"t", f.t}, {"gauge", f.gauge}, {"caption", f.caption}, {"text", f.text}});
      faults = {{"total", shared.faults_total}, {"acked", shared.faults_acked}, {"open", open}};
    }
    if (shared.panel_seq != panel_seen) {
      panel_seen = shared.panel_seq;
      panel_changed = true;
      panel = shared.panel;
    }
  }
  if (panel_changed) Broadcast({{"type", "panel"}, {"panel", panel}});
  if (new_frame && !viewers.empty()) {
    const std::vector<Rect> rects = frames.Changes(current, dirty, whole);
    if (whole) picture_valid = true;
    if (!rects.empty() && picture_valid) SendFrame(rects, whole);
  }
  if (!events.empty()) {
    json list = json::array();
    for (const EventRecord& e : events) {
      const CatalogueRow* info = FindEvent(e.id);
      json ev = {{"t", e.t},
                 {"gauge", panel.contains("gauges") && e.gauge >= 0 &&
                                   static_cast<std::size_t>(e.gauge) < panel["gauges"].size()
                               ? panel["gauges"][e.gauge]["label"]
                               : json("")},
                 {"id", e.id},
                 {"name", info ? info->name : ""},
                 {"value", static_cast<std::int32_t>(e.value)},
                 {"source", kSourceNames[e.source]}};
      recent_events.push_back(ev);
      list.push_back(std::move(ev));
    }
    while (recent_events.size() > kRecentEvents) recent_events.pop_front();
    Broadcast({{"type", "events"}, {"events", list}, {"dropped", events_dropped}});
  }
  if (faults_changed) Broadcast({{"type", "faults"}, {"faults", faults}});
  const auto now = Clock::now();
  if (state_changed) {
    json next_status = {
        {"t", copy.t},
        {"updates", copy.updates},
        {"paused", copy.paused},
        {"fault_paused", copy.fault_paused},
        {"speed", copy.speed},
        {"error", copy.error},
        {"source",
         {{"outside", copy.source_outside},
          {"connected", copy.source_connected},
          {"text", copy.source_text}}},
        {"autopilot", copy.autopilot},
        {"flight",
         {{"altitude_ft", copy.altitude_ft}, {"heading_deg", copy.heading_deg}, {"ias_kt", copy.ias_kt}}}};
    json pilot = json::object();
    for (std::size_t i = 0; i < PilotInputs().size() && i < copy.pilot.size(); ++i)
      pilot[PilotInputs()[i].name] = copy.pilot[i];
    next_status["pilot"] = pilot;
    next_status["fps"] = FramesPerSecond();
    next_status["frames"] = {
        {"painted", painted},
        {"sent", frames_sent},
        {"viewers", viewers.size()},
        {"paint_ms", painted ? 1000 * paint_seconds / static_cast<double>(painted) : 0.0},
        {"encode_ms", frames_sent ? 1000 * encode_seconds / static_cast<double>(frames_sent) : 0.0}};
    // Only the clock moved: a few times a second is enough for the page.
    auto without_clock = [](json s) {
      for (const char* k : {"t", "updates", "fps", "frames"}) s.erase(k);
      return s;
    };
    const bool news = without_clock(next_status) != without_clock(status);
    status = std::move(next_status);
    if (news || now - last_status >= kStatusEvery) {
      last_status = now;
      Broadcast({{"type", "status"}, {"status", status}});
    }
  }
  if (!viewers.empty() && now >= next_log) {
    next_log = now + kLogEvery;
    PollLog();
  }
}

}  // namespace host
