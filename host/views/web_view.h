// The panel live in a browser: `panelhost serve`. One thread flies the
// simulation in real time (18 updates a second, or a multiple) and is the
// only thread that calls into the host and its gauges; the HTTP threads pass
// it requests through a bounded queue and read what it publishes (the
// latest frame, the state, the panel's layout).
//
// The server answers only requests addressed to it by a loopback name or the
// bound address (a page on another site cannot reach it through DNS
// rebinding), takes actions only as same-origin JSON POSTs with small
// bodies, and checks every point it is given against the panel.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/views/render.h"
#include "host/sim/simulation.h"

namespace httplib {
class Server;
}

namespace host {

struct ServeOptions {
  std::string bind = "127.0.0.1";
  int port = 8080;                        // 0: any free port
  std::string web_dir;                    // the page's files and uPlot's
  std::string log_path = "data_log.txt";  // where the recorder's log lands
  std::size_t max_body = 4096;            // bytes of a request body
  std::size_t max_queue = 64;             // requests waiting for the simulation
};

// Makes the flight: at the start and again on every restart.
using SimulationFactory = std::function<std::unique_ptr<Simulation>()>;

// A gauge's fault report as the page shows it in a dialog.
struct FaultDialog {
  std::uint64_t seq = 0;  // from 1
  double t = 0;           // simulated time of the update that faulted
  std::string gauge;      // label of the gauge whose trap reported it
  std::string caption, text;
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackAddress(const std::string& address);

// The Host header values the server answers for a bind address and port.
std::vector<std::string> AllowedHosts(const std::string& bind, int port);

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

  // Frames painted in the last second (measured on the simulation thread).
  double FramesPerSecond() const;

 private:
  struct Frame {
    std::uint64_t seq = 0;
    std::string png;
  };
  using Task = std::function<void()>;

  void SimLoop();
  bool Post(Task task);  // false when the queue is full or stopping
  void MakeSimulation(bool rethrow);
  void AfterUpdate(bool paint);
  void PublishState();
  void Routes();
  bool HostAllowed(const std::string& host) const;
  bool OriginAllowed(const std::string& origin) const;

  SimulationFactory make_;
  ServeOptions options_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::vector<std::string> allowed_hosts_;
  std::string index_html_, app_js_, style_css_, uplot_js_, uplot_css_;

  // Simulation thread's own: nothing else touches these.
  std::unique_ptr<Simulation> sim_;
  std::unique_ptr<Renderer> renderer_;  // made once; fonts are loaded with it
  int panel_width_ = 0, panel_height_ = 0;
  bool paused_ = false, fault_paused_ = false;
  int speed_ = 1;
  std::size_t events_seen_ = 0;
  std::deque<std::string> recent_events_;  // JSON objects, newest last
  std::deque<FaultDialog> faults_;         // the last few
  std::uint64_t faults_total_ = 0, faults_acked_ = 0;
  std::chrono::steady_clock::time_point last_paint_{};
  std::deque<std::chrono::steady_clock::time_point> paint_times_;
  std::string start_error_;  // why the last restart failed
  std::string paint_error_;  // why the last frame could not be painted

  // The queue into the simulation thread.
  std::mutex queue_mu_;
  std::condition_variable queue_cv_;
  std::deque<Task> queue_;
  std::atomic<bool> stopping_{false};
  std::thread sim_thread_;

  // What the simulation thread publishes.
  mutable std::mutex pub_mu_;
  std::condition_variable frame_cv_;
  std::shared_ptr<const Frame> frame_;
  std::string state_json_ = "{}", panel_json_ = "{}";
  double fps_ = 0;
};

}  // namespace host
