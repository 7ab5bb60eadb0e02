// A panel flying a scenario in simulated time: 18 updates per simulated
// second, no real-time waits. Each update may write one trace line.
#pragma once

#include <cstdint>
#include <memory>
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
  // drives the variables: only the scenario does. The gauges' crash log goes
  // to `crash_log_folder` from install on (empty: the working directory).
  Simulation(const PanelConfig& panel, const std::string& modules_dir, const Scenario& scenario,
             bool fly = true, const std::string& crash_log_folder = {});

  // One update: the tick count (the update number), the flight model's step, scenario commands
  // now due (variables, then mouse events), then the panel update.
  void Step();
  // Steps until `seconds` of simulated time have been shown; `after` (if
  // any) sees the simulation after every update.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void AfterUpdate(Simulation& sim) = 0;
  };
  void Run(double seconds, Observer* after = nullptr);

  double time() const { return static_cast<double>(updates_) / kUpdatesPerSecond; }
  long updates() const { return updates_; }
  PanelHost& host() { return host_; }
  FlightModel* flight() { return flight_.get(); }  // null without `fly`

  // The scenario's mouse events of the last update, in order.
  const std::vector<MouseRecord>& mouse() const { return mouse_; }

 private:
  struct Bound {
    const ScenarioCommand* command;
    double* value = nullptr;  // variable commands
    int gauge = -1;           // mouse commands
    bool started = false;
    double from = 0;
  };

  PanelHost host_;
  double* tick_count_;
  std::unique_ptr<FlightModel> flight_;
  Scenario scenario_;
  std::vector<Bound> bound_;
  std::size_t next_ = 0;            // first command not yet started
  std::vector<std::size_t> ramps_;  // running ramps
  long updates_ = 0;
  std::vector<MouseRecord> mouse_;
};

}  // namespace host
