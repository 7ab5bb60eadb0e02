// The panel and scenario that panelhost uses when none is named.
#include "host/panel_config.h"
#include "host/scenario.h"

namespace host {

const char* DefaultPanelText() {
  return R"(// Flight-test panel: every gauge built so far.
[Window Titles]
Window00=Flight test panel

[Window00]
size_mm=640,480
position=0
visible=1
gauge00=bearing_readout!nav, 10,10,148,104
)";
}

const char* DefaultScenarioText() {
  return R"(# A short cross-country leg: the NAV1 radial swings round as the
# aircraft passes the station, the course is reset twice, and the pilot
# works the bearing knob with the click zones of the nav gauge.
at 0    set  rad1_radial_turn65536 8192     # 45 degrees
at 0    set  obi_course_deg 45
at 0    set  brg_bearing_deg 47.5
at 1    ramp rad1_radial_turn65536 16384 over 20   # out to 90 degrees
at 1    ramp brg_bearing_deg 92.25 over 20
at 4    click nav 18 25      # left half: +1000
at 6    click nav 55 25      # right half: -1000
at 8    set  obi_course_deg 90
at 21   ramp rad1_radial_turn65536 49152 over 30   # station passage, round to 270
at 21   ramp brg_bearing_deg 271.5 over 30
at 30   click nav 18 25
at 30.5 click nav 18 25
at 35   click nav 70 40
at 40   set  obi_course_deg 270
at 52   ramp rad1_radial_turn65536 65535 over 8
at 60   end
)";
}

}  // namespace host
