#include <cstdio>
#include <filesystem>

#include "host/cli/commands.h"
#include "host/cli/process.h"
#include "host/cli/sim_option.h"
#include "host/loading/module_loader.h"

namespace host::cli {

void FlightOptions::AddTo(CLI::App* command, const char* scenario_default) {
  command->add_option("--panel", panel_file, "panel.cfg file (default: the built-in panel)");
  command->add_option("--scenario", scenario_file,
                      std::string("scenario file (default: ") + scenario_default + ")");
  command->add_option(
      "--workdir", workdir,
      HostNamesCrashLogFolder()
          ? "folder to run the gauges in (made if missing): the recorders' logs and the crash "
            "log land there"
          : "folder to run the gauges in (made if missing): the recorders' logs land there (the "
            "crash log goes to the root of C:, else %LOCALAPPDATA%\\Corvel\\, as in the "
            "simulator)");
  command->add_option("--sim", sim, kSimOptionHelp)->check(CheckSimOption);
  // Taken from where panelhost started, before --workdir is entered.
  command->add_option_function<std::string>(
      "--flightgear-data", [this](const std::string& folder) { sim_data = Absolute(folder); },
      "with --sim: the folder of the protocol files panelhost flightgear-options wrote, whose key "
      "FlightGear's "
      "records must carry (default: flightgear beside panelhost)");
  command
      ->add_option("--x87-precision", x87_precision,
                   "x87 precision in bits (24, 53 or 64, round to nearest) held while the gauges run, as "
                   "the simulator's thread holds it: Direct3D 9 leaves 24 (default: as panelhost started)")
      ->check(CLI::IsMember({24, 53, 64}));
}

bool FlightOptions::ReadSimKey() {
  if (!outside()) return true;
  const std::string why =
      ReadSimulatorRun(sim_data.empty() ? ExecutableDir() + "/flightgear" : sim_data, &sim_run);
  if (why.empty()) return true;
  std::fprintf(stderr, "panelhost: %s\n", why.c_str());
  return false;
}

PanelConfig FlightOptions::Panel(const std::string& modules_dir) const {
  if (!panel_file.empty()) return LoadPanel(panel_file);
  const std::string text = DefaultPanelText(modules_dir);
  if (text.find("\ngauge") != std::string::npos) return ParsePanel(text, "<default panel>");
  // A panel file must show a gauge; the built-in one flies empty, saying so.
  std::fprintf(stderr, "panelhost: the built-in panel is empty: no module in %s places a gauge on it\n",
               modules_dir.c_str());
  return PanelConfig{"<default panel>", {PanelWindow{"Window00", "Flight test panel", 940, 420, {}}}};
}

std::optional<LogInfo> FlightOptions::PanelLog(const PanelConfig& panel, const std::string& modules_dir) {
  for (const PanelWindow& w : panel.windows)
    for (const PanelGauge& g : w.gauges)
      if (auto info = LoadModuleInfoBeside(modules_dir + "/" + g.module + ModuleFileSuffix());
          info && info->log)
        return info->log;
  return std::nullopt;
}

Scenario FlightOptions::LoadScenario(const std::function<Scenario()>& built_in,
                                     const PanelConfig& panel) const {
  if (!scenario_file.empty()) return host::LoadScenario(scenario_file);
  // The built-in flight is the host's; FlightGear flies what its pilot flies.
  if (outside()) return ParseScenario("", "<no scenario>");
  std::vector<std::string> notes;
  Scenario scenario = WithoutMissingGauges(built_in(), panel, &notes);
  for (const std::string& note : notes) std::fprintf(stderr, "panelhost: %s\n", note.c_str());
  return scenario;
}

std::unique_ptr<Simulation> FlightOptions::MakeSimulation(const PanelConfig& panel,
                                                          const std::string& modules_dir,
                                                          const Scenario& scenario, bool reconnect,
                                                          const std::string& crash_log_folder,
                                                          std::unique_ptr<FlightJournal> journal) const {
  PanelHost::SetModuleX87Precision(x87_precision);
  if (!outside())
    return std::make_unique<Simulation>(panel, modules_dir, scenario, true, crash_log_folder,
                                        std::move(journal));
  return std::make_unique<Simulation>(panel, modules_dir, scenario,
                                      MakeOutsideSimulator(sim, reconnect, sim_run), crash_log_folder,
                                      std::move(journal));
}

bool FlightOptions::EnterWorkdir() const {
  if (workdir.empty()) return true;
  const std::string why = EnterFolder(workdir);
  if (why.empty()) return true;
  std::fprintf(stderr, "panelhost: cannot work in %s: %s\n", workdir.c_str(), why.c_str());
  return false;
}

CLI::Option* AddSeconds(CLI::App* command, const char* name, double& value, const char* help, double least) {
  return command->add_option(name, value, help)->check(CLI::Range(least, 86400.0));
}

std::string Absolute(const std::string& path) {
  return path.empty() ? path : std::filesystem::absolute(path).string();
}

}  // namespace host::cli
