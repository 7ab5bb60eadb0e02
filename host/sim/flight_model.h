// The host's flight: a small point-mass model of a single-engine turboprop
// that gives every catalogue variable a believable value, and the host's
// autopilot, which the gauges' events switch and whose modes steer it.
//
// The aircraft moves over the WGS 84 earth from where it starts
// (host/sim/earth.h); its heading is true, and without wind its track is
// its heading.
//
// Aircraft: 2300 kg, 16.3 m2 of wing; lift CL = 0.2 + 5.0 a (a the angle
// of attack, rad) up to CLmax 1.6 at 16 degrees, falling off beyond;
// drag CD = 0.025 + 0.05 CL^2; up to 522 kW of shaft power turned into
// thrust with 80 % efficiency, at most 10 kN; ISA atmosphere. The state is
// position, altitude, true airspeed, flight-path angle, heading, pitch and
// bank attitude; each update integrates
//   dV/dt     = (T cos a - D) / m - g sin(gamma)
//   dgamma/dt = (L cos(bank) + T sin a - m g cos(gamma)) / (m V)
//   dpsi/dt   = L sin(bank) / (m V cos(gamma))
// with a = pitch - gamma. Pitch and bank follow their commands with a lag
// and a rate limit (4 and 12 degrees per second). On the ground the
// aircraft rolls along its heading until lift carries it.
//
// Who commands pitch and bank. With the autopilot master off, the pilot:
// pilot_pitch_up_deg, pilot_bank_deg and pilot_throttle_frac, variables that
// scenarios set. With the master on:
//   lateral   ATT: the bank at engagement; else HDG: toward the heading bug
//             the short way, bank at most 25 degrees; else NAV/APR: along
//             the OBI course from the station, REV the reciprocal; else LVL:
//             wings level; else the bank at which the master came on.
//   vertical  ATT: the pitch at engagement; else ALT: toward the altitude
//             target at the vertical-speed target (700 ft/min when it is 0),
//             capturing it smoothly and holding it; else the pitch at which
//             the master came on.
// The yaw damper takes most of the sideslip out of rolling. The throttle
// stays the pilot's.
//
// The model names what it reads and writes by FlightInput and FlightOutput
// (host/sim/flight_quantities.h); the catalogue's rows say which variable
// each one is.
//
// Scenarios and the model. A scenario `set` or `ramp` pins its variable: the
// model writes nothing into it any more, so what the scenario says is what
// the gauges read. A `release` hands it back; where the variable is part of
// the model's state (altitude, heading, airspeed, pitch, bank, fuel) the
// model takes the value it holds at that moment, so `set altitude_ft 5000`
// followed by `release altitude_ft` places the aircraft at 5000 ft.
//
// The gauges' events switch the modes (host/sim/event_effects.h); the model
// reads them on every step.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/sim/earth.h"
#include "host/sim/flight_quantities.h"
#include "host/sim/variables.h"

namespace host {

// Where the flight starts unless told otherwise: the threshold of runway 09
// of Dnipro (UKDD), whose centre line runs 090 true.
inline constexpr GeoPosition kRunwayThreshold{48.357222, 35.081258};

struct FlightState {
  double north_m = 0, east_m = 0;  // from the runway threshold
  // Over the earth: where the runway threshold is, unless a flight places
  // the aircraft elsewhere (latitude_deg, longitude_deg).
  GeoPosition position = kRunwayThreshold;
  double altitude_m = 150;  // above mean sea level
  double ground_m = 150;    // ground elevation
  double tas_mps = 0;
  double gamma_rad = 0;     // flight-path angle
  double heading_deg = 90;  // 0 .. 360
  double pitch_deg = 0;     // nose up positive
  double bank_deg = 0;      // right wing down positive
  bool on_ground = true;
  double power = 0.08;  // fraction of full power, lags the throttle
  double fuel_main_gal = 60, fuel_aux_gal = 20;
  double egt_c = 450, cht_f = 250, oil_f = 160, rot_f = 180;
  double beta_deg = 0;  // sideslip
  double wep_s = 0;     // time above 95 % throttle
  double roll_rate_dps = 0, pitch_rate_dps = 0;
  double load_g = 1;
};

class FlightModel {
 public:
  // Binds the variables of the catalogue rows that name its inputs and outputs.
  explicit FlightModel(Variables& variables);

  // Integrates `seconds` and writes every variable that is not pinned.
  void Advance(double seconds);
  // Writes every variable that is not pinned from the present state.
  void Write();

  // A scenario took over the variable at `slot` / handed it back.
  void Pin(const double* slot);
  void Release(const double* slot);

  FlightState& state() { return s_; }
  const FlightState& state() const { return s_; }

 private:
  struct Output {
    double* slot;
    FlightOutput quantity;
    bool pinned;
  };
  double In(FlightInput input) const { return *inputs_[static_cast<int>(input)]; }
  void Autopilot(double* pitch_cmd, double* bank_cmd, double dt);
  // Pitch and bank toward the pilot's or the autopilot's commands.
  void Steer(double dt);

  FlightState s_;
  std::vector<Output> outputs_;  // one per driven row
  std::array<const double*, static_cast<int>(FlightInput::kInputCount)> inputs_;
  // Autopilot memory: the attitude captured when a hold came on.
  bool was_master_ = false, was_att_ = false;
  double held_pitch_ = 0, held_bank_ = 0;
  double alpha_rad_ = 0;
};

}  // namespace host
