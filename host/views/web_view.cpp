#include "host/views/web_view.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <type_traits>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "host/sim/catalogue.h"
#include "host/views/data_log.h"
#include "host/sim/help_texts.h"

namespace host {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kSpeeds[] = {1, 2, 4, 8};
constexpr std::size_t kRecentEvents = 12;
constexpr std::size_t kKeptFaults = 20;
constexpr std::size_t kLogRowsPerAnswer = 2000;
// Frames are painted after updates, but no more often than this: at 1x every
// update is painted (18 a second); faster runs stay near 30 a second.
constexpr auto kMinPaintInterval = std::chrono::milliseconds(30);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error(path + ": cannot read a file of the web page (was the build's npm step run?)");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void Answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void Refuse(httplib::Response& res, int status, const std::string& why) {
  Answer(res, status, json{{"error", why}});
}

// A query parameter that must be a whole number, digits only.
template <typename T>
bool ParamNumber(const httplib::Request& req, const char* name, T* out) {
  if (!req.has_param(name)) return false;
  const std::string v = req.get_param_value(name);
  const char* begin = v.data();
  if (!v.empty() && v[0] == '-' && std::is_unsigned_v<T>) return false;
  auto [end, ec] = std::from_chars(begin, begin + v.size(), *out);
  return ec == std::errc() && end == begin + v.size() && !v.empty();
}

// A point of the page's picture, in panel pixels: two integers inside it.
bool ReadPoint(const json& body, int width, int height, int* x, int* y, std::string* why) {
  if (!body.is_object() || !body.contains("x") || !body.contains("y") || !body["x"].is_number_integer() ||
      !body["y"].is_number_integer()) {
    *why = "x and y must be whole numbers";
    return false;
  }
  const auto bx = body["x"].get<std::int64_t>(), by = body["y"].get<std::int64_t>();
  if (bx < 0 || by < 0 || bx >= width || by >= height) {
    *why =
        "the point lies outside the panel (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return false;
  }
  *x = static_cast<int>(bx);
  *y = static_cast<int>(by);
  return true;
}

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

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  if (Lower(address) == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::vector<std::string> AllowedHosts(const std::string& bind, int port) {
  std::vector<std::string> names = {"127.0.0.1", "localhost", "[::1]"};
  in6_addr v6{};
  std::string bound = inet_pton(AF_INET6, bind.c_str(), &v6) == 1 ? "[" + bind + "]" : bind;
  if (std::find(names.begin(), names.end(), Lower(bound)) == names.end()) names.push_back(Lower(bound));
  std::vector<std::string> hosts;
  for (const std::string& n : names) {
    hosts.push_back(n + ":" + std::to_string(port));
    if (port == 80) hosts.push_back(n);  // browsers leave the default port out
  }
  return hosts;
}

WebView::WebView(SimulationFactory make, ServeOptions options)
    : make_(std::move(make)), options_(std::move(options)), server_(std::make_unique<httplib::Server>()) {
  const std::string& dir = options_.web_dir;
  index_html_ = ReadFile(dir + "/index.html");
  app_js_ = ReadFile(dir + "/app.js");
  style_css_ = ReadFile(dir + "/style.css");
  uplot_js_ = ReadFile(dir + "/node_modules/uplot/dist/uPlot.iife.min.js");
  uplot_css_ = ReadFile(dir + "/node_modules/uplot/dist/uPlot.min.css");
  MakeSimulation(true);  // on this thread: nothing else runs yet
  Routes();
}

WebView::~WebView() {
  Stop();
  if (sim_thread_.joinable()) sim_thread_.join();
}

int WebView::Bind() {
  if (options_.port == 0)
    port_ = server_->bind_to_any_port(options_.bind);
  else
    port_ = server_->bind_to_port(options_.bind, options_.port) ? options_.port : -1;
  if (port_ <= 0)
    throw std::runtime_error("cannot listen on " + options_.bind + ":" + std::to_string(options_.port) +
                             " (in use, or not an address of this machine)");
  allowed_hosts_ = AllowedHosts(options_.bind, port_);
  return port_;
}

void WebView::Serve() {
  sim_thread_ = std::thread([this] { SimLoop(); });
  server_->listen_after_bind();
  Stop();
  sim_thread_.join();
}

void WebView::Stop() {
  {
    std::lock_guard lock(queue_mu_);
    stopping_ = true;
  }
  queue_cv_.notify_all();
  {
    std::lock_guard lock(pub_mu_);  // a frame waiter is either waiting or sees stopping_
  }
  frame_cv_.notify_all();
  server_->stop();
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

double WebView::FramesPerSecond() const {
  std::lock_guard lock(pub_mu_);
  return fps_;
}

// ---- the simulation thread ---------------------------------------------------

void WebView::MakeSimulation(bool rethrow) {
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
  recent_events_.clear();
  // The panel: every gauge's box, with the same margin right and below as
  // the panel leaves left and above.
  panel_width_ = panel_height_ = 1;
  int margin_x = 1 << 20, margin_y = 1 << 20;
  json gauges = json::array();
  if (sim_) {
    for (const auto& g : sim_->host().gauges()) {
      margin_x = std::clamp(g->box.x, 0, margin_x);
      margin_y = std::clamp(g->box.y, 0, margin_y);
    }
    for (const auto& g : sim_->host().gauges()) {
      panel_width_ = std::max(panel_width_, g->box.x + g->box.width + margin_x);
      panel_height_ = std::max(panel_height_, g->box.y + g->box.height + margin_y);
      gauges.push_back({{"label", g->label},
                        {"name", std::string(g->header->name)},  // a packed field: copy, do not bind
                        {"box", {g->box.x, g->box.y, g->box.width, g->box.height}},
                        {"face", {g->face_width, g->face_height}}});
    }
  }
  std::lock_guard lock(pub_mu_);
  panel_json_ = json{{"width", panel_width_}, {"height", panel_height_}, {"gauges", gauges}}.dump();
}

void WebView::SimLoop() {
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kUpdatesPerSecond));
  auto next = Clock::now();
  AfterUpdate(true);
  for (;;) {
    std::deque<Task> tasks;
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
    next += period / speed_;
    // Behind by more than a few updates (a slow machine, a long fault): go on
    // from now rather than racing to catch up.
    if (Clock::now() - next > 4 * period) next = Clock::now();
    // Frames give way to the flight: an update that is late paints nothing,
    // unless none has been painted for a while.
    const auto since_paint = Clock::now() - last_paint_;
    AfterUpdate(since_paint >= kMinPaintInterval && (Clock::now() < next || since_paint > 5 * period));
  }
  sim_.reset();  // the modules close their files while the process still runs
}

void WebView::AfterUpdate(bool paint) {
  if (sim_) {
    const auto& events = sim_->host().variables().events();
    const auto& gauges = sim_->host().gauges();
    if (events.size() < events_seen_) events_seen_ = 0;
    for (std::size_t i =
             std::max(events_seen_, events.size() > kRecentEvents ? events.size() - kRecentEvents : 0);
         i < events.size(); ++i) {
      const RaisedEvent& ev = events[i];
      const CatalogueRow* info = FindEvent(ev.id);
      recent_events_.push_back(json{
          {"t", static_cast<double>(std::max(sim_->updates() - 1, 0L)) / kUpdatesPerSecond},
          {"gauge", ev.gauge >= 0 ? gauges[ev.gauge]->label : ""},
          {"id", ev.id},
          {"name", info ? info->name : ""},
          {"value", static_cast<std::int32_t>(
                        ev.value)}}.dump());
      if (recent_events_.size() > kRecentEvents) recent_events_.pop_front();
    }
    events_seen_ = events.size();
  }
  if (paint && sim_) {
    auto frame = std::make_shared<Frame>();
    // The gauges stand at their boxes in one picture of the panel's size.
    PanelLayout layout;
    layout.width = panel_width_;
    layout.height = panel_height_;
    try {
      if (!renderer_) renderer_ = std::make_unique<Renderer>();
      frame->png = Renderer::EncodePng(renderer_->RenderPanel(sim_->host(), layout));
      paint_error_.clear();
    } catch (const std::exception& e) {
      // The flight and the server go on; the page says why it has no picture.
      paint_error_ = e.what();
      PublishState();
      return;
    }
    const auto now = Clock::now();
    last_paint_ = now;
    paint_times_.push_back(now);
    while (!paint_times_.empty() && now - paint_times_.front() > std::chrono::seconds(1))
      paint_times_.pop_front();
    {
      std::lock_guard lock(pub_mu_);
      frame->seq = frame_ ? frame_->seq + 1 : 1;
      frame_ = std::move(frame);
      fps_ = static_cast<double>(paint_times_.size());
    }
    frame_cv_.notify_all();
    PublishState();
  }
}

void WebView::PublishState() {
  json state;
  state["paused"] = paused_;
  state["fault_paused"] = fault_paused_;
  state["speed"] = speed_;
  state["error"] = start_error_.empty() ? paint_error_ : start_error_;
  json readouts = json::array();
  if (sim_) {
    state["t"] = sim_->updates() > 0 ? static_cast<double>(sim_->updates() - 1) / kUpdatesPerSecond : 0.0;
    state["updates"] = sim_->updates();
    for (const auto& g : sim_->host().gauges()) {
      json texts = json::array();
      if (g->alive)
        for (const TreeEntry& e : *g->tree)
          if (e.element->kind == kStringElementKind) {
            const char* text = reinterpret_cast<const StringElement*>(e.element)->text;  // packed: copy it
            texts.push_back(std::string(text ? text : ""));
          }
      readouts.push_back({{"gauge", g->label}, {"texts", texts}});
    }
  }
  state["readouts"] = readouts;
  json events = json::array();
  for (const std::string& e : recent_events_) events.push_back(json::parse(e));
  state["events"] = events;
  json faults = json::array();
  for (const FaultDialog& f : faults_)
    if (f.seq > faults_acked_)
      faults.push_back(
          {{"seq", f.seq}, {"t", f.t}, {"gauge", f.gauge}, {"caption", f.caption}, {"text", f.text}});
  state["faults"] = {{"total", faults_total_}, {"acked", faults_acked_}, {"open", faults}};
  std::lock_guard lock(pub_mu_);
  state["fps"] = fps_;
  state["frame"] = frame_ ? frame_->seq : 0;
  state_json_ = state.dump();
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
  PublishState();
}

// ---- HTTP --------------------------------------------------------------------

bool WebView::HostAllowed(const std::string& host) const {
  const std::string h = Lower(host);
  return std::find(allowed_hosts_.begin(), allowed_hosts_.end(), h) != allowed_hosts_.end();
}

bool WebView::OriginAllowed(const std::string& origin) const {
  const std::string o = Lower(origin);
  if (o.rfind("http://", 0) != 0) return false;
  return HostAllowed(o.substr(7));
}

void WebView::Routes() {
  httplib::Server& s = *server_;
  // One thread per open connection; a browser keeps a handful open.
  s.new_task_queue = [] { return new httplib::ThreadPool(24); };
  s.set_keep_alive_timeout(2);
  s.set_read_timeout(5);
  s.set_write_timeout(5);
  s.set_payload_max_length(options_.max_body);
  s.set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' blob: data:; style-src 'self'; script-src 'self'; "
       "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
  });

  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // DNS rebinding: a foreign name that resolves to this machine still
    // carries its own name in Host.
    if (!HostAllowed(req.get_header_value("Host"))) {
      Refuse(res, 403, "this server answers only to " + allowed_hosts_.front());
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      // Actions come only from this page: same-origin JSON, which a form or a
      // page of another site cannot send without the browser asking first.
      const std::string origin = req.get_header_value("Origin");
      const std::string site = req.get_header_value("Sec-Fetch-Site");
      if ((!origin.empty() && !OriginAllowed(origin)) ||
          (!site.empty() && site != "same-origin" && site != "none")) {
        Refuse(res, 403, "actions are taken only from this server's own page");
        return httplib::Server::HandlerResponse::Handled;
      }
      // The body must announce its length, and a small one: this httplib
      // reads a chunked body whatever its size.
      if (req.has_header("Transfer-Encoding") || !req.has_header("Content-Length")) {
        Refuse(res, 411, "a body needs its Content-Length");
        return httplib::Server::HandlerResponse::Handled;
      }
      const std::string length = req.get_header_value("Content-Length");
      std::size_t bytes = 0;
      auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), bytes);
      if (ec != std::errc() || end != length.data() + length.size() || bytes > options_.max_body) {
        Refuse(res, 413, "the body is too large");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
        Refuse(res, 415, "actions are JSON");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto file = [](std::string body, const char* type) {
    return [body = std::move(body), type](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, type);
    };
  };
  s.Get("/", file(index_html_, "text/html; charset=utf-8"));
  s.Get("/app.js", file(app_js_, "text/javascript; charset=utf-8"));
  s.Get("/style.css", file(style_css_, "text/css; charset=utf-8"));
  s.Get("/uplot.js", file(uplot_js_, "text/javascript; charset=utf-8"));
  s.Get("/uplot.css", file(uplot_css_, "text/css; charset=utf-8"));

  s.Get("/api/panel", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(pub_mu_);
    res.set_content(panel_json_, "application/json");
  });
  s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(pub_mu_);
    res.set_content(state_json_, "application/json");
  });

  // The newest frame; with ?after=N it waits (a second at most) for a newer one.
  s.Get("/frame.png", [this](const httplib::Request& req, httplib::Response& res) {
    std::uint64_t after = 0;
    if (req.has_param("after") && !ParamNumber(req, "after", &after))
      return Refuse(res, 400, "after must be a frame number");
    std::shared_ptr<const Frame> frame;
    {
      std::unique_lock lock(pub_mu_);
      frame_cv_.wait_for(lock, std::chrono::seconds(1),
                         [&] { return (frame_ && frame_->seq > after) || stopping_.load(); });
      frame = frame_;
    }
    if (!frame) return Refuse(res, 503, "no frame painted yet");
    res.set_header("X-Frame", std::to_string(frame->seq));
    res.set_content(frame->png, "image/png");
  });

  // Cursor, help and tooltip of the area under a panel point.
  s.Get("/api/hover", [this](const httplib::Request& req, httplib::Response& res) {
    int qx = 0, qy = 0;
    if (!ParamNumber(req, "x", &qx) || !ParamNumber(req, "y", &qy))
      return Refuse(res, 400, "x and y must be whole numbers");
    const json point = {{"x", qx}, {"y", qy}};
    auto answer = std::make_shared<std::promise<std::pair<int, json>>>();
    auto f = answer->get_future();
    if (!Post([this, point, answer] {
          int x = 0, y = 0, fx = 0, fy = 0;
          std::string why;
          if (!sim_) return answer->set_value({503, json{{"error", start_error_}}});
          if (!ReadPoint(point, panel_width_, panel_height_, &x, &y, &why))
            return answer->set_value({400, json{{"error", why}}});
          json out = {{"gauge", nullptr}};
          if (const GaugeInstance* g = GaugeAt(sim_->host(), x, y, &fx, &fy)) {
            const Hover h = sim_->host().HoverAt(g->index, fx, fy);
            const CursorShape& c = CursorFor(h.cursor);
            const MouseResult zone =
                sim_->host().Mouse(g->index, fx, fy, 0);  // event 0: finds, calls nothing
            const bool steps =
                zone.zone >= 0 && (g->zones[zone.zone].event_mask & (MouseStepUp | MouseStepDown));
            out = {{"gauge", g->label},
                   {"face", {fx, fy}},
                   {"cursor", {{"code", h.cursor}, {"css", c.css}, {"shape", c.description}}},
                   {"help",
                    h.help_id ? json{{"id", h.help_id}, {"text", HelpTextFor(h.help_id)}} : json(nullptr)},
                   {"tooltip", h.tooltip ? json(h.tooltip) : json(nullptr)},
                   {"steps", steps}};
          }
          answer->set_value({200, out});
        }))
      return Refuse(res, 503, "the simulation is busy");
    if (f.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
      return Refuse(res, 503, "the simulation did not answer");
    auto [status, body] = f.get();
    Answer(res, status, body);
  });

  // A mouse event at a panel point: {"x":…,"y":…,"event":"click"|"step-up"|"step-down"}.
  s.Post("/api/mouse", [this](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    std::uint32_t event = 0;
    if (body.is_object() && body.contains("event") && body["event"].is_string())
      event = MouseEventNamed(body["event"].get<std::string>());
    if (event == 0) return Refuse(res, 400, "event must be click, step-up or step-down");
    auto answer = std::make_shared<std::promise<std::pair<int, json>>>();
    auto f = answer->get_future();
    if (!Post([this, body, event, answer] {
          int x = 0, y = 0, fx = 0, fy = 0;
          std::string why;
          if (!sim_) return answer->set_value({503, json{{"error", start_error_}}});
          if (!ReadPoint(body, panel_width_, panel_height_, &x, &y, &why))
            return answer->set_value({400, json{{"error", why}}});
          const GaugeInstance* g = GaugeAt(sim_->host(), x, y, &fx, &fy);
          if (!g) return answer->set_value({200, json{{"gauge", nullptr}, {"reached", false}}});
          const MouseResult r = sim_->host().Mouse(g->index, fx, fy, event);
          answer->set_value({200, json{{"gauge", g->label}, {"face", {fx, fy}}, {"reached", r.reached}}});
        }))
      return Refuse(res, 503, "the simulation is busy");
    if (f.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
      return Refuse(res, 503, "the simulation did not answer");
    auto [status, out] = f.get();
    Answer(res, status, out);
  });

  // {"action":"pause"|"resume"|"restart"|"speed"|"ack-fault", "speed":N, "seq":N}
  s.Post("/api/control", [this](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("action") || !body["action"].is_string())
      return Refuse(res, 400, "action missing");
    const std::string action = body["action"];
    Task task;
    if (action == "pause") {
      task = [this] { paused_ = true; };
    } else if (action == "resume") {
      task = [this] { paused_ = fault_paused_ = false; };
    } else if (action == "restart") {
      task = [this] {
        MakeSimulation(false);
        paused_ = fault_paused_ = false;
        faults_.clear();
        faults_acked_ = faults_total_;
        AfterUpdate(true);
      };
    } else if (action == "speed") {
      if (!body.contains("speed") || !body["speed"].is_number_integer() ||
          std::find(std::begin(kSpeeds), std::end(kSpeeds), body["speed"].get<std::int64_t>()) ==
              std::end(kSpeeds))
        return Refuse(res, 400, "speed must be 1, 2, 4 or 8");
      const int speed = body["speed"].get<int>();
      task = [this, speed] { speed_ = speed; };
    } else if (action == "ack-fault") {
      if (!body.contains("seq") || !body["seq"].is_number_unsigned()) return Refuse(res, 400, "seq missing");
      const std::uint64_t seq = body["seq"];
      task = [this, seq] {
        faults_acked_ = std::max(faults_acked_, std::min(seq, faults_total_));
        // The simulator's update waits on its message box; here it waits on
        // the page's dialog, and goes on when the last report is closed.
        if (fault_paused_ && faults_acked_ == faults_total_) paused_ = fault_paused_ = false;
      };
    } else {
      return Refuse(res, 400, "unknown action '" + action + "'");
    }
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    if (!Post([this, task = std::move(task), done] {
          task();
          PublishState();  // the answer below shows the action done
          done->set_value();
        }))
      return Refuse(res, 503, "the simulation is busy");
    if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
      return Refuse(res, 503, "the simulation did not answer");
    std::lock_guard lock(pub_mu_);
    res.set_content(state_json_, "application/json");
  });

  // The recorder's log as columns, from row `since` on (for the live charts).
  s.Get("/api/log", [this](const httplib::Request& req, httplib::Response& res) {
    std::size_t since = 0;
    if (req.has_param("since") && !ParamNumber(req, "since", &since))
      return Refuse(res, 400, "since must be a row number");
    std::ifstream in(options_.log_path, std::ios::binary);
    if (!in) return Answer(res, 200, json{{"present", false}});
    std::ostringstream text;
    text << in.rdbuf();
    DataLog log;
    try {
      log = ParseDataLog(text.str(), "data_log.txt");
    } catch (const DataLogError& e) {
      return Answer(res, 200, json{{"present", true}, {"error", e.what()}});
    }
    const std::size_t rows = log.rows();
    const bool reset = since > rows;
    std::size_t from = reset ? 0 : since;
    if (rows - from > kLogRowsPerAnswer) from = rows - kLogRowsPerAnswer;
    json columns = json::array();
    for (const auto& c : log.columns) columns.push_back(std::vector<double>(c.begin() + from, c.end()));
    Answer(res, 200,
           json{{"present", true},
                {"titles", log.titles},
                {"rows", rows},
                {"from", from},
                {"first_index", rows ? json(log.columns[0][0]) : json(nullptr)},
                {"ended", log.ended},
                {"columns", columns}});
  });

  s.Get("/data_log.txt", [this](const httplib::Request&, httplib::Response& res) {
    std::ifstream in(options_.log_path, std::ios::binary);
    if (!in) return Refuse(res, 404, "no data_log.txt yet: click the recording lamp of the data panel");
    std::ostringstream text;
    text << in.rdbuf();
    res.set_header("Content-Disposition", "attachment; filename=\"data_log.txt\"");
    res.set_content(text.str(), "text/plain; charset=utf-8");
  });
}

}  // namespace host
