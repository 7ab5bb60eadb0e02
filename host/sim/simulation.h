// A panel flying a scenario in simulated time: 18 updates per simulated
// second, no real-time waits. Each update may write one trace line. Flown
// against an outside simulator (FlightGear), the variables it knows and the
// simulated time are its own: whoever steps the simulation paces it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/sim/flight_journal.h"
#include "host/sim/flight_model.h"
#include "host/sim/outside_simulator.h"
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
  // A `journal` is told what the gauges are given from before their install
  // on (host/sim/flight_journal.h); the simulation keeps it to its end.
  Simulation(const PanelConfig& panel, const std::string& modules_dir, const Scenario& scenario,
             bool fly = true, const std::string& crash_log_folder = {},
             std::unique_ptr<FlightJournal> journal = nullptr);
  // The same, flown against `outside` instead of the host's flight: it gives
  // the variables it knows their values (from before the gauges' install on)
  // and takes the events it has effects for; every other variable keeps the
  // host's value (catalogue initial, or what the scenario sets).
  Simulation(const PanelConfig& panel, const std::string& modules_dir, const Scenario& scenario,
             std::unique_ptr<OutsideSimulator> outside, const std::string& crash_log_folder = {},
             std::unique_ptr<FlightJournal> journal = nullptr);
  ~Simulation();

  // One update: the outside simulator's values and time, the tick count
  // (the update number, or the outside simulator's time in ticks), the
  // flight model's step, scenario commands now due (variables, then mouse
  // events), then the panel update.
  void Step();
  // Steps until `seconds` of simulated time have been shown; `after` (if
  // any) sees the simulation after every update.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void AfterUpdate(Simulation& sim) = 0;
  };
  void Run(double seconds, Observer* after = nullptr);

  // Simulated time of the last update made (0 before the first): the update
  // number / 18, or the outside simulator's time since the first update.
  double now() const { return now_; }
  // Simulated time of the next update, flying the host's flight; with an
  // outside simulator, of the last one (the next is not known yet).
  double time() const { return outside_ ? now_ : static_cast<double>(updates_) / kUpdatesPerSecond; }
  long updates() const { return updates_; }
  PanelHost& host() { return host_; }
  FlightModel* flight() { return flight_.get(); }  // null without `fly`
  OutsideSimulator* outside() { return outside_.get(); }
  FlightJournal* journal() { return journal_.get(); }  // null without one

  // Where the variables come from: the host's flight, or the outside
  // simulator and whether it is there (for the command line and the page).
  const SourceStatus& source_status() const;

  // A variable set by name as a scenario's `set` does (for a page): written
  // to the outside simulator where it takes it. False for an unknown name.
  bool Set(std::string_view name, double value);

  // The module of this name (as the panel names it) rebuilt at `new_path`
  // takes over its gauges while the flight goes on, as when the simulator
  // reloads a panel (PanelHost::ReloadModule); the scenario's presses and
  // checks of its gauges stay theirs. Throws LoadError (false: no such
  // module on the panel).
  bool ReloadModule(const std::string& module, const std::string& new_path, PanelHost::Reload* done);

  // The scenario's mouse events of the last update, in order.
  const std::vector<MouseRecord>& mouse() const { return mouse_; }

  // The scenario's expect and expect-event lines, each checked after the
  // update at its time, in the scenario's order of time.
  struct Expectation {
    std::string file;
    int line = 0;
    std::string what;      // the line's check, for people: 'nav readout 0 "90.00"'
    bool checked = false;  // its update was made
    bool passed = false;
    std::string shown;  // what the panel showed instead, when it failed
  };
  const std::vector<Expectation>& expectations() const { return expectations_; }

 private:
  struct Bound {
    const ScenarioCommand* command;
    double* value = nullptr;  // variable commands
    int gauge = -1;           // mouse and expect commands
    std::size_t entry = 0;    // expect: the readout's entry in the gauge's tree
    std::uint32_t event = 0;  // expect-event
    std::size_t expectation = 0;
    std::string lost{};  // expect: why its readout is gone (a reloaded module)
    bool started = false;
    double from = 0;
  };

  // Both constructors: `outside` or `fly`, not both.
  Simulation(const PanelConfig& panel, const std::string& modules_dir, const Scenario& scenario, bool fly,
             std::unique_ptr<OutsideSimulator> outside, const std::string& crash_log_folder,
             std::unique_ptr<FlightJournal> journal);
  // A variable a scenario or a page sets: the outside simulator takes it, or
  // the value is pinned against the flight and the outside simulator.
  void Assign(double* slot, double value);

  std::unique_ptr<FlightJournal> journal_;  // outlives the host, which calls it
  PanelHost host_;
  double* tick_count_;
  std::unique_ptr<OutsideSimulator> outside_;
  std::unique_ptr<FlightModel> flight_;
  SourceStatus own_status_;
  double now_ = 0;
  Scenario scenario_;
  std::vector<Bound> bound_;
  std::size_t next_ = 0;            // first command not yet started
  std::vector<std::size_t> ramps_;  // running ramps
  long updates_ = 0;
  std::vector<MouseRecord> mouse_;
  std::vector<Expectation> expectations_;
  std::vector<char> event_matched_;  // per raised event: taken by an expect-event
  void Check(const Bound& b);
};

}  // namespace host
