// The panel live in a browser: `panelhost serve`. One thread flies the
// simulation in real time (18 updates a second, or a multiple) and is the
// only thread that calls into the host and its gauges; the server thread
// (host/views/http_server.h) holds every connection, hands actions to the
// simulation through a bounded queue, and pushes to each open page, over one
// WebSocket, what the simulation publishes: frames, state, events, fault
// reports and new rows of the flight data log. With live reload a third
// thread, asleep until the server's folder watch wakes it, copies and checks
// a rebuilt module; the simulation thread puts it up (ServeOptions).
//
// Frames cost nothing while no page is open or nothing on the panel changed:
// after each update the simulation thread compares what every gauge would
// draw with the last look and repaints only the gauges that changed; the
// server thread sends the changed tiles to every page in one PNG. Each gauge
// is painted only at the scales the open pages showing it ask for (a phone
// showing one gauge sharp costs the desktop's pages nothing), and pages that
// show the same gauges at the same scale share one picture and its frames.
//
// The server answers only requests addressed to it by a loopback name or an
// address of this machine (a page on another site cannot reach it through
// DNS rebinding), from anywhere but loopback only with the access token,
// takes actions only as same-origin JSON POSTs with small bodies, and checks
// every point and value it is given.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/sim/module_info.h"
#include "host/sim/scenario.h"
#include "host/sim/simulation.h"
#include "host/views/http_server.h"

namespace host {

class Renderer;

// Makes the flight: at the start and again on every restart.
using SimulationFactory = std::function<std::unique_ptr<Simulation>()>;

// A moment of a replay worth finding again on its timeline.
struct TimelineMarker {
  long update = 0;   // the panel as after this many updates
  double t = 0;      // the flight's clock then, seconds
  std::string kind;  // "press", "event", "test point", "AoA warning", "pilot", "recorder"
  std::string text;
};

// A recorded flight flown again in the page: its gauges re-flown from what
// they were given, so that each update shows what it showed in flight.
struct ReplayPlan {
  SimulationFactory make;     // the flight from its start; throws naming the file
  std::string file;           // as `panelhost flights` names it
  std::string path;           // where it was read from: what the page's downloads export
  std::string title;          // how the page names the flight
  std::vector<double> times;  // the clock after each update
  std::vector<TimelineMarker> markers;
  // A few of the flight's values, one sample each `every` updates from the
  // first, for the charts that follow the timeline.
  int every = 9;
  std::vector<std::string> series_names;
  std::vector<std::vector<double>> series;  // per name; NaN: not known yet
};

// A recorded flight as the page lists it.
struct FlightListing {
  std::string file, started_utc, source, aircraft, error;
  double length_s = 0;
  long updates = 0;
};

struct ServeOptions {
  std::string bind = "127.0.0.1";
  int port = 8080;      // 0: any free port
  std::string web_dir;  // the page's files and uPlot's
  // The data log the panel's modules write, followed in the folder the
  // gauges run in, charted and offered for download; none: no log.
  std::optional<LogInfo> log;
  std::size_t max_queue = 64;  // actions waiting for the simulation
  ServerLimits limits;         // what a client may send, and how many
  // What a peer other than loopback must show: the links printed for the
  // cockpit's network. Empty tokens let no such peer in.
  AccessTokens tokens;
  std::string flight = "Free flight";  // how the page names the flight
  // The script flown, if any: its presses are marked as its own in the
  // events list. Must outlive the view.
  const Scenario* scenario = nullptr;
  // Called on the simulation thread when where the variables come from
  // changes (an outside simulator lost or found again), and once at each
  // start: the page shows it too.
  std::function<void(const SourceStatus&)> on_source;
  // Live reload: the panel's modules in `watch_folder` are watched (empty:
  // none). One rebuilt there is copied into a folder of its own under
  // `module_copies`, checked apart by `check_module` (its refusal, or an
  // empty string) off the simulation thread, and takes over its gauges
  // while the flight goes on; the page says what became of it. The
  // factory loads the modules from `module_copies`, where each one taken
  // over replaces the one before, never a file in `watch_folder`: a build
  // or a copy writing there cannot change a module while it is mapped.
  std::string watch_folder;
  std::string module_copies;
  std::function<std::string(const std::string& module_path)> check_module;
  // Told what became of each module rebuilt, on the simulation thread.
  std::function<void(bool taken_over, const std::string& text)> on_reload;
  // A recording flown instead of a live flight: the page shows its timeline
  // and takes no presses.
  std::shared_ptr<const ReplayPlan> replay;
  // The recorded flights the page lists, and one of them opened by its
  // file name (throws std::runtime_error saying why it cannot be); none: no
  // list. Both are called on the simulation thread.
  std::function<std::vector<FlightListing>()> flights;
  std::function<std::shared_ptr<const ReplayPlan>(const std::string& file)> open_flight;
  // A flight as a file of a format ("csv", "gpx", "kml", "igc", "acmi"),
  // for the page's downloads at /api/export/<format>[?file=NAME]: called on
  // the server's thread. None: the page's downloads answer that there is
  // nothing to export.
  struct ExportedFile {
    int status = 200;  // else `body` says why, in words
    std::string media_type, body, filename;
  };
  // Which flight: the one flying now (its recording so far), a recorded
  // flight by the name `flights` lists (checked: a name, never a path), or
  // the recording the page replays, at its `ReplayPlan::path`.
  struct ExportOf {
    enum Kind { kLive, kListed, kReplayed } kind = kLive;
    std::string file;  // kListed: the name; kReplayed: the path
  };
  std::function<ExportedFile(const std::string& format, const ExportOf& of)> export_flight;
};

// A gauge's fault report as the page shows it in a dialog.
struct FaultDialog {
  std::uint64_t seq = 0;  // from 1
  double t = 0;           // simulated time of the update that faulted
  std::string gauge;      // label of the gauge whose trap reported it
  std::string caption, text;
};

class WebView {
 public:
  // Reads the page's files from options.web_dir. Throws std::runtime_error
  // naming a missing file; the factory's errors pass through unchanged.
  WebView(SimulationFactory make, ServeOptions options);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Binds the listening socket; returns the port. Throws on failure.
  int Bind();
  // Flies the simulation and serves until Stop(); blocks.
  void Serve();
  // From any thread, also from a signal-waiting thread.
  void Stop();

  // Runs fn on the simulation thread and waits for it (tests, and the
  // process's own hooks). Returns false when it did not run in time.
  bool Call(std::function<void(Simulation&)> fn, std::chrono::milliseconds wait = std::chrono::seconds(5));

  // On the simulation thread: a gauge trap's fault report (the autopilot's
  // message box). The simulation pauses, as the simulator waits on its
  // message box, until the page's dialog is closed.
  void ReportFault(const FaultNotice& fault);

 private:
  struct Shared;
  struct Server;
  struct Painter;
  struct PanelDescription;
  struct PaintAsk;
  using Task = std::function<void()>;

  // ---- simulation thread ----
  void SimLoop();
  void MakeSimulation(bool rethrow);
  static PanelDescription DescribePanel(const PanelHost& host, Renderer* fonts);
  void AttachPainter(int width, int height);
  void MakeCanvases(bool new_panel);
  void PublishPanel(PanelDescription panel, bool new_flight = true);
  void AfterStep();
  struct Rebuilt;
  void TakeOver(const Rebuilt& rebuilt);
  void PublishReload(bool ok, const std::string& text);
  void NoteEvents(int source);
  void PaintChanges(bool whole);
  void PublishState();
  void PublishFaults();
  HttpResponse HoverAt(int x, int y);
  HttpResponse RunAction(const Action& action);
  HttpResponse RunReplay(const ReplayAction& action);
  // The panel as after `update` updates of the replay: flown on from here,
  // or again from the start, drawing nothing on the way.
  void SeekReplay(long update);
  void Replaying(std::shared_ptr<const ReplayPlan> plan);
  void RefreshWhilePaused();
  // Paints from now on what the pages show: a picture for each scale asked,
  // of the gauges shown at it; a new one at once if a page is open.
  void PaintFor(std::vector<PaintAsk> asks);

  // ---- the reload thread: copies and checks rebuilt modules ----
  void ReloadLoop();
  void AskReload(const std::string& file_name);  // the server thread's, from the folder watch

  // ---- any thread ----
  bool Post(Task task);  // false when the queue is full or stopping

  SimulationFactory make_;
  SimulationFactory live_make_;  // the live flight's, while a replay flies
  ServeOptions options_;
  std::unique_ptr<Shared> shared_;  // what the simulation publishes
  std::unique_ptr<Server> server_;  // the server thread's own

  // Simulation thread's own: nothing else touches these.
  std::unique_ptr<Painter> painter_;  // the renderer, what was seen, the variables the page shows
  std::unique_ptr<Simulation> sim_;
  bool paused_ = false, fault_paused_ = false;
  int speed_ = 1;
  std::shared_ptr<const ReplayPlan> replay_;  // flying a recording
  double rate_ = 1;                           // a replay's speed
  std::uint64_t flights_ = 0;                 // flights made: the start and every restart
  std::size_t events_seen_ = 0;
  std::deque<FaultDialog> faults_;  // the last few
  std::uint64_t faults_total_ = 0, faults_acked_ = 0;
  std::string start_error_;  // why the last restart failed
  std::string paint_error_;  // why the last frame could not be painted

  // The queue into the simulation thread.
  std::mutex queue_mu_;
  std::condition_variable queue_cv_;
  std::vector<Task> queue_;  // swapped with the simulation thread's own, so that neither allocates each time
  std::atomic<bool> stopping_{false};
  std::thread sim_thread_;

  // Modules to reload, by name, for the reload thread.
  std::mutex reload_mu_;
  std::condition_variable reload_cv_;
  std::vector<std::string> reload_asked_;
  std::thread reload_thread_;
  std::uint64_t reloads_ = 0;  // the reload thread's: folders made for copies
  // The simulation thread's: the folder each reloaded module flies from.
  std::map<std::string, std::filesystem::path> reload_folders_;
};

}  // namespace host
