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
// three device pixels a CSS pixel over a small gauge filling its screen.
constexpr int kMaxPaintScale = 8;
// A picture's scale is lowered until it holds no more pixels than a
// 4096 x 2560 screen (the whole default panel fits at 5x, what a phone's
// three device pixels a CSS pixel need for legible digits), and a new
// stream's until all pictures together hold no more than three such (at
// the panel's own size a page is always served): what pages ask cannot
// make the server paint or keep more.
constexpr long kMaxPicturePixels = 4096L * 2560L;
constexpr long kPicturePixelBudget = 3 * kMaxPicturePixels;

enum EventSource : int { kFromPanel, kFromScenario, kFromPage };
inline constexpr const char* kSourceNames[] = {"panel", "scenario", "page"};

struct EventRecord {
  double t;
  int gauge;
  std::uint32_t id, value;
  int source;
};

inline bool SameBox(const Box& a, const Box& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

inline HttpResponse Json(int status, const json& body) {
  return {status, "application/json", body.dump(), {}};
}
inline HttpResponse Error(int status, const std::string& why) { return Json(status, json{{"error", why}}); }
inline HttpResponse Error(const Refusal& r) { return Error(r.status, r.why); }

}  // namespace web_view_parts
using namespace web_view_parts;

// What the pages show at one scale, asked of the simulation thread: the
// gauges it paints at that scale and the part of the panel around them.
struct WebView::PaintAsk {
  int scale = 1;
  Box region;               // panel pixels
  std::vector<char> shown;  // per gauge, in panel order
  bool operator==(const PaintAsk& o) const {
    return scale == o.scale && SameBox(region, o.region) && shown == o.shown;
  }
};

// ---- what the simulation thread publishes -------------------------------------

// Written by the simulation thread after each update and read by the server
// thread; both hold the lock only to copy.
struct WebView::Shared {
  std::mutex mu;
  std::atomic<bool> watched{false};  // a page is open: paint what changes

  std::uint64_t state_seq = 0;
  bool has_sim = false, paused = false, fault_paused = false;
  int speed = 1;
  double rate = 1;  // a replay's
  double t = 0;
  long updates = 0;
  std::string error;
  // Where the variables come from (Simulation::source_status()).
  bool source_outside = false, source_connected = true, source_waiting = false;
  std::string source_text;
  std::vector<double> pilot;  // PilotInputs(), in order
  bool autopilot = false;
  double altitude_ft = 0, heading_deg = 0, ias_kt = 0;  // what a pilot reads first
  std::vector<std::array<char, kTextCapacity>> texts;   // every string element, gauge by gauge
  std::vector<std::size_t> text_first;                  // per gauge, then the end
  std::vector<EventRecord> events;                      // raised since the server took them
  std::uint64_t events_dropped = 0;

  // What became of the last module rebuilt: taken over, or kept as it was.
  std::uint64_t reload_seq = 0;
  bool reload_ok = false;
  std::string reload_text;

  std::uint64_t faults_seq = 0;
  std::vector<FaultDialog> faults_open;
  std::uint64_t faults_total = 0, faults_acked = 0;

  std::uint64_t panel_seq = 0;
  json panel;                                // the gauges and their boxes: made on every restart
  std::shared_ptr<const ReplayPlan> replay;  // the recording flown, with the panel

  // A picture as last painted: one for each scale the pages ask, in the
  // order asked.
  struct Painted {
    int scale = 1;
    Box region;                    // panel pixels
    std::vector<char> shown;       // per gauge: painted here
    std::uint64_t generation = 0;  // its last painting whole; 0: none yet
    Pixels pixels;                 // region x scale
    std::vector<Rect> dirty;       // painted since the server looked
  };
  std::uint64_t frame_seq = 0;
  std::vector<Painted> pictures;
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

  // What pages are sent: the gauges they show at the scale they ask, cut
  // from the simulation's picture at that scale. Pages that show the same
  // gauges at the same scale share one, with its frames and key frame.
  struct Picture {
    int scale = 1;
    std::string gauge;             // the name pages asked for; empty: the whole panel
    std::vector<int> gauges;       // the gauges it shows, in panel order
    Box region;                    // panel pixels: the panel, or the box around its gauges
    std::uint64_t generation = 0;  // of the painting last copied whole
    bool valid = false;            // `frames.shown()` is the picture as it is
    Pixels current;
    std::vector<Rect> dirty;  // changed since its last frame, in its own pixels
    bool news = false;
    FrameEncoder frames;
    std::shared_ptr<const std::string> key;  // the whole picture, for pages that open
    std::uint64_t key_seq = 0, sent_seq = 0;
    std::map<ConnectionId, bool> viewers;  // page stream → it has a picture
  };
  std::vector<std::unique_ptr<Picture>> pictures;
  std::map<ConnectionId, Picture*> viewers;                 // every page stream and what it is sent
  std::vector<PaintAsk> asked;                              // of the simulation, last
  bool ask_again = false;                                   // the last asking did not get through
  std::vector<std::pair<int, std::vector<char>>> painting;  // what the simulation paints: scale, gauges
  void Place(Picture& picture) const;
  Picture* Shares(const Picture& picture) const;
  void AskPaint();
  PngEncoder png;
  std::uint64_t sent_seq = 0;  // frames made, for their headers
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
  int flight_seen = 0;  // the flight number of the panel last seen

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
  void Timeline(HttpRequest& r);
  void Flights(HttpRequest& r);
  std::shared_ptr<const ReplayPlan> replay, timeline_of;
  std::string timeline;  // of `timeline_of`, as sent
  void Export(HttpRequest& r);
  // Runs `work` on the simulation thread and answers with what it returns.
  void Ask(ConnectionId id, std::function<HttpResponse(WebView&)> work);

  // News from the simulation, sent on to every page.
  struct News;
  void Tick();
  void TakeNews(News& news);
  void TakePicture(Picture& picture, bool painted_news);
  void SendFrameNews(Picture& picture);
  void SendEvents(const std::vector<EventRecord>& events);
  void SendStatus(const News& news);
  void StreamClosed(ConnectionId id);
  void Broadcast(const json& message);
  bool SendText(ConnectionId id, const json& message);
  void SendFrame(Picture& picture, const std::vector<Rect>& rects, bool whole);
  std::shared_ptr<const std::string> FrameMessage(const Picture& picture, const std::vector<Rect>& rects,
                                                  bool whole);
  void PollLog();
  void SetLogAside();
  json Hello(Access access) const;
  json StateJson() const;
  json Labels(const std::vector<int>& gauges) const;
  json PicturesJson() const;
  json PaintingJson() const;
  double FramesPerSecond();
};

}  // namespace host
