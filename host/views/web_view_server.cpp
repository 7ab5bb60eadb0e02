// The web view's server thread: routes, the pages' streams, and what it
// sends on from the simulation.
#include <zlib.h>

#include <cmath>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/sim/catalogue.h"
#include "host/views/log_plot.h"
#include "host/views/render.h"
#include "host/views/web_view_parts.h"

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

std::string Gzip(const std::string& data) {
  z_stream z{};
  // 15 window bits, +16: a gzip wrapper rather than zlib's.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib: cannot start compressing the web page");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib: cannot compress the web page");
  return out;
}

// FNV-1a: a version of a file's bytes for its ETag and its URL, not a
// secret.
std::string Hash(std::string_view data) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// The page's own files and uPlot's, as the page names them.
struct PageFile {
  const char* path;
  const char* file;  // under the web folder
  const char* type;
};
constexpr PageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/replay.js", "replay.js", "text/javascript; charset=utf-8"},
    {"/replay.css", "replay.css", "text/css; charset=utf-8"},
    {"/style.css", "style.css", "text/css; charset=utf-8"},
    {"/uplot.js", "node_modules/uplot/dist/uPlot.iife.min.js", "text/javascript; charset=utf-8"},
    {"/uplot.css", "node_modules/uplot/dist/uPlot.min.css", "text/css; charset=utf-8"},
    // What a phone or tablet puts on its home screen: the panel, full screen.
    {"/manifest.webmanifest", "manifest.webmanifest", "application/manifest+json"},
};

// A year: what a versioned file's URL names never changes.
constexpr const char* kForever = "public, max-age=31536000, immutable";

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
                      {"description", v ? v->description : ""},
                      // Flying against an outside simulator, only what it takes from here is set.
                      {"outside", v && v->flightgear.settable}});
  }
  return inputs;
}

// The target without its `token` parameter: where the link with the token
// leads once its cookie is set, so that the token leaves the address bar.
std::string WithoutToken(const RequestHead& head) {
  std::string query;
  std::string_view rest = head.Query();
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (pair.substr(0, pair.find('=')) != "token") query += (query.empty() ? "" : "&") + std::string(pair);
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::string(head.Path()) + (query.empty() ? "" : "?" + query);
}

// A browser opening a page gets a page that says what to do; a script, JSON.
HttpResponse NoToken(const RequestHead& head) {
  static constexpr const char* kWhy =
      "this panel opens with the link panelhost serve printed (it carries the token)";
  HttpResponse denied = Error(401, kWhy);
  const auto accept = head.Value("Accept");
  if (accept && LowerAscii(*accept).find("text/html") != std::string::npos) {
    denied.content_type = "text/html; charset=utf-8";
    denied.body =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>The panel's link is needed</title></head>\n<body>"
        "<h1>The panel's link is needed</h1>"
        "<p>This panel opens from the cockpit's network only with the link <code>panelhost serve</code> "
        "printed on the computer that flies it (type it, or scan its QR code): it carries the token "
        "that lets this screen in.</p>"
        "<p>A link from an earlier start of the server no longer opens it: the tokens are made afresh "
        "at each start, unless the server is given its own with <code>--token</code>.</p>"
        "</body></html>\n";
  }
  denied.headers.emplace_back("WWW-Authenticate", "Token realm=\"panel\"");
  return denied;
}

// The link's token becomes a cookie, which keeps the page in.
HttpResponse TokenToCookie(const RequestHead& head, const std::string& token) {
  return {303,
          "",
          "",
          {{"Location", WithoutToken(head)},
           {"Set-Cookie", std::string(kTokenCookie) + "=" + token +
                              "; Path=/; HttpOnly; SameSite=Strict; Max-Age=31536000"}}};
}

}  // namespace

WebView::Server::Server(WebView& v, ServerLimits limits)
    : view(v),
      shared(*v.shared_),
      http(limits,
           {[this](HttpRequest&& r) { Dispatch(std::move(r)); },
            [this](ConnectionId id) { StreamClosed(id); }, [this] { Tick(); },
            // A place is kept for the pilot's machine and a link's holder.
            [this](const HttpRequest& r) {
              return CheckAccess(r.head, r.loopback, view.options_.tokens).access != Access::kNone;
            }},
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
      log(v.options_.log ? v.options_.log->file : "",
          v.options_.log ? std::vector<LogInfo>{*v.options_.log} : std::vector<LogInfo>{}) {
  LoadFiles(v.options_.web_dir);
  // Before the modules load: a log in the folder is an earlier run's.
  log.SetAside();
}

void WebView::Server::LoadFiles(const std::string& dir) {
  for (const PageFile& f : kPageFiles) {
    File& file = files[f.path];
    file.body = ReadFile(dir + "/" + f.file);
    file.type = f.type;
  }
  // The page names each file with its version, so that a browser keeps it
  // until it changes; the page itself is asked again every time.
  File& page = files["/"];
  for (auto& [path, file] : files) {
    if (path == "/") continue;
    file.hash = Hash(file.body);
    const std::string quoted = "\"" + path + "\"";
    for (std::size_t at = page.body.find(quoted); at != std::string::npos;
         at = page.body.find(quoted, at + 1))
      page.body.replace(at, quoted.size(), "\"" + path + "?v=" + file.hash + "\"");
  }
  for (auto& [path, file] : files) {
    file.etag = "\"" + Hash(file.body) + "\"";
    file.gzipped = Gzip(file.body);
  }
}

// The routes, a row each: a path (a prefix when it ends in '*') and the
// method that takes it; HEAD goes wherever GET goes. A new page or API is a
// row here and a member of Server.
void WebView::Server::Dispatch(HttpRequest&& request) {
  struct Row {
    const char* method;
    std::string_view path;
    Route route;
  };
  // clang-format off
  static constexpr Row kRoutes[] = {
      {"GET", "/", &Server::StaticFile},          {"GET", "/app.js", &Server::StaticFile},
      {"GET", "/style.css", &Server::StaticFile}, {"GET", "/uplot.js", &Server::StaticFile},
      {"GET", "/uplot.css", &Server::StaticFile}, {"GET", "/api/panel", &Server::PanelInfo},
      {"GET", "/api/state", &Server::State},      {"GET", "/api/hover", &Server::Hover},
      {"GET", "/api/stream", &Server::Stream},    {"GET", "", &Server::Download},
      {"POST", "/api/mouse", &Server::Act},       {"POST", "/api/control", &Server::Act},
      {"POST", "/api/set", &Server::Act},         {"GET", "/gauge/*", &Server::GaugePage},
      {"GET", "/replay.js", &Server::StaticFile}, {"GET", "/api/replay", &Server::Timeline},
      {"POST", "/api/replay", &Server::Act},      {"POST", "/api/mark", &Server::Act},
      {"GET", "/api/flights", &Server::Flights},  {"GET", "/replay.css", &Server::StaticFile},
      {"GET", "/manifest.webmanifest", &Server::StaticFile},
      {"GET", "/api/export/*", &Server::Export},
  };
  // clang-format on
  HttpRequest& r = request;
  if (auto refusal = CheckHost(r.head, allowed_hosts)) return http.Answer(r.id, Error(*refusal));
  const AccessCheck access = CheckAccess(r.head, r.loopback, view.options_.tokens);
  if (access.access == Access::kNone) return http.Answer(r.id, NoToken(r.head));
  const std::string_view path = r.head.Path();
  // The log's download is at its own name: /<file>.
  const std::optional<LogInfo>& log_info = view.options_.log;
  auto matches = [&](const Row& row) {
    if (row.route == &Server::Download)
      return log_info && path.size() == log_info->file.size() + 1 && path.ends_with(log_info->file) &&
             path.front() == '/';
    return row.path.ends_with('*') ? path.starts_with(row.path.substr(0, row.path.size() - 1))
                                   : path == row.path;
  };
  std::string allow;
  const Row* found = nullptr;
  const std::string_view method = r.head.method == "HEAD" ? std::string_view("GET") : r.head.method;
  for (const Row& row : kRoutes) {
    if (!matches(row) && !(r.head.target == "*" && r.head.method == "OPTIONS")) continue;
    const std::string m = std::string(row.method) == "GET" ? "GET, HEAD" : row.method;
    if (allow.find(m) == std::string::npos) allow += (allow.empty() ? "" : ", ") + m;
    if (method == row.method && matches(row)) found = &row;
  }
  if (allow.empty()) return http.Answer(r.id, Error(404, "no such page"));
  allow += ", OPTIONS";
  if (r.head.method == "OPTIONS") return http.Answer(r.id, {204, "", "", {{"Allow", allow}}});
  if (!found) {
    HttpResponse wrong = Error(405, "not with " + r.head.method + ": " + allow);
    wrong.headers.emplace_back("Allow", allow);
    return http.Answer(r.id, std::move(wrong));
  }
  if (method == "POST") {
    if (auto refusal = CheckOrigin(r.head, allowed_hosts)) return http.Answer(r.id, Error(*refusal));
    if (auto refusal = CheckActionHead(r.head)) return http.Answer(r.id, Error(*refusal));
    if (access.access != Access::kFull)
      return http.Answer(r.id, Error(403, "this link watches the panel: its buttons take no presses"));
  }
  if (access.from_query && method == "GET" && path != "/api/stream")
    return http.Answer(r.id, TokenToCookie(r.head, access.token));
  r.access = access.access;
  (this->*found->route)(r);
}

void WebView::Server::StaticFile(HttpRequest& r) {
  const File& f = files.find(r.head.Path())->second;
  const auto version = QueryValue(r.head.Query(), "v");
  const bool versioned = version && !f.hash.empty() && *version == f.hash;
  const bool gzip = AcceptsGzip(r.head);
  // The gzipped bytes are another representation: another tag.
  const std::string etag = gzip ? f.etag.substr(0, f.etag.size() - 1) + "-gz\"" : f.etag;
  HttpResponse answer{
      200,
      f.type,
      "",
      {{"ETag", etag}, {"Cache-Control", versioned ? kForever : "no-cache"}, {"Vary", "Accept-Encoding"}}};
  for (std::string_view tag : r.head.Values("If-None-Match"))
    if (tag.find(etag) != std::string_view::npos || tag == "*") {
      answer.status = 304;
      answer.content_type.clear();
      return http.Answer(r.id, std::move(answer));
    }
  if (gzip) answer.headers.emplace_back("Content-Encoding", "gzip");
  answer.body = gzip ? f.gzipped : f.body;
  http.Answer(r.id, std::move(answer));
}

// One gauge filling its screen: the page, which shows the gauge its path
// names (as panel.cfg names it, `nav` or `bearing_readout!nav`).
void WebView::Server::GaugePage(HttpRequest& r) {
  Tick();
  const std::string_view name = r.head.Path().substr(std::string_view(kGaugePages).size());
  bool found = false;
  if (panel.contains("gauges"))
    for (const json& g : panel["gauges"]) found = found || g["name"] == name || g["label"] == name;
  if (!found) return http.Answer(r.id, Error(404, "the panel has no gauge named '" + Quote(name) + "'"));
  const File& f = files.find("/")->second;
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

// A replay's timeline as the page takes it: its markers, its clock and the
// values its charts follow, a sample each `every` updates.
static std::string TimelineJson(const ReplayPlan& plan) {
  json markers = json::array();
  for (const TimelineMarker& m : plan.markers)
    markers.push_back({{"update", m.update}, {"t", m.t}, {"kind", m.kind}, {"text", m.text}});
  json series = json::object();
  for (std::size_t i = 0; i < plan.series_names.size() && i < plan.series.size(); ++i) {
    json values = json::array();
    for (double v : plan.series[i]) values.push_back(std::isfinite(v) ? json(v) : json(nullptr));
    series[plan.series_names[i]] = std::move(values);
  }
  json t = json::array();
  for (std::size_t u = 0; u < plan.times.size(); u += static_cast<std::size_t>(plan.every))
    t.push_back(plan.times[u]);
  return json{{"replay",
               {{"file", plan.file},
                {"title", plan.title},
                {"updates", plan.times.size()},
                {"length_s", plan.times.empty() ? 0.0 : plan.times.back()},
                {"every", plan.every},
                {"markers", std::move(markers)},
                {"t", std::move(t)},
                {"series", std::move(series)}}}}
      .dump();
}

// The replay's timeline whole: its markers and the values its charts
// follow; null while the live flight flies.
void WebView::Server::Timeline(HttpRequest& r) {
  Tick();
  // Another recorded flight's, to lay over this one: read, not flown.
  if (const auto file = QueryValue(r.head.Query(), "file")) {
    const std::string name = PercentDecoded(*file).value_or("");
    if (!IsFlightFileName(name)) return http.Answer(r.id, Error(400, "file must name a recorded flight"));
    if (!view.options_.open_flight)
      return http.Answer(r.id, Error(404, "this server lists no recorded flights"));
    return Ask(r.id, [name](WebView& v) {
      try {
        return HttpResponse{200, "application/json", TimelineJson(*v.options_.open_flight(name)), {}};
      } catch (const std::exception& e) {
        return Error(422, e.what());
      }
    });
  }
  if (!replay) return http.Answer(r.id, Json(200, json{{"replay", nullptr}}));
  if (replay != timeline_of) {
    timeline_of = replay;
    timeline = TimelineJson(*replay);
  }
  http.Answer(r.id, {200, "application/json", timeline, {}});
}

// The recorded flights this machine keeps, newest first.
void WebView::Server::Flights(HttpRequest& r) {
  if (!view.options_.flights) return http.Answer(r.id, Json(200, json{{"flights", json::array()}}));
  Ask(r.id, [](WebView& v) {
    json list = json::array();
    for (const FlightListing& f : v.options_.flights())
      list.push_back({{"file", f.file},
                      {"started_utc", f.started_utc},
                      {"source", f.source},
                      {"aircraft", f.aircraft},
                      {"length_s", f.length_s},
                      {"updates", f.updates},
                      {"error", f.error}});
    return Json(200, json{{"flights", std::move(list)}});
  });
}

void WebView::Server::Download(HttpRequest& r) {
  const std::string& file = view.options_.log->file;  // routed only when there is a log
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return http.Answer(r.id, Error(404, "nothing to download yet: no gauge has written a flight data log"));
  std::ostringstream text;
  text << in.rdbuf();
  http.Answer(r.id, {200,
                     "text/plain; charset=utf-8",
                     text.str(),
                     {{"Content-Disposition", "attachment; filename=\"" + file + "\""}}});
}

// A flight in a format others read, as a file to save: the one flying now
// (a replay's recording while the page replays one), or ?file=NAME, a
// recorded flight as /api/flights names it.
void WebView::Server::Export(HttpRequest& r) {
  Tick();  // the replay flying now, if one is
  const std::string format(r.head.Path().substr(std::string_view("/api/export/").size()));
  ServeOptions::ExportOf of;
  if (replay) of = {ServeOptions::ExportOf::kReplayed, replay->path};
  if (const auto file = QueryValue(r.head.Query(), "file")) {
    const std::string name = PercentDecoded(*file).value_or("");
    if (!IsFlightFileName(name))
      return http.Answer(r.id, Error(400, "file must name a recorded flight, without a folder"));
    // The replay's own name is its file, wherever it was opened from.
    if (!replay || replay->file != name) of = {ServeOptions::ExportOf::kListed, name};
  }
  if (!view.options_.export_flight)
    return http.Answer(r.id, Error(404, "this server keeps no recordings: nothing to export"));
  ServeOptions::ExportedFile f = view.options_.export_flight(format, of);
  // Its words may name a file by bytes that are not UTF-8: replaced, not thrown on.
  if (f.status != 200)
    return http.Answer(r.id, {f.status,
                              "application/json",
                              json{{"error", f.body}}.dump(-1, ' ', false, json::error_handler_t::replace),
                              {}});
  // A name from the flights folder may hold what a quoted header value cannot.
  for (char& c : f.filename)
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) >= 0x7F) c = '_';
  http.Answer(r.id, {200,
                     f.media_type,
                     std::move(f.body),
                     {{"Content-Disposition", "attachment; filename=\"" + f.filename + "\""}}});
}

// The page's one connection: a WebSocket the server pushes everything on.
void WebView::Server::Stream(HttpRequest& r) {
  if (auto refusal = CheckOrigin(r.head, allowed_hosts)) return http.Answer(r.id, Error(*refusal));
  // ?scale=N: the picture pixels per panel pixel the page's screen shows.
  auto picture = std::make_unique<Picture>();
  if (const auto q = QueryValue(r.head.Query(), "scale")) {
    const auto n = ParseDecimal(*q, kMaxPaintScale);
    if (!n || *n < 1)
      return http.Answer(
          r.id, Error(400, "scale must be a whole number from 1 to " + std::to_string(kMaxPaintScale)));
    picture->scale = static_cast<int>(*n);
  }
  Tick();
  // ?gauge=<name>: the page shows that gauge alone, named as on its page's
  // path; without it, the whole panel.
  if (const auto q = QueryValue(r.head.Query(), "gauge")) picture->gauge = std::string(*q);
  Place(*picture);
  if (QueryValue(r.head.Query(), "gauge") && (picture->gauge.empty() || picture->gauges.empty()))
    return http.Answer(r.id,
                       Error(400, "the panel has no gauge named '" + Quote(picture->gauge) + "' to stream"));
  // Within the pixels one picture and all of them may hold: the largest
  // scale that fits (a page shares a picture asked already as it is).
  const auto pixels = [](const Picture& p) {
    return static_cast<long>(p.region.width) * p.region.height * p.scale * p.scale;
  };
  long held = 0;
  for (const auto& p : pictures) held += pixels(*p);
  while (picture->scale > 1 && !Shares(*picture) &&
         (pixels(*picture) > kMaxPicturePixels || held + pixels(*picture) > kPicturePixelBudget))
    --picture->scale;
  // Larger than cairo paints: the largest scale it can.
  for (;; --picture->scale) {
    try {
      Renderer::CheckSize(picture->region.width * picture->scale, picture->region.height * picture->scale);
      break;
    } catch (const RenderError&) {
      if (picture->scale == 1) break;  // the simulation says why it paints nothing
    }
  }
  if (!http.OpenStream(r.id)) return;
  Picture* shown = Shares(*picture);
  if (!shown) {
    pictures.push_back(std::move(picture));
    shown = pictures.back().get();
  }
  viewers[r.id] = shown;
  shown->viewers[r.id] = false;
  shared.watched = true;
  AskPaint();
  SendText(r.id, Hello(r.access));
  if (shown->valid) {
    if (!shown->key || shown->key_seq != shown->sent_seq) {
      shown->key =
          FrameMessage(*shown, {Rect{0, 0, shown->frames.shown().width, shown->frames.shown().height}}, true);
      shown->key_seq = shown->sent_seq;
    }
    shown->viewers[r.id] = http.Send(r.id, shown->key, true);
  } else {
    Tick();  // painted already at this scale: the page's first frame now
  }
  http.SetTickInterval(kWatchedTick);
  next_log = Clock::now();
}

// The gauges a picture shows, as the panel has them now, and the part of
// the panel it covers.
void WebView::Server::Place(Picture& picture) const {
  picture.gauges.clear();
  const int width = panel.value("width", 0), height = panel.value("height", 0);
  int x0 = width, y0 = height, x1 = 0, y1 = 0;
  if (panel.contains("gauges"))
    for (std::size_t i = 0; i < panel["gauges"].size(); ++i) {
      const json& g = panel["gauges"][i];
      if (!picture.gauge.empty() && g["name"] != picture.gauge && g["label"] != picture.gauge) continue;
      picture.gauges.push_back(static_cast<int>(i));
      const json& b = g["box"];
      x0 = std::min(x0, b[0].get<int>());
      y0 = std::min(y0, b[1].get<int>());
      x1 = std::max(x1, b[0].get<int>() + b[2].get<int>());
      y1 = std::max(y1, b[1].get<int>() + b[3].get<int>());
    }
  if (picture.gauge.empty()) x0 = y0 = 0, x1 = width, y1 = height;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  picture.region = {x0, y0, std::max(0, std::min(x1, width) - x0), std::max(0, std::min(y1, height) - y0)};
}

// The picture a new stream's page can share: the same gauges at the same scale.
WebView::Server::Picture* WebView::Server::Shares(const Picture& picture) const {
  for (const auto& p : pictures)
    if (p->scale == picture.scale && p->gauge.empty() == picture.gauge.empty() && p->gauges == picture.gauges)
      return p.get();
  return nullptr;
}

void WebView::Server::StreamClosed(ConnectionId id) {
  if (auto it = viewers.find(id); it != viewers.end()) {
    Picture* picture = it->second;
    viewers.erase(it);
    picture->viewers.erase(id);
    if (picture->viewers.empty())
      std::erase_if(pictures, [&](const std::unique_ptr<Picture>& p) { return p.get() == picture; });
    AskPaint();
  }
  if (!viewers.empty()) return;
  shared.watched = false;
  http.SetTickInterval(kIdleTick);
}

// The simulation paints, at each scale some page asks, the gauges the pages
// asking it show; nothing else.
void WebView::Server::AskPaint() {
  const std::size_t gauges = panel.contains("gauges") ? panel["gauges"].size() : 0;
  std::vector<PaintAsk> asks;
  for (const auto& p : pictures) {
    if (p->region.width <= 0 || p->region.height <= 0) continue;
    // One canvas a scale, unless taking in this picture's gauges would make
    // it larger than a picture may be (gauges far apart at a large scale).
    const auto merged = [&](const Box& b) {
      const int x0 = std::min(b.x, p->region.x), y0 = std::min(b.y, p->region.y);
      return Box{x0, y0, std::max(b.x + b.width, p->region.x + p->region.width) - x0,
                 std::max(b.y + b.height, p->region.y + p->region.height) - y0};
    };
    auto ask = std::find_if(asks.begin(), asks.end(), [&](const PaintAsk& a) {
      const Box m = merged(a.region);
      return a.scale == p->scale &&
             static_cast<long>(m.width) * m.height * a.scale * a.scale <= kMaxPicturePixels;
    });
    if (ask == asks.end()) {
      asks.push_back({p->scale, p->region, std::vector<char>(gauges, 0)});
      ask = asks.end() - 1;
    } else {
      ask->region = merged(ask->region);
    }
    for (int g : p->gauges)
      if (static_cast<std::size_t>(g) < gauges) ask->shown[g] = 1;
  }
  if (asks == asked && !ask_again) return;
  ask_again = !view.Post([&v = view, asks] { v.PaintFor(asks); });
  if (!ask_again) asked = std::move(asks);
}

json WebView::Server::Hello(Access access) const {
  json log_message = {{"type", "log"},          {"reset", true},
                      {"present", log_present}, {"error", log_error},
                      {"ended", log_ended},     {"columns", log_columns},
                      {"rows", json(log_rows)}, {"file", view.options_.log ? view.options_.log->file : ""}};
  log_message["start"] = view.options_.log ? view.options_.log->start : "";  // how the recorder starts
  json colours = json::array();
  for (const char* c : kChartColours) colours.push_back(c);
  return {{"type", "hello"},
          {"access", access == Access::kFull ? "full" : "watch"},
          // A page that finds another number here after a reconnection knows the server started again.
          {"server", {{"started", server_started}}},
          {"chart_colours", colours},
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
  // As they are now, not at the last update.
  if (s.contains("frames")) {
    s["frames"]["viewers"] = viewers.size();
    s["frames"]["pictures"] = PicturesJson();
    s["frames"]["painting"] = PaintingJson();
  }
  s["events"] = json(recent_events);
  s["faults"] = faults;
  const HttpServer::Counts c = http.counts();
  s["server"] = {{"connections", c.connections},         {"streams", c.streams},
                 {"refused_busy", c.refused_busy},       {"refused_requests", c.refused_requests},
                 {"streams_dropped", c.streams_dropped}, {"strangers_let_go", c.strangers_let_go}};
  return s;
}

// The labels of the gauges at these places of the panel.
json WebView::Server::Labels(const std::vector<int>& gauges) const {
  json labels = json::array();
  for (int g : gauges)
    if (panel.contains("gauges") && static_cast<std::size_t>(g) < panel["gauges"].size())
      labels.push_back(panel["gauges"][g]["label"]);
  return labels;
}

// What the pages are sent, and what the simulation paints for them.
json WebView::Server::PicturesJson() const {
  json list = json::array();
  for (const auto& p : pictures)
    list.push_back({{"scale", p->scale},
                    {"gauge", p->gauge},
                    {"gauges", Labels(p->gauges)},
                    {"streams", p->viewers.size()},
                    {"region", {p->region.x, p->region.y, p->region.width, p->region.height}}});
  return list;
}

json WebView::Server::PaintingJson() const {
  json list = json::array();
  for (const auto& [scale, shown] : painting) {
    std::vector<int> gauges;
    for (std::size_t g = 0; g < shown.size(); ++g)
      if (shown[g]) gauges.push_back(static_cast<int>(g));
    list.push_back({{"scale", scale}, {"gauges", Labels(gauges)}});
  }
  return list;
}

double WebView::Server::FramesPerSecond() {
  const auto now = Clock::now();
  while (!sent_times.empty() && now - sent_times.front() > 1s) sent_times.pop_front();
  return static_cast<double>(sent_times.size());
}

void WebView::Server::Broadcast(const json& message) {
  if (viewers.empty()) return;
  auto bytes = std::make_shared<const std::string>(message.dump());
  for (const auto& [id, picture] : viewers) http.Send(id, bytes, false);
}

bool WebView::Server::SendText(ConnectionId id, const json& message) {
  return http.Send(id, std::make_shared<const std::string>(message.dump()), false);
}

// A frame on the stream: a 4-byte little-endian length, a JSON header with
// the rects, then the PNG atlas holding them top to bottom. The header
// speaks of the whole panel at the picture's scale, whatever part of it the
// picture holds: `width` and `height` are the panel's, and the rects lie
// where they do on it.
std::shared_ptr<const std::string> WebView::Server::FrameMessage(const Picture& picture,
                                                                 const std::vector<Rect>& rects, bool whole) {
  const auto started = Clock::now();
  const int s = picture.scale, dx = picture.region.x * s, dy = picture.region.y * s;
  json places = json::array();
  for (const Rect& r : rects) places.push_back({r.x + dx, r.y + dy, r.width, r.height});
  const std::string header = json{
      {"seq", sent_seq},
      {"t", status.value("t", 0.0)},
      {"width", panel.value("width", 0) * s},
      {"height", panel.value("height", 0) * s},
      {"scale", s},
      {"whole", whole},
      {"rects", places}}.dump();
  std::string payload;
  for (int i = 0; i < 4; ++i) payload.push_back(static_cast<char>((header.size() >> (8 * i)) & 0xFF));
  payload += header;
  payload += png.EncodeAtlas(picture.frames.shown(), rects);
  encode_seconds += std::chrono::duration<double>(Clock::now() - started).count();
  return std::make_shared<const std::string>(std::move(payload));
}

void WebView::Server::SendFrame(Picture& picture, const std::vector<Rect>& rects, bool whole) {
  picture.sent_seq = ++sent_seq;
  auto bytes = FrameMessage(picture, rects, whole);
  ++frames_sent;
  sent_times.push_back(Clock::now());
  for (auto& [id, has_picture] : picture.viewers) {
    // A page without a picture yet takes only a whole one.
    if (!has_picture && !whole) continue;
    has_picture = http.Send(id, bytes, true);
  }
}

// A new flight: the log in the folder is the last flight's until its
// recorder writes it again, and the charts start over.
void WebView::Server::SetLogAside() {
  if (!view.options_.log) return;
  log.SetAside();
  log_rows.clear();
  log_columns = json::array();
  log_present = log_ended = false;
  log_error.clear();
  Broadcast({{"type", "log"},
             {"reset", true},
             {"present", false},
             {"error", ""},
             {"ended", false},
             {"columns", log_columns},
             {"rows", json::array()}});
}

void WebView::Server::PollLog() {
  if (!view.options_.log) return;  // the panel's modules write none
  DataLogTail::News news = log.Poll();
  const bool changed = news.reset || news.present != log_present || news.error != log_error ||
                       news.ended != log_ended || !news.rows.empty();
  if (!changed) return;
  if (news.reset) {
    log_rows.clear();
    log_columns = json::array();
    // A column nobody describes is charted by its title, with no unit.
    const LogInfo* format = log.format();
    std::string speed = panel.value("airspeed_unit", "");
    if (speed.empty() && format) speed = format->airspeed_unit;
    for (std::size_t c = 1; c < news.titles.size(); ++c) {
      const LogColumn* info = format ? &format->At(c) : nullptr;
      log_columns.push_back({{"title", news.titles[c]},
                             {"name", info ? info->name : news.titles[c]},
                             {"group", info ? info->group : "other"},
                             {"unit", info ? (info->unit == kAirspeedUnit ? speed : info->unit) : ""},
                             {"flag", info && info->flag}});
    }
  }
  // The first column counts samples: in seconds where the description says
  // how often they are taken, as it is where nothing does.
  const LogInfo* format = log.format();
  json rows = json::array();
  for (const std::vector<double>& row : news.rows) {
    json r = json::array({format ? (row[0] + 1) * format->sample_ticks / kUpdatesPerSecond : row[0]});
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

// What the simulation published since the last look, copied under its lock.
struct WebView::Server::News {
  bool state = false, faults = false, panel = false;
  std::vector<EventRecord> events;
  double t = 0, altitude_ft = 0, heading_deg = 0, ias_kt = 0;
  long updates = 0;
  bool paused = false, fault_paused = false, autopilot = false;
  int speed = 1;
  double rate = 1;
  std::string error;
  std::vector<double> pilot;
  bool source_outside = false, source_connected = true, source_waiting = false;
  std::string source_text;
  std::uint64_t reload_seq = 0;
  bool reload_ok = false;
  std::string reload_text;
};

// On the server thread, every tick: what changed goes to every page.
void WebView::Server::Tick() {
  News news;
  TakeNews(news);
  if (news.panel) {
    const int flight = panel.value("flight_number", 0);
    if (flight != flight_seen && flight_seen != 0) SetLogAside();
    flight_seen = flight;
    Broadcast({{"type", "panel"}, {"panel", panel}});
  }
  if (news.panel || ask_again) AskPaint();
  for (const auto& p : pictures)
    if (p->news) SendFrameNews(*p);
  if (!news.events.empty()) SendEvents(news.events);
  if (news.faults) Broadcast({{"type", "faults"}, {"faults", faults}});
  if (news.state) SendStatus(news);
  const auto now = Clock::now();
  if (!viewers.empty() && now >= next_log) {
    next_log = now + kLogEvery;
    PollLog();
  }
}

void WebView::Server::TakeNews(News& news) {
  std::lock_guard lock(shared.mu);
  if (shared.panel_seq != panel_seen) {
    panel_seen = shared.panel_seq;
    news.panel = true;
    panel = shared.panel;
    replay = shared.replay;
    // A new flight's panel: a picture whose gauges moved starts again.
    for (const auto& p : pictures) {
      const Box region = p->region;
      const std::vector<int> gauges = p->gauges;
      Place(*p);
      if (SameBox(region, p->region) && gauges == p->gauges) continue;
      p->valid = false;
      p->generation = 0;
      p->dirty.clear();
      p->news = false;
    }
  }
  const bool painted_news = shared.frame_seq != frame_seen;
  if (painted_news) {
    frame_seen = shared.frame_seq;
    painted = shared.painted;
    paint_seconds = shared.paint_seconds;
    painting.clear();
    for (const Shared::Painted& from : shared.pictures) painting.emplace_back(from.scale, from.shown);
  }
  for (const auto& p : pictures) TakePicture(*p, painted_news);
  if (painted_news)
    for (Shared::Painted& from : shared.pictures) from.dirty.clear();
  news.events.assign(shared.events.begin(), shared.events.end());
  shared.events.clear();  // keeps its room: the simulation thread does not allocate
  events_dropped = shared.events_dropped;
  if (shared.state_seq != state_seen) {
    // Copied as they are; made into JSON after the lock is let go.
    state_seen = shared.state_seq;
    news.state = true;
    news.t = shared.t;
    news.updates = shared.updates;
    news.paused = shared.paused;
    news.fault_paused = shared.fault_paused;
    news.speed = shared.speed;
    news.rate = shared.rate;
    news.error = shared.error;
    news.source_outside = shared.source_outside;
    news.source_connected = shared.source_connected;
    news.source_waiting = shared.source_waiting;
    news.source_text = shared.source_text;
    news.autopilot = shared.autopilot;
    news.altitude_ft = shared.altitude_ft;
    news.heading_deg = shared.heading_deg;
    news.ias_kt = shared.ias_kt;
    news.pilot = shared.pilot;
    news.reload_seq = shared.reload_seq;
    news.reload_ok = shared.reload_ok;
    news.reload_text = shared.reload_text;
    texts = shared.texts;
    text_first = shared.text_first;
  }
  if (shared.faults_seq != faults_seen) {
    faults_seen = shared.faults_seq;
    news.faults = true;
    json open = json::array();
    for (const FaultDialog& f : shared.faults_open)
      open.push_back(
          {{"seq", f.seq}, {"t", f.t}, {"gauge", f.gauge}, {"caption", f.caption}, {"text", f.text}});
    faults = {{"total", shared.faults_total}, {"acked", shared.faults_acked}, {"open", open}};
  }
}

// Under the lock: what changed in the painting a picture is cut from, if
// one at its scale holds its gauges (a new one may still be on its way).
void WebView::Server::TakePicture(Picture& picture, bool painted_news) {
  if (picture.region.width <= 0 || picture.region.height <= 0) return;
  const Shared::Painted* from = nullptr;
  for (const Shared::Painted& p : shared.pictures) {
    const Box& b = p.region;
    const Box& r = picture.region;
    if (p.scale != picture.scale || p.generation == 0 || r.x < b.x || r.y < b.y ||
        r.x + r.width > b.x + b.width || r.y + r.height > b.y + b.height)
      continue;
    if (std::all_of(picture.gauges.begin(), picture.gauges.end(),
                    [&](int g) { return static_cast<std::size_t>(g) < p.shown.size() && p.shown[g]; }))
      from = &p;
  }
  if (!from) return;
  const int s = picture.scale;
  const int dx = (picture.region.x - from->region.x) * s, dy = (picture.region.y - from->region.y) * s;
  const Rect all{0, 0, picture.region.width * s, picture.region.height * s};
  if (picture.generation != from->generation) {
    if (picture.current.width != all.width || picture.current.height != all.height)
      picture.current.Resize(all.width, all.height);
    picture.current.CopyFrom(from->pixels, all, dx, dy);
    picture.generation = from->generation;
    picture.dirty.assign(1, all);
    picture.news = true;
    return;
  }
  if (!painted_news) return;
  for (const Rect& d : from->dirty) {
    const int x0 = std::max(0, d.x - dx), y0 = std::max(0, d.y - dy);
    const Rect r{x0, y0, std::min(all.width, d.x - dx + d.width) - x0,
                 std::min(all.height, d.y - dy + d.height) - y0};
    if (r.width <= 0 || r.height <= 0) continue;
    picture.current.CopyFrom(from->pixels, r, dx, dy);
    picture.dirty.push_back(r);
    picture.news = true;
  }
}

void WebView::Server::SendFrameNews(Picture& picture) {
  const bool whole = !picture.valid;
  const std::vector<Rect> rects = picture.frames.Changes(picture.current, picture.dirty, whole);
  picture.dirty.clear();
  picture.news = false;
  picture.valid = true;
  if (!rects.empty()) SendFrame(picture, rects, whole);
}

void WebView::Server::SendEvents(const std::vector<EventRecord>& events) {
  json list = json::array();
  for (const EventRecord& e : events) {
    const CatalogueRow* info = FindEvent(e.id);
    const bool named = panel.contains("gauges") && e.gauge >= 0 &&
                       static_cast<std::size_t>(e.gauge) < panel["gauges"].size();
    json ev = {{"t", e.t},
               {"gauge", named ? panel["gauges"][e.gauge]["label"] : json("")},
               {"title", named ? panel["gauges"][e.gauge]["title"] : json("")},
               {"id", e.id},
               {"name", info ? info->name : ""},
               {"description", info && info->description ? info->description : ""},
               {"value", static_cast<std::int32_t>(e.value)},
               {"source", kSourceNames[e.source]}};
    // Said in the gauge's module's words where it gives them ("OBI +1°").
    if (named && info)
      for (const json& w : panel["gauges"][e.gauge]["event_words"])
        if (w["event"] == info->name && w["value"] == static_cast<std::int32_t>(e.value))
          ev["words"] = w["words"];
    recent_events.push_back(ev);
    list.push_back(std::move(ev));
  }
  while (recent_events.size() > kRecentEvents) recent_events.pop_front();
  Broadcast({{"type", "events"}, {"events", list}, {"dropped", events_dropped}});
}

void WebView::Server::SendStatus(const News& news) {
  json next = {
      {"t", news.t},
      {"updates", news.updates},
      {"paused", news.paused},
      {"fault_paused", news.fault_paused},
      {"speed", news.speed},
      {"rate", news.rate},
      {"error", news.error},
      {"source",
       {{"outside", news.source_outside},
        {"connected", news.source_connected},
        {"waiting", news.source_waiting},
        {"text", news.source_text}}},
      {"autopilot", news.autopilot},
      {"flight",
       {{"altitude_ft", news.altitude_ft}, {"heading_deg", news.heading_deg}, {"ias_kt", news.ias_kt}}},
      // What became of the last module rebuilt while serving (live reload).
      {"reload", news.reload_seq
                     ? json{{"seq", news.reload_seq}, {"ok", news.reload_ok}, {"text", news.reload_text}}
                     : json(nullptr)}};
  json pilot = json::object();
  for (std::size_t i = 0; i < PilotInputs().size() && i < news.pilot.size(); ++i)
    pilot[PilotInputs()[i].name] = news.pilot[i];
  next["pilot"] = pilot;
  next["fps"] = FramesPerSecond();
  next["frames"] = {
      {"painted", painted},
      {"sent", frames_sent},
      {"viewers", viewers.size()},
      {"pictures", PicturesJson()},
      {"painting", PaintingJson()},
      {"paint_ms", painted ? 1000 * paint_seconds / static_cast<double>(painted) : 0.0},
      {"encode_ms", frames_sent ? 1000 * encode_seconds / static_cast<double>(frames_sent) : 0.0}};
  // What moves at every update (the clock, the flight, the attitude the
  // autopilot flies) goes a few times a second: each message costs a page
  // far more than its bytes. A pause, a mode or a lost simulator goes at once.
  auto without_drift = [](json s) {
    for (const char* k : {"t", "updates", "fps", "frames", "flight", "pilot"}) s.erase(k);
    return s;
  };
  // A clock gone back is a flight started over: said at once too.
  const bool changed =
      without_drift(next) != without_drift(status) || next.value("t", 0.0) < status.value("t", 0.0);
  status = std::move(next);
  const auto now = Clock::now();
  if (changed || now - last_status >= kStatusEvery) {
    last_status = now;
    Broadcast({{"type", "status"}, {"status", status}});
  }
}

}  // namespace host
