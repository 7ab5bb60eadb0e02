// What the page says about the area under the pointer, in plain words: the
// gauge's title, and for each click zone of its mouse list what a click or
// the wheel does there ("Autopilot: click to engage heading mode"). The
// gauges' own help ids and tooltips (host/sim/help_texts.h) describe what a
// readout shows; this table describes what the pilot's hand does.
#pragma once

#include <cstdint>
#include <string>

#include "host/sim/panel_host.h"

namespace host {

// The gauge's title for people ("Autopilot"), or its label when the table
// has none.
std::string GaugeTitle(const GaugeInstance& gauge);

// What acting on child zone `zone` (index in the gauge's mouse list) does,
// as the help line says it: "Autopilot: click to engage heading mode",
// "ALT target: wheel or click, ±100 ft"; empty when the table does not
// know the zone. Zones that switch a mode say "engage" or "release" by the
// mode's host variable as it reads now.
std::string ZoneLine(const GaugeInstance& gauge, int zone, const Variables& variables);

}  // namespace host
