// A panel flying a scenario in simulated time: 18 updates per simulated
// second, no real-time waits. Each update may write one trace line.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/sim/flight_model.h"
#include "host/sim/panel_config.h"
#include "host/sim/panel_host.h"
#include "host/sim/scenario.h"

namespace host {

constexpr int kUpdatesPerSecond = 18;

struct MouseRecord {
  int gauge;
  int x, y;
  std::uint32_t event;
  bool reached;
};

class Simulation {
 public:
  // Loads the panel's modules from modules_dir and puts its gauges up, then
  // binds the scenario's names. Throws LoadError, PanelError or
  // ScenarioError before anything runs. Without `fly`, no flight model
  // drives the variables: only the scenario does.
  Simulation(const PanelConfig& panel, const std::string& modules_dir, const Scenario& scenario,
             bool fly = true);

  // One update: the tick count, the flight model's step, scenario commands
  // now due (variables, then mouse events), then the panel update.
  void Step();
  // Steps until `seconds` of simulated time have been shown, writing a trace
  // line per update when `trace` is given.
  void Run(double seconds, std::ostream* trace);

  double time() const { return static_cast<double>(updates_) / kUpdatesPerSecond; }
  long updates() const { return updates_; }
  PanelHost& host() { return host_; }
  FlightModel* flight() { return flight_.get(); }  // null without `fly`

  // The trace line of the last update: simulated time, every gauge's
  // elements, and the events, mouse events and fault reports since the
  // previous line.
  void WriteTraceLine(std::ostream& out);

 private:
  struct Bound {
    const ScenarioCommand* command;
    double* value = nullptr;  // variable commands
    int gauge = -1;           // mouse commands
    bool started = false;
    double from = 0;
  };

  PanelHost host_;
  std::unique_ptr<FlightModel> flight_;
  Scenario scenario_;
  std::vector<Bound> bound_;
  std::size_t next_ = 0;            // first command not yet started
  std::vector<std::size_t> ramps_;  // running ramps
  long updates_ = 0;
  std::size_t events_traced_ = 0;
  std::uint64_t faults_traced_ = 0;  // fault reports numbered below it are in the trace
  std::vector<MouseRecord> mouse_;
};

// JSON string literal of s.
std::string JsonString(const std::string& s);

}  // namespace host
