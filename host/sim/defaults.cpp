// The panel and scenario that panelhost uses when none is named.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/loading/module_loader.h"
#include "host/sim/module_info.h"
#include "host/sim/panel_config.h"
#include "host/sim/scenario.h"

namespace host {

// One window with every gauge that a module of the folder places on the
// built-in panel, modules by name.
std::string DefaultPanelText(const std::string& modules_folder) {
  std::string t = R"(// Flight-test panel: every gauge the modules place on it.
[Window Titles]
Window00=Flight test panel

[Window00]
size_mm=940,420
position=0
visible=1
)";
  int n = 0;
  for (const ModuleInfo& module : ModulesIn(modules_folder, ModuleFileSuffix()))
    for (const GaugeInfo& g : module.gauges) {
      if (!g.placed) continue;
      char line[200];
      std::snprintf(line, sizeof line, "gauge%02d=%s!%s, %d,%d,%d,%d\n", n++, module.module.c_str(),
                    g.gauge.c_str(), g.x, g.y, g.width, g.height);
      t += line;
    }
  return t;
}

Scenario WithoutMissingGauges(const Scenario& scenario, const PanelConfig& panel,
                              std::vector<std::string>* notes) {
  auto on_panel = [&](const std::string& name) {
    for (const PanelWindow& w : panel.windows)
      for (const PanelGauge& g : w.gauges)
        if (name == g.gauge || name == g.module + "!" + g.gauge) return true;
    return false;
  };
  Scenario kept = scenario;
  kept.commands.clear();
  std::vector<std::pair<std::string, std::vector<int>>> missing;  // gauge, its lines
  for (const ScenarioCommand& c : scenario.commands) {
    if (c.kind != ScenarioCommand::kMouse || on_panel(c.target)) {
      kept.commands.push_back(c);
      continue;
    }
    auto m = std::find_if(missing.begin(), missing.end(), [&](const auto& g) { return g.first == c.target; });
    if (m == missing.end()) m = missing.insert(missing.end(), {c.target, {}});
    m->second.push_back(c.line);
  }
  for (const auto& [gauge, lines] : missing)
    notes->push_back(scenario.file + ":" + std::to_string(lines.front()) + ": left out " +
                     std::to_string(lines.size()) + (lines.size() == 1 ? " press" : " presses") +
                     " of gauge '" + gauge + "', which the panel does not have");
  return kept;
}

Scenario BuiltInFlight(const std::string& modules_folder) {
  const std::string path = modules_folder + "/flight.txt";
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return ParseScenario("", "<no built-in flight>");
  return LoadScenario(path);
}

}  // namespace host
