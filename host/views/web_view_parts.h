// The web view's two halves share these, and only they include this file:
// what the simulation thread publishes (Shared), the server thread's own
// state and routes (Server), and the small records passed between them.
// web_view.cpp holds the simulation thread, web_view_server.cpp the server's.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "host/views/data_log.h"
#include "host/views/panel_frames.h"
#include "host/views/web_view.h"

namespace host {
namespace web_view_parts {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kRecentEvents = 12;
constexpr std::size_t kFaultsShown = 20;         // fault reports a page that opens is given
constexpr std::size_t kLogRowsKept = 600;        // what a page that opens is given: five minutes
constexpr std::size_t kEventsPerHandOver = 256;  // events the simulation keeps for the server between looks
constexpr std::size_t kDirtyBoxes = 64;          // boxes of a frame kept apart; more make it whole
// While a page is open the server looks for news this often, so that the
// simulation thread never has to wake it (no system call on its update).
constexpr auto kWatchedTick = 4ms;
constexpr auto kIdleTick = 250ms;
constexpr auto kLogEvery = 500ms;
constexpr auto kStatusEvery = 200ms;            // time and update count; anything else goes at once
constexpr const char* kGaugePages = "/gauge/";  // then a gauge's name: that gauge alone
// The most picture pixels per panel pixel a page may ask for: a phone's
// three device pixels a CSS pixel over a panel shown at its own size.
constexpr int kMaxPaintScale = 3;

enum EventSource : int { kFromPanel, kFromScenario, kFromPage };
inline constexpr const char* kSourceNames[] = {"panel", "scenario", "page"};

struct EventRecord {
  double t;
  int gauge;
  std::uint32_t id, value;
  int source;
};

inline HttpResponse Json(int status, const json& body) {
  return {status, "application/json", body.dump(), {}};
}
inline HttpResponse Error(int status, const std::string& why) { return Json(status, json{{"error", why}}); }
inline HttpResponse Error(const Refusal& r) { return Error(r.status, r.why); }

}  // namespace web_view_parts
using namespace web_view_parts;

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
  // Where the variables come from (Simulation::source_status()).
  bool source_outside = false, source_connected = true;
  std::string source_text;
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
  // A file of the page, read once: as it is and gzipped, named by a hash of
  // its bytes.
  struct File {
    std::string body, gzipped;
    const char* type;
    std::string etag;  // quoted, as the header carries it
    std::string hash;  // the version the page asks for (`?v=`): cached for good
  };
  std::map<std::string, File, std::less<>> files;

  std::map<ConnectionId, bool> viewers;  // page stream → it has a picture
  std::map<ConnectionId, int> scales;    // page stream → the paint scale it asked for
  int paint_scale = 1;                   // the largest of them, asked of the simulation
  void AskPaintScale();
  bool picture_valid = false;  // `frames.shown()` is the panel now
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
  // When this server started (ms since the epoch): one number per run of it.
  std::int64_t server_started = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();

  DataLogTail log;
  json log_columns = json::array();
  std::deque<json> log_rows;
  bool log_present = false, log_ended = false;
  std::string log_error;
  Clock::time_point next_log = Clock::now();

  // Requests.
  using Route = void (Server::*)(HttpRequest&);
  void Dispatch(HttpRequest&& request);
  void LoadFiles(const std::string& dir);
  void StaticFile(HttpRequest& r);
  void GaugePage(HttpRequest& r);
  void PanelInfo(HttpRequest& r);
  void State(HttpRequest& r);
  void Hover(HttpRequest& r);
  void Stream(HttpRequest& r);
  void Act(HttpRequest& r);
  void Download(HttpRequest& r);
  // Runs `work` on the simulation thread and answers with what it returns.
  void Ask(ConnectionId id, std::function<HttpResponse(WebView&)> work);

  // News from the simulation, sent on to every page.
  struct News;
  void Tick();
  void TakeNews(News& news);
  void SendFrameNews(bool whole, const std::vector<Rect>& dirty);
  void SendEvents(const std::vector<EventRecord>& events);
  void SendStatus(const News& news);
  void StreamClosed(ConnectionId id);
  void Broadcast(const json& message);
  bool SendText(ConnectionId id, const json& message);
  void SendFrame(const std::vector<Rect>& rects, bool whole);
  std::shared_ptr<const std::string> FrameMessage(const std::vector<Rect>& rects, bool whole);
  void PollLog();
  json Hello(Access access) const;
  json StateJson() const;
  double FramesPerSecond();
};

}  // namespace host
