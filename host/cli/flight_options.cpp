#include <cstdio>
#include <filesystem>

#include "host/cli/commands.h"
#include "host/cli/process.h"

namespace host::cli {

void FlightOptions::AddTo(CLI::App* command, const char* scenario_default) {
  command->add_option("--panel", panel_file, "panel.cfg file (default: the built-in panel)");
  command->add_option("--scenario", scenario_file,
                      std::string("scenario file (default: ") + scenario_default + ")");
  command->add_option("--workdir", workdir,
                      "folder to run the gauges in (made if missing): the data recorder's data_log.txt and "
                      "the crash log land there");
}

PanelConfig FlightOptions::Panel() const {
  return panel_file.empty() ? ParsePanel(DefaultPanelText(), "<default panel>") : LoadPanel(panel_file);
}

Scenario FlightOptions::LoadScenario(const char* default_text) const {
  return scenario_file.empty() ? ParseScenario(default_text, "<default scenario>")
                               : host::LoadScenario(scenario_file);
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
