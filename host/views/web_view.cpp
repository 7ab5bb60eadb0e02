#include "host/views/web_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "host/sim/catalogue.h"
#include "host/sim/help_texts.h"
#include "host/views/data_log.h"
#include "host/views/panel_frames.h"
#include "host/views/render.h"
#include "host/views/websocket.h"
#include "host/views/zone_help.h"

namespace host {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kRecentEvents = 12;
constexpr std::size_t kKeptFaults = 20;
constexpr std::size_t kLogRowsKept = 600;        // what a page that opens is given: five minutes
constexpr std::size_t kEventsPerHandOver = 256;  // events the simulation keeps for the server between looks
constexpr std::size_t kDirtyBoxes = 64;          // boxes of a frame kept apart; more make it whole
// While a page is open the server looks for news this often, so that the
// simulation thread never has to wake it (no system call on its update).
constexpr auto kWatchedTick = 4ms;
constexpr auto kIdleTick = 250ms;
constexpr auto kLogEvery = 500ms;
constexpr auto kStatusEvery = 200ms;  // time and update count; anything else goes at once

enum EventSource : int { kFromPanel, kFromScenario, kFromPage };
constexpr const char* kSourceNames[] = {"panel", "scenario", "page"};

struct EventRecord {
  double t;
  int gauge;
  std::uint32_t id, value;
  int source;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error(path + ": cannot read a file of the web page (was the build's npm step run?)");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

HttpResponse Json(int status, const json& body) { return {status, "application/json", body.dump(), {}}; }
HttpResponse Error(int status, const std::string& why) { return Json(status, json{{"error", why}}); }
HttpResponse Error(const Refusal& r) { return Error(r.status, r.why); }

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

json PilotInputsJson() {
  json inputs = json::array();
  for (const PilotInput& p : PilotInputs()) {
    const VariableInfo* v = FindVariable(p.name);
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

// ---- what the simulation thread publishes -------------------------------------

// Written by the simulation thread after each update and read by the server
// thread; both hold the lock only to copy.
struct WebView::Shared {
  std::mutex mu;
  std::atomic<bool> watched{false};  // a page is open: paint what changes

  std::uint64_t state_seq = 0;
  bool has_sim = false, paused = false, fault_paused = false;
  int speed = 1;
  double t = 0;
  long updates = 0;
  std::string error;
  std::vector<double> pilot;  // PilotInputs(), in order
  bool autopilot = false;
  double altitude_ft = 0, heading_deg = 0, ias_kt = 0;  // what a pilot reads first
  std::vector<std::array<char, kTextCapacity>> texts;   // every string element, gauge by gauge
  std::vector<std::size_t> text_first;                  // per gauge, then the end
  std::vector<EventRecord> events;                      // raised since the server took them
  std::uint64_t events_dropped = 0;

  std::uint64_t faults_seq = 0;
  std::vector<FaultDialog> faults_open;
  std::uint64_t faults_total = 0, faults_acked = 0;

  std::uint64_t panel_seq = 0;
  json panel;  // the gauges and their boxes: made on every restart

  std::uint64_t frame_seq = 0;
  Pixels pixels;            // the panel as last painted
  std::vector<Rect> dirty;  // painted since the server looked
  bool whole = false;
  std::uint64_t painted = 0;
  double paint_seconds = 0;
};

// ---- the server thread ---------------------------------------------------------

struct WebView::Server {
  Server(WebView& view, ServerLimits limits);

  WebView& view;
  Shared& shared;
  HttpServer http;
  std::vector<std::string> allowed_hosts;
  struct File {
    std::string body;
    const char* type;
  };
  std::map<std::string, File, std::less<>> files;

  std::map<ConnectionId, bool> viewers;  // page stream → it has a picture
  bool picture_valid = false;            // `frames.shown()` is the panel now
  bool whole_asked = false;
  FrameEncoder frames;
  PngEncoder png;
  Pixels current;
  std::shared_ptr<const std::string> key;  // the whole picture, for pages that open
  std::uint64_t key_seq = 0, sent_seq = 0;
  std::uint64_t frame_seen = 0, state_seen = 0, faults_seen = 0, panel_seen = 0;

  json status = json::object(), panel = json::object(), faults = json::object();
  std::vector<std::array<char, kTextCapacity>> texts;  // every readout's text, for /api/state
  std::vector<std::size_t> text_first;
  std::deque<json> recent_events;
  std::uint64_t painted = 0, frames_sent = 0, events_dropped = 0;
  double paint_seconds = 0, encode_seconds = 0;
  std::deque<Clock::time_point> sent_times;
  Clock::time_point last_status = Clock::now();

  DataLogTail log;
  json log_columns = json::array();
  std::deque<json> log_rows;
  bool log_present = false, log_ended = false;
  std::string log_error;
  Clock::time_point next_log = Clock::now();

  // Requests.
  using Route = void (Server::*)(HttpRequest&);
  void Dispatch(HttpRequest&& request);
  void StaticFile(HttpRequest& r);
  void PanelInfo(HttpRequest& r);
  void State(HttpRequest& r);
  void Hover(HttpRequest& r);
  void Stream(HttpRequest& r);
  void Act(HttpRequest& r);
  void Download(HttpRequest& r);
  // Runs `work` on the simulation thread and answers with what it returns.
  void Ask(ConnectionId id, std::function<HttpResponse(WebView&)> work);

  // News from the simulation, sent on to every page.
  void Tick();
  void StreamClosed(ConnectionId id);
  void Broadcast(const json& message);
  void SendFrame(const std::vector<Rect>& rects, bool whole);
  std::shared_ptr<const std::string> FrameMessage(const std::vector<Rect>& rects, bool whole);
  void PollLog();
  json Hello() const;
  json StateJson() const;
  double FramesPerSecond();
};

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
      const EventInfo* info = FindEvent(e.id);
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

// ---- WebView -------------------------------------------------------------------

WebView::WebView(SimulationFactory make, ServeOptions options)
    : make_(std::move(make)), options_(std::move(options)), shared_(std::make_unique<Shared>()) {
  server_ = std::make_unique<Server>(*this, options_.limits);
  MakeSimulation(true);  // on this thread: nothing else runs yet
}

WebView::~WebView() {
  Stop();
  if (sim_thread_.joinable()) sim_thread_.join();
}

int WebView::Bind() {
  const int port = server_->http.Listen(options_.bind, options_.port);
  server_->allowed_hosts = AllowedHosts(options_.bind, port);
  return port;
}

void WebView::Serve() {
  sim_thread_ = std::thread([this] { SimLoop(); });
  server_->http.Run();
  Stop();
  sim_thread_.join();
}

void WebView::Stop() {
  {
    std::lock_guard lock(queue_mu_);
    stopping_ = true;
  }
  queue_cv_.notify_all();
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
  std::unique_ptr<Renderer> renderer;  // made once; fonts are loaded with it
  PanelLayout layout;
  PanelChanges changes;
  std::vector<char> changed;
  std::vector<Box> painted;
  std::vector<double*> pilot;  // the host variables of PilotInputs()
  double* autopilot = nullptr;
  double *altitude_ft = nullptr, *heading_deg = nullptr, *ias_kt = nullptr;
  std::vector<EventRecord> events;  // raised since the last publication
};

void WebView::MakeSimulation(bool rethrow) {
  if (!painter_) painter_ = std::make_unique<Painter>();
  Painter& p = *painter_;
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
  next_press_ = 0;
  scenario_presses_.clear();
  press_gauges_.clear();
  press_gauges_.reserve(16);
  p.events.clear();
  p.events.reserve(kEventsPerHandOver);
  p.pilot.clear();
  p.autopilot = nullptr;
  // The panel: every gauge's box, with the same margin right and below as
  // the panel leaves left and above.
  int width = 1, height = 1, margin_x = 1 << 20, margin_y = 1 << 20;
  json gauges = json::array();
  std::string airspeed_unit;
  std::vector<std::size_t> text_first;
  std::size_t texts = 0;
  if (sim_) {
    PanelHost& host = sim_->host();
    for (const auto& g : host.gauges()) {
      margin_x = std::clamp(g->box.x, 0, margin_x);
      margin_y = std::clamp(g->box.y, 0, margin_y);
    }
    for (const auto& g : host.gauges()) {
      width = std::max(width, g->box.x + g->box.width + margin_x);
      height = std::max(height, g->box.y + g->box.height + margin_y);
      const std::string name = g->header->name;  // a packed field: copy, do not bind
      // The recorder's airspeeds are in the unit of the data panel that samples first.
      if (airspeed_unit.empty() && (name == "us" || name == "kt"))
        airspeed_unit = name == "us" ? "mph" : "kt";
      gauges.push_back({{"label", g->label},
                        {"name", name},
                        {"title", GaugeTitle(*g)},
                        {"box", {g->box.x, g->box.y, g->box.width, g->box.height}},
                        {"face", {g->face_width, g->face_height}}});
      text_first.push_back(texts);
      if (g->tree)
        for (const TreeEntry& e : *g->tree) texts += e.element->kind == kStringElementKind;
    }
    for (const PilotInput& in : PilotInputs())
      p.pilot.push_back(host.variables().Slot(FindVariable(in.name)->token));
    p.autopilot = host.variables().Slot(FindVariable("ap_master_bool")->token);
    p.altitude_ft = host.variables().Slot(FindVariable("altitude_ft")->token);
    p.heading_deg = host.variables().Slot(FindVariable("heading_deg")->token);
    p.ias_kt = host.variables().ExpressionValue(FindExpression("airspeed_indicated_kt")->text);
    if (options_.scenario)
      for (const ScenarioCommand& c : options_.scenario->commands) {
        const GaugeInstance* g = c.kind == ScenarioCommand::kMouse ? host.FindGauge(c.target) : nullptr;
        scenario_presses_.push_back(g ? g->index : -1);
      }
    p.changes.Reset(host);
    p.changed.reserve(host.gauges().size());
  }
  text_first.push_back(texts);
  p.layout = {};
  p.layout.width = width;
  p.layout.height = height;
  paint_error_.clear();
  try {
    Renderer::CheckSize(width, height);
  } catch (const RenderError& e) {
    paint_error_ = e.what();  // the flight and the server go on; the page says why it has no picture
  }
  std::lock_guard lock(shared_->mu);
  Shared& s = *shared_;
  s.panel = json{{"width", width},
                 {"height", height},
                 {"gauges", gauges},
                 {"airspeed_unit", airspeed_unit.empty() ? "mph" : airspeed_unit}};
  ++s.panel_seq;
  s.texts.assign(texts, {});
  s.text_first = std::move(text_first);
  s.pilot.assign(PilotInputs().size(), 0.0);
  s.events.reserve(kEventsPerHandOver);
  s.dirty.reserve(kDirtyBoxes);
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
    // The scenario's presses due at this update, to tell its events from the panel's.
    press_gauges_.clear();
    if (options_.scenario) {
      const auto& commands = options_.scenario->commands;
      const double t = sim_->time();
      for (; next_press_ < commands.size() && commands[next_press_].time <= t + 1e-9; ++next_press_)
        if (next_press_ < scenario_presses_.size() && scenario_presses_[next_press_] >= 0 &&
            press_gauges_.size() < press_gauges_.capacity())
          press_gauges_.push_back(scenario_presses_[next_press_]);
    }
    sim_->Step();
    next += period / speed_;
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
// scenario pressed at it are the scenario's.
void WebView::NoteEvents(int source) {
  if (!sim_) return;
  Painter& p = *painter_;
  const auto& events = sim_->host().variables().events();
  const double t = static_cast<double>(std::max(sim_->updates() - 1, 0L)) / kUpdatesPerSecond;
  for (std::size_t i = std::min(events_seen_, events.size()); i < events.size(); ++i) {
    const RaisedEvent& ev = events[i];
    int from = source;
    if (from == kFromPanel &&
        std::find(press_gauges_.begin(), press_gauges_.end(), ev.gauge) != press_gauges_.end())
      from = kFromScenario;
    if (p.events.size() < p.events.capacity()) p.events.push_back({t, ev.gauge, ev.id, ev.value, from});
  }
  events_seen_ = events.size();
}

void WebView::PaintChanges(bool whole) {
  if (!sim_ || !paint_error_.empty()) return;
  Painter& p = *painter_;
  PanelHost& host = sim_->host();
  if (whole) p.changes.Reset(host);
  if (!p.changes.Look(host, p.changed)) return;
  const auto started = Clock::now();
  cairo_surface_t* surface = nullptr;
  try {
    if (!p.renderer) p.renderer = std::make_unique<Renderer>();
    surface = whole ? p.renderer->RenderPanel(host, p.layout)
                    : p.renderer->RepaintGauges(host, p.layout, p.changed, &p.painted);
    if (whole) p.painted.assign(1, Box{0, 0, p.layout.width, p.layout.height});
  } catch (const std::exception& e) {
    paint_error_ = e.what();  // the flight and the server go on; the page says why it has no picture
    return;
  }
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::lock_guard lock(shared_->mu);
  Shared& s = *shared_;
  if (s.pixels.width != p.layout.width || s.pixels.height != p.layout.height) {
    s.pixels.Resize(p.layout.width, p.layout.height);  // a new panel: the only allocation here
    whole = true;
    p.painted.assign(1, Box{0, 0, p.layout.width, p.layout.height});
  }
  for (const Box& b : p.painted) {
    const Rect r{b.x, b.y, b.width, b.height};
    s.pixels.CopyFrom(data, stride, r);
    if (s.dirty.size() < kDirtyBoxes)
      s.dirty.push_back(r);
    else
      s.whole = true;
  }
  s.whole = s.whole || whole;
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
  s.t = sim_->updates() > 0 ? static_cast<double>(sim_->updates() - 1) / kUpdatesPerSecond : 0.0;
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
  if (faults_.size() > kKeptFaults) faults_.pop_front();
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

// ---- actions, on the simulation thread ----------------------------------------------

HttpResponse WebView::HoverAt(int x, int y) {
  if (!sim_) return Error(503, start_error_);
  const Painter& p = *painter_;
  if (x >= p.layout.width || y >= p.layout.height)
    return Error(400, "the point lies outside the panel (" + std::to_string(p.layout.width) + " x " +
                          std::to_string(p.layout.height) + ")");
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
  // The help line: what the hand does here, or else what the area shows.
  const std::string shows = !help.empty() ? help : h.tooltip ? h.tooltip : "";
  return Json(200, json{{"gauge", g->label},
                        {"title", title},
                        {"line", !action.empty() ? action
                                 : shows.empty() ? title
                                                 : title + ": " + shows},
                        {"action", action},
                        {"face", {fx, fy}},
                        {"box", {g->box.x, g->box.y, g->box.width, g->box.height}},
                        {"cursor", {{"code", h.cursor}, {"css", c.css}, {"shape", c.description}}},
                        {"help", h.help_id ? json{{"id", h.help_id}, {"text", help}} : json(nullptr)},
                        {"tooltip", h.tooltip ? json(h.tooltip) : json(nullptr)},
                        {"steps", steps}});
}

HttpResponse WebView::RunAction(const Action& action) {
  if (const auto* m = std::get_if<MouseAction>(&action)) {
    if (!sim_) return Error(503, start_error_);
    const Painter& p = *painter_;
    if (m->x < 0 || m->y < 0 || m->x >= p.layout.width || m->y >= p.layout.height)
      return Error(400, "the point lies outside the panel (" + std::to_string(p.layout.width) + " x " +
                            std::to_string(p.layout.height) + ")");
    int fx = 0, fy = 0;
    const GaugeInstance* g = GaugeAt(sim_->host(), static_cast<int>(m->x), static_cast<int>(m->y), &fx, &fy);
    if (!g) return Json(200, json{{"gauge", nullptr}, {"reached", false}});
    NoteEvents(kFromPanel);  // what came before is not the page's
    const MouseResult r = sim_->host().Mouse(g->index, fx, fy, m->event);
    NoteEvents(kFromPage);
    return Json(200, json{{"gauge", g->label}, {"face", {fx, fy}}, {"reached", r.reached}});
  }
  if (const auto* set = std::get_if<SetAction>(&action)) {
    if (!sim_) return Error(503, start_error_);
    const std::size_t i = static_cast<std::size_t>(set->input - PilotInputs().data());
    *painter_->pilot[i] = set->value;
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

}  // namespace host
