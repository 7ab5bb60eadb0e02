// What the page says about the area under the pointer, in plain words: the
// gauge's title, and for each click zone of its mouse list what a click or
// the wheel does there ("Autopilot: click to engage heading mode"), as the
// gauge's module says in its file (host/sim/module_info.h). The gauges' own
// help ids and tooltips (host/sim/help_texts.h) describe what a readout
// shows; these lines describe what the pilot's hand does.
#pragma once

#include <cstdint>
#include <string>

#include "host/sim/panel_host.h"

namespace host {

// The gauge's title for people ("Autopilot"), or its label when its module
// gives none.
std::string GaugeTitle(const GaugeInstance& gauge);

// What acting on child zone `zone` (index in the gauge's mouse list) does,
// as the help line says it: "Autopilot: click to engage heading mode",
// "ALT target: a click raises it 100 ft; …"; empty when the module does not
// say. Zones that switch a mode say "engage" or "release" by the
// mode's host variable as it reads now.
std::string ZoneLine(const GaugeInstance& gauge, int zone, const Variables& variables);

// What the readout (string element) at face point (x, y) shows, from the
// simulator's table: "<description> (<unit>)" of what its callback read on
// its last update (the expression it evaluated, else the variables bound to
// it), joined by "; ". Empty when no readout lies there or nothing it read
// is in the table.
std::string ReadoutLine(const GaugeInstance& gauge, int x, int y);

}  // namespace host
