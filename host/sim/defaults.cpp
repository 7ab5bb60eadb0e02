// The panel and scenario that panelhost uses when none is named.
#include <algorithm>
#include <cstdio>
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

const char* DefaultScenarioText() {
  return R"(# A short test flight from runway 09 (host/sim/flight_model.h flies it).
# Take-off roll and rotation, a climbing left turn towards the VOR north-east
# of the field; then the autopilot, worked through its face: HLD levels off,
# the targets are stepped up, HDG turns to the bug, ATT holds an attitude,
# the targets are stepped down, and HLD takes over at the end. The nav gauge
# follows the station throughout; its click zones are worked twice. The data
# recorder (us and kt share one) is switched on on us during the take-off
# roll and off on kt near the end.
# Autopilot face points: ON 125,39  HDG 195,39  LVL 475,39  FD 125,562
# ALT 335,562  ATT 405,562  HLD 475,562; target zones ALT 400,270 (down)
# 480,270 (up), VS 400,330 (down) 480,330 (up).
at 0    set  obi_course_deg 45
at 0    set  test_point_number 7
at 0    set  pilot_throttle_frac 1            # take-off power, brakes off
at 3    click us 55 9                         # recording on
at 13   ramp pilot_pitch_up_deg 8 over 3      # rotate at about 95 kt
at 35   ramp pilot_bank_deg -20 over 3        # climbing left turn
at 55   ramp pilot_bank_deg 0 over 3          # roll out heading about 030
at 60   click nav 18 25                       # left zone: +1000
at 62   click autopilot 475 562               # HLD: master, ALT at this altitude, LVL
at 63   set  pilot_throttle_frac 0.75
at 63   set  pilot_pitch_up_deg 0             # the pilot lets go
at 66   click autopilot 125 562               # FD on
at 70   step-up autopilot 480 330             # VS target up to 500 ft/min
at 70.5 step-up autopilot 480 330
at 71   step-up autopilot 480 330
at 71.5 step-up autopilot 480 330
at 72   step-up autopilot 480 330
at 74   click autopilot 480 270               # altitude target up 600 ft
at 74.5 click autopilot 480 270
at 75   click autopilot 480 270
at 75.5 click autopilot 480 270
at 76   step-up autopilot 400 270
at 76.5 step-up autopilot 400 270
at 78   set  ap_heading_bug_deg 45
at 80   click autopilot 195 39                # HDG: turn to the bug (HLD goes out)
at 150  set  ap_heading_bug_deg 135           # a right turn past the station
at 200  click autopilot 400 270               # altitude target down 300 ft
at 200.5 click autopilot 400 270
at 201  step-down autopilot 480 270
at 225  click autopilot 405 562               # ATT: hold this attitude
at 230  click nav 60 25                       # right zone: -1000
at 245  click autopilot 405 562               # ATT off: ALT and HDG again
at 265  click autopilot 475 562               # HLD: level here, wings level
at 290  click kt 55 9                         # recording off
at 300  end
)";
}

}  // namespace host
