// The flight `panelhost serve` flies when no scenario is named: the aircraft
// airborne at 5000 ft, 189 kt true, heading east, trimmed level with the
// pilot's throttle and pitch, the autopilot's targets at that altitude and
// level, nothing pressed and no end. Altitude, airspeed,
// heading and pitch are set and released at once, so the host's flight model
// (host/sim/flight_model.h) takes them over and flies on from there.
#pragma once

namespace host {

const char* FreeFlightScenarioText();

}  // namespace host
