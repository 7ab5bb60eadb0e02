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
gauge01=mode_controller!autopilot, 170,10,300,300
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
# The autopilot: climbing through 4500 ft, the pilot holds altitude with HLD,
# steps the altitude and vertical-speed targets, takes heading mode, then
# lets everything go. Face points: HLD 475,562; HDG 195,39; ON 125,39;
# targets: ALT 400,270 (down) 480,270 (up), VS 400,330 and 480,330.
at 0    set  altitude_ft 4200
at 0    ramp altitude_ft 4650 over 9
at 0    set  vertical_speed_m256ps 650        # about 500 ft/min
at 10   click autopilot 475 562    # HLD: master, ALT and LVL on, target 4650
at 10   set  vertical_speed_m256ps 0
at 14   click autopilot 480 270    # altitude target up: 4750
at 15   step-up autopilot 400 270  # and again: 4850
at 17   click autopilot 400 330    # vertical-speed target down: -100
at 18   step-down autopilot 480 330  # and down again: -200
at 22   click autopilot 195 39     # HDG on (HLD goes out)
at 26   click autopilot 125 39     # master off
at 28   click autopilot 195 39     # HDG off
at 32   click autopilot 475 562    # HLD again, then off: every mode released
at 36   click autopilot 475 562
at 60   end
)";
}

}  // namespace host
