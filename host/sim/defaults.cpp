// The panel and scenario that panelhost uses when none is named.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "host/loading/module_loader.h"
#include "host/sim/module_info.h"
#include "host/sim/panel_config.h"
#include "host/sim/scenario.h"

namespace host {
namespace {

// Uses the stream's default formatting, so 2.5 prints as "2.5 s" and 3 prints as "3 s".
std::string FormatSeconds(double t) {
  std::ostringstream out;
  out << t << " s";
  return out.str();
}

}  // namespace

// One window with every gauge that a module of the folder places on the
// built-in panel, modules in the folder's order; the window holds them all,
// with the margin their places leave at its top left on the other sides too.
std::string DefaultPanelText(const std::string& modules_folder) {
  std::string gauges;
  // `n` counts the placed gauges and also numbers them. left/top hold the smallest x/y seen, and
  // right/bottom hold the largest x + width and y + height.
  int n = 0, left = 0, top = 0, right = 0, bottom = 0;
  for (const ModuleInfo& module : ModulesIn(modules_folder, ModuleFileSuffix()))
    for (const GaugeInfo& g : module.gauges) {
      // Gauges the module does not place are left out, and they take no number.
      if (!g.placed) continue;
      char line[200];
      // Writes lines such as "gauge00=module!gauge, x,y,w,h"; a line longer than the buffer is cut
      // short by snprintf.
      std::snprintf(line, sizeof line, "gauge%02d=%s!%s, %d,%d,%d,%d\n", n, module.module.c_str(),
                    g.gauge.c_str(), g.x, g.y, g.width, g.height);
      gauges += line;
      // The first gauge seeds left and top, because starting them at 0 would keep them at 0
      // whatever the gauges' places.
      left = n == 0 ? g.x : std::min(left, g.x);
      top = n == 0 ? g.y : std::min(top, g.y);
      right = std::max(right, g.x + g.width);
      bottom = std::max(bottom, g.y + g.height);
      ++n;
    }
  // With no placed gauges the window is still given a size of 100 by 100.
  if (n == 0) right = bottom = 100;  // an empty panel, still a window to show
  // The size adds the left/top margin once more. For example, gauges spanning x from 10 to 210
  // give a width of 220, leaving 10 on each side.
  return "// Flight-test panel: every gauge the modules place on it.\n[Window Titles]\nWindow00=Flight test "
         "panel\n\n[Window00]\nsize_mm=" +
         std::to_string(right + left) + "," + std::to_string(bottom + top) + "\nposition=0\nvisible=1\n" +
         gauges;
}

Scenario WithoutMissingGauges(const Scenario& scenario, const PanelConfig& panel,
                              std::vector<std::string>* notes) {
  // A press names its gauge either bare or as "module!gauge", and both forms match the panel.
  auto on_panel = [&](const std::string& name) {
    for (const PanelWindow& w : panel.windows)
      for (const PanelGauge& g : w.gauges)
        if (name == g.gauge || name == g.module + "!" + g.gauge) return true;
    return false;
  };
  Scenario kept = scenario;
  // The copy keeps every other field of the scenario; only the commands are rebuilt.
  kept.commands.clear();
  // A vector rather than a map, so the notes come out in the order the missing gauges were first
  // pressed.
  std::vector<std::pair<std::string, std::vector<int>>> missing;  // gauge, its lines
  std::map<std::string, std::string> where;                       // gauge, the file of its first
  for (const ScenarioCommand& c : scenario.commands) {
    if (c.kind != ScenarioCommand::kMouse || on_panel(c.target)) {
      kept.commands.push_back(c);
      continue;
    }
    auto m = std::find_if(missing.begin(), missing.end(), [&](const auto& g) { return g.first == c.target; });
    if (m == missing.end()) m = missing.insert(missing.end(), {c.target, {}});
    m->second.push_back(c.line);
    // The note points at the first press of the gauge. A command without its own file takes the
    // scenario's file.
    if (m->second.size() == 1) where[c.target] = c.file.empty() ? scenario.file : c.file;
  }
  // Gives one note per gauge, for example "f.txt:12: left out 3 presses of gauge 'g', which the
  // panel does not have".
  for (const auto& [gauge, lines] : missing)
    notes->push_back(where[gauge] + ":" + std::to_string(lines.front()) + ": left out " +
                     std::to_string(lines.size()) + (lines.size() == 1 ? " press" : " presses") +
                     " of gauge '" + gauge + "', which the panel does not have");
  return kept;
}

Scenario BuiltInFlight(const std::string& modules_folder) {
  const std::string path = modules_folder + "/flight.txt";
  std::error_code error;
  // Without flight.txt the built-in flight is an empty scenario, and module parts are not read.
  if (!std::filesystem::exists(path, error)) return ParseScenario("", "<no built-in flight>");
  Scenario flight = LoadScenario(path);
  const bool ends = !flight.commands.empty() && flight.commands.back().kind == ScenarioCommand::kEnd;
  std::optional<ScenarioCommand> end;
  // The end is held aside, so sorting cannot move it and each module part can be checked against
  // its time.
  if (ends) end = flight.commands.back(), flight.commands.pop_back();
  for (const ModuleInfo& module : ModulesIn(modules_folder, ModuleFileSuffix())) {
    const std::string part = modules_folder + "/" + module.module + ".flight.txt";
    if (!std::filesystem::exists(part, error)) continue;
    for (const ScenarioCommand& c : LoadScenario(part).commands) {
      const std::string where = part + ":" + std::to_string(c.line) + ": ";
      // Only the main flight may end; a module part with an 'end' is an error.
      if (c.kind == ScenarioCommand::kEnd)
        throw ScenarioError(where + "a module's part of the flight has no 'end'");
      // A module command at or after the end's time is refused, because it would never be flown.
      if (end && c.time >= end->time)
        throw ScenarioError(where + "at " + FormatSeconds(c.time) + ", not before the flight's end at " +
                            FormatSeconds(end->time) + " (" + path + ")");
      flight.commands.push_back(c);
    }
  }
  // Stable, so commands at equal times keep their order: the main flight's first, then the
  // modules' in folder order.
  std::stable_sort(flight.commands.begin(), flight.commands.end(),
                   [](const ScenarioCommand& a, const ScenarioCommand& b) { return a.time < b.time; });
  // The end goes back as the very last command, after every merged one.
  if (end) flight.commands.push_back(*end);
  return flight;
}

}  // namespace host
