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
  return R"(# A short test flight from runway 09 (host/flight_model.h flies it).
# Take-off roll and rotation, a climbing turn towards the VOR north-east of
# the field, then the autopilot: altitude hold climbing to 4000 ft, heading
# mode through two turns, a step down to 3500 ft. The nav gauge follows the
# station throughout; its click zones are worked twice.
at 0    set  obi_course_deg 45
at 0    set  pilot_throttle_frac 1            # take-off power, brakes off
at 13   ramp pilot_pitch_up_deg 8 over 3      # rotate at about 95 kt
at 35   ramp pilot_bank_deg -20 over 3        # climbing left turn
at 55   ramp pilot_bank_deg 0 over 3          # roll out heading about 030
at 60   click nav 18 25                       # left zone: +1000
# The autopilot takes over: climb at 1200 ft/min to 4000 ft, turn to 045.
at 70   set  ap_altitude_target_ft 4000
at 70   set  ap_vertical_speed_target_fpm 1200
at 70   set  ap_heading_bug_deg 45
at 70   set  ap_yaw_damper_bool 1
at 71   set  ap_master_bool 1
at 71   set  ap_altitude_hold_bool 1
at 71   set  ap_heading_hold_bool 1
at 150  set  pilot_throttle_frac 0.6          # cruise power once level
at 170  set  ap_heading_bug_deg 135           # a right turn past the station
at 230  click nav 60 25                       # right zone: -1000
at 240  set  ap_vertical_speed_target_fpm 700
at 240  set  ap_altitude_target_ft 3500       # step down
at 260  set  ap_heading_bug_deg 90
at 300  end
)";
}

}  // namespace host
