#include "host/sim/free_flight.h"

namespace host {

const char* FreeFlightScenarioText() {
  // Throttle 0.6 balances drag at 97 m/s (189 kt) at 5000 ft; the lift
  // that carries 2300 kg there needs 0.9 degrees of angle of attack, so
  // that pitch flies level (within 20 ft in ten minutes). The autopilot's
  // targets start where the aircraft is, so that ALT holds this altitude
  // (as FlightGear's KAP140 holds the altitude of the press).
  return R"(# Free flight: airborne, steady, yours, over the threshold of runway 09
# of Dnipro (UKDD): 48.357222 N 35.081258 E, elevation 146.6 m (481 ft).
at 0 set latitude_deg 48.357222
at 0 set longitude_deg 35.081258
at 0 set ground_altitude_m256 37530
at 0 release latitude_deg
at 0 release longitude_deg
at 0 release ground_altitude_m256
at 0 set altitude_ft 5000
at 0 set airspeed_true_kt 188.7
at 0 set heading_deg 90
at 0 set pitch_deg -0.9
at 0 set pilot_throttle_frac 0.6
at 0 set pilot_pitch_up_deg 0.9
at 0 set pilot_bank_deg 0
at 0 set ap_heading_bug_deg 90
at 0 set ap_altitude_target_ft 5000
at 0 set ap_vertical_speed_target_fpm 0
at 0 release altitude_ft
at 0 release airspeed_true_kt
at 0 release heading_deg
at 0 release pitch_deg
)";
}

}  // namespace host
