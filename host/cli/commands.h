// The subcommands of panelhost. Each Add* declares its subcommand and its
// options on `app` and returns what runs it once the command line is parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>

#include "host/cli/sim_option.h"
#include "host/sim/module_info.h"
#include "host/sim/panel_config.h"
#include "host/sim/scenario.h"
#include "host/sim/simulation.h"

namespace host::cli {

using Action = std::function<int()>;

struct Context {
  std::string modules_dir;  // --modules, made absolute before any folder change
};

Action AddRun(CLI::App& app, const Context& context);
Action AddRender(CLI::App& app, const Context& context);
Action AddCheck(CLI::App& app, const Context& context);
Action AddTest(CLI::App& app, const Context& context);
Action AddCatalogue(CLI::App& app, const Context& context);
Action AddServe(CLI::App& app, const Context& context);
Action AddPlot(CLI::App& app, const Context& context);
Action AddFlightGearOptions(CLI::App& app, const Context& context);
Action AddFlightGearWait(CLI::App& app, const Context& context);
Action AddFlights(CLI::App& app, const Context& context);  // recording_options.cpp
Action AddExport(CLI::App& app, const Context& context);

// The options of every subcommand that flies a panel: --panel, --scenario,
// --workdir, --sim, --x87-precision.
struct FlightOptions {
  std::string panel_file, scenario_file, workdir;
  // --sim flightgear[=HOST:PORT]: fly against FlightGear instead of the
  // host's flight. Empty: the host's flight.
  std::string sim;
  // --flightgear-data DIR: where panelhost flightgear-options wrote the
  // protocol files FlightGear runs with (absolute; empty: beside
  // panelhost), and the run's key they hold, which every record must carry.
  std::string sim_data;
  SimulatorRun sim_run;
  // --x87-precision: the x87 precision held while the modules run (0: as
  // the host's start-up left it).
  int x87_precision = 0;

  // `scenario_default` says what flies when no --scenario is named.
  void AddTo(CLI::App* command, const char* scenario_default = "the built-in flight");
  // Read from where panelhost started; the built-in ones when none is named
  // (with --sim, no scenario: nothing pressed, no end). The built-in panel
  // holds what the modules of the folder place on it; the built-in scenario
  // leaves out what needs a gauge the panel lacks, saying so on standard
  // error.
  PanelConfig Panel(const std::string& modules_dir) const;
  // The data log that the first of the panel's modules to describe one
  // writes, or none.
  static std::optional<LogInfo> PanelLog(const PanelConfig& panel, const std::string& modules_dir);
  Scenario LoadScenario(const std::function<Scenario()>& built_in, const PanelConfig& panel) const;
  bool outside() const { return !sim.empty(); }
  // With --sim, reads the run's key from the protocol files; false after
  // saying why there is none.
  bool ReadSimKey();
  // The flight: against FlightGear with --sim (connecting at once; with
  // `reconnect` a lost FlightGear is waited for, otherwise it throws
  // LinkError), else the host's flight.
  // A `journal` is told what the gauges are given (a recording).
  std::unique_ptr<Simulation> MakeSimulation(const PanelConfig& panel, const std::string& modules_dir,
                                             const Scenario& scenario, bool reconnect,
                                             const std::string& crash_log_folder = {},
                                             std::unique_ptr<FlightJournal> journal = nullptr) const;
  // Works in --workdir (made if missing) from here on; before any module is
  // loaded, so that whatever the gauges write lands there. Returns false
  // after saying why.
  bool EnterWorkdir() const;
};

// A subcommand that flies a panel, with its arguments: `Args` holds a
// FlightOptions `flight`, whose options are declared on it.
template <typename Args>
std::pair<CLI::App*, std::shared_ptr<Args>> AddFlightCommand(
    CLI::App& app, const char* name, const char* help, const char* scenario_default = "the built-in flight") {
  auto args = std::make_shared<Args>();
  CLI::App* command = app.add_subcommand(name, help);
  args->flight.AddTo(command, scenario_default);
  return {command, args};
}

// An option of simulated seconds, up to a day.
CLI::Option* AddSeconds(CLI::App* command, const char* name, double& value, const char* help,
                        double least = 0);

// A path named on the command line, fixed before the work folder changes.
std::string Absolute(const std::string& path);

}  // namespace host::cli
