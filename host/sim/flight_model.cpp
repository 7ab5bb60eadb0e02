/*
 * Keeps one aircraft state and binds the catalogue's variable slots once, at construction: those
 * it drives as outputs, those it reads as inputs. Advance runs the engine, then Steer turns the
 * pilot's or autopilot's commands into lagged pitch and bank, then Fly integrates forces and moves
 * the position over the earth, then sideslip, then Write. Write computes every output from the
 * state into one array and copies each into its slot unless a scenario pinned it. Release hands a
 * slot back and, for state quantities, loads its held value into the state first. alpha_rad_ is
 * set in Advance and read by Write.
 */
#include "host/sim/flight_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/sim/catalogue.h"
#include "host/sim/flightgear_conversions.h"

namespace host {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;
constexpr double kG = 9.80665;
constexpr double kFtPerM = 3.28084;
constexpr double kSeaLevelDensity = 1.225;  // kg/m3, standard atmosphere
constexpr double kKtPerMps = 1.943844;
constexpr double kMphPerMps = 2.236936;

// Airframe and engine.
constexpr double kMass = 2300, kWing = 16.3;
constexpr double kCl0 = 0.2, kClAlpha = 5.0, kClMax = 1.6, kCd0 = 0.025, kInduced = 0.05;
constexpr double kMaxPower = 522e3, kPropEfficiency = 0.8, kStaticThrust = 10e3, kIdlePower = 0.08;
constexpr double kRolling = 0.03;  // rolling resistance on the runway
// The VOR that RAD1 and BRG refer to: 12 km north-east of the runway.
constexpr double kStationNorth = 8500, kStationEast = 8500;

// std::fmod keeps the sign of its dividend, so a negative angle needs the +360: -30 gives 330, and
// 720 gives 0.
double Wrap360(double deg) {
  deg = std::fmod(deg, 360.0);
  return deg < 0 ? deg + 360 : deg;
}
// 270 becomes -90; exactly 180 stays 180.
double Wrap180(double deg) {
  deg = Wrap360(deg);
  return deg > 180 ? deg - 360 : deg;
}
// First-order lag toward `target` with time constant `tau`, at most `rate` per second.
double Follow(double now, double target, double tau, double rate, double dt) {
  // The fraction dt/tau is capped at 1 so a long step lands on the target instead of past it. With
  // now 0, target 10, tau 0.8, rate 4 and dt 0.1, the lag asks for 1.25 but the rate allows only
  // 0.4.
  double step = (target - now) * std::min(1.0, dt / tau);
  return now + std::clamp(step, -rate * dt, rate * dt);
}

struct Air {
  double rho, kelvin;
};
// Altitude is clamped to -500 .. 11000 m, so above 11 km temperature and density stay at their 11
// km values (216.65 K).
Air Atmosphere(double altitude_m) {
  const double h = std::clamp(altitude_m, -500.0, 11000.0);
  const double t = 288.15 - 0.0065 * h;
  return {kSeaLevelDensity * std::pow(t / 288.15, 4.2559), t};
}

// The linear part meets CLmax at stall = (1.6 - 0.2) / 5 = 0.28 rad, about 16 degrees, and both
// branches give 1.6 there. Past it CL drops 3 per radian with a floor of 0.6, so at 0.38 rad it is
// 1.3. Below, CL is floored at -0.8.
double LiftCoefficient(double alpha) {
  const double cl = kCl0 + kClAlpha * alpha;
  const double stall = (kClMax - kCl0) / kClAlpha;
  if (alpha <= stall) return std::max(cl, -0.8);
  return std::max(0.6, kClMax - 3.0 * (alpha - stall));  // past the stall, lift falls away
}

// The engine's lagging power, fuel burn and temperatures.
void RunEngine(FlightState& s, double throttle, double dt) {
  // Power aims at 0.08 with the throttle closed and 1 at full throttle, lagging by 2.5 s and
  // changing at most 1 per second.
  s.power = Follow(s.power, kIdlePower + (1 - kIdlePower) * throttle, 2.5, 1.0, dt);
  // An empty main tank zeroes power at once, overriding the lag.
  if (s.fuel_main_gal <= 0) s.power = 0;
  const double flow_lbph = 80 + 220 * s.power;
  // lb/h over 6 lb per gallon and 3600 s gives gallons per second; full power, 300 lb/h, burns 50
  // gallons an hour.
  s.fuel_main_gal = std::max(0.0, s.fuel_main_gal - flow_lbph / 6 / 3600 * dt);
  s.egt_c = Follow(s.egt_c, 420 + 280 * s.power, 8, 100, dt);
  s.cht_f = Follow(s.cht_f, 250 + 150 * s.power, 60, 10, dt);
  s.oil_f = Follow(s.oil_f, 160 + 40 * s.power, 90, 5, dt);
  s.rot_f = Follow(s.rot_f, 180 + 60 * s.power, 40, 10, dt);
  // wep_s only ever grows here.
  if (throttle > 0.95) s.wep_s += dt;
}

// Forces at angle of attack `alpha` (rad), and the path they bend over `dt`:
// a roll along the runway, or the point mass in the air.
void Fly(FlightState& s, double alpha, const Air& air, double dt) {
  // Speed is floored at 1 m/s so power / v and the divisions by v below stay finite at a
  // standstill.
  const double v = std::max(s.tas_mps, 1.0);
  const double q = 0.5 * air.rho * v * v;
  const double cl = LiftCoefficient(alpha);
  const double lift = q * kWing * cl;
  const double drag = q * kWing * (kCd0 + kInduced * cl * cl);
  // Propeller thrust is power-limited and capped at the static thrust, then scaled by the density
  // ratio. At full power and 40 m/s the power limit gives 10440 N, so the cap of 10000 N holds.
  const double thrust =
      std::min(kStaticThrust, kPropEfficiency * kMaxPower * s.power / v) * (air.rho / kSeaLevelDensity);
  const double weight = kMass * kG;
  const double bank = s.bank_deg * kDeg;

  if (s.on_ground) {
    // The runway carries whatever weight the wing does not; rolling resistance acts on that.
    const double normal = std::max(0.0, weight - lift);
    s.tas_mps = std::max(0.0, s.tas_mps + (thrust - drag - kRolling * normal) / kMass * dt);
    s.gamma_rad = 0;
    s.load_g = 1;
    // Weight is 2300 x 9.80665, about 22555 N; the aircraft leaves the ground once lift and the
    // vertical part of thrust exceed it.
    if (lift + thrust * std::sin(alpha) > weight) s.on_ground = false;
  } else {
    const double dv = (thrust * std::cos(alpha) - drag) / kMass - kG * std::sin(s.gamma_rad);
    const double dgamma =
        (lift * std::cos(bank) + thrust * std::sin(alpha) - weight * std::cos(s.gamma_rad)) / (kMass * v);
    // cos(gamma) is floored at 0.2 so the turn rate stays finite on a steep path.
    const double dpsi = lift * std::sin(bank) / (kMass * v * std::max(0.2, std::cos(s.gamma_rad)));
    s.tas_mps = std::max(0.0, s.tas_mps + dv * dt);
    // The flight-path angle is held within about 69 degrees either way.
    s.gamma_rad = std::clamp(s.gamma_rad + dgamma * dt, -1.2, 1.2);
    s.heading_deg = Wrap360(s.heading_deg + dpsi / kDeg * dt);
    s.load_g = (lift + thrust * std::sin(alpha)) / weight;
  }
  const double ground_speed = s.tas_mps * std::cos(s.gamma_rad);
  const double north = ground_speed * std::cos(s.heading_deg * kDeg) * dt;
  const double east = ground_speed * std::sin(s.heading_deg * kDeg) * dt;
  s.north_m += north;
  s.east_m += east;
  // The position moves at the altitude of the start of the step; the climb of this step is added
  // after.
  s.position = MoveOverEarth(s.position, north, east, s.altitude_m);
  s.altitude_m += s.tas_mps * std::sin(s.gamma_rad) * dt;
  // Touchdown snaps altitude to the ground and levels the path, so the next step starts with a
  // ground roll.
  if (s.altitude_m < s.ground_m) {  // touch down
    s.altitude_m = s.ground_m;
    s.on_ground = true;
    s.gamma_rad = 0;
  }
}

using Outputs = std::array<double, static_cast<int>(FlightOutput::kOutputCount)>;
void Put(Outputs& out, FlightOutput quantity, double value) { out[static_cast<int>(quantity)] = value; }

// Where the aircraft is, how fast it goes and how it is turned.
void PutFlight(const FlightState& s, const Air& air, Outputs& out) {
  using enum FlightOutput;
  // Indicated airspeed is taken as true airspeed times the square root of the density ratio.
  const double sigma = air.rho / kSeaLevelDensity;
  const double ias = s.tas_mps * std::sqrt(sigma);
  // At 288.15 K the speed of sound is about 340.3 m/s.
  const double mach = s.tas_mps / std::sqrt(1.4 * 287.053 * air.kelvin);
  const double dx = s.east_m - kStationEast, dy = s.north_m - kStationNorth;
  // atan2(east, north) measures clockwise from north, giving the radial from the station out to
  // the aircraft. At the threshold, dx = dy = -8500, so -135 wraps to 225.
  const double radial = Wrap360(std::atan2(dx, dy) / kDeg);
  Put(out, kGround, s.ground_m * 256);
  // 225 degrees is 40960 in 1/65536 turn; fmod folds a full turn back to 0.
  Put(out, kRadial, std::fmod(radial / 360 * 65536, 65536));
  Put(out, kBearing, Wrap360(radial + 180));
  Put(out, kTasMph, s.tas_mps * kMphPerMps);
  Put(out, kIasMph, ias * kMphPerMps);
  Put(out, kTasKt, s.tas_mps * kKtPerMps);
  Put(out, kIasKt, ias * kKtPerMps);
  Put(out, kMach, mach * 20480);
  Put(out, kVerticalSpeed, s.tas_mps * std::sin(s.gamma_rad) * 256);
  Put(out, kAltitudeM, s.altitude_m);
  Put(out, kAltitudeFt, s.altitude_m * kFtPerM);
  // The output counts nose down positive, the state nose up.
  Put(out, kPitch, -s.pitch_deg);
  Put(out, kBank, s.bank_deg);
  Put(out, kHeading, s.heading_deg);
  Put(out, kOat, air.kelvin - 273.15);
  Put(out, kLoad, s.load_g * 629.37);
  Put(out, kFuelAux, s.fuel_aux_gal);
  Put(out, kFuelMain, s.fuel_main_gal);
  // The centre of gravity moves by 0.0004 per gallon of main fuel burnt, from 0.245 with 60
  // gallons.
  Put(out, kCg, 0.245 + 0.0004 * (60 - s.fuel_main_gal));
  Put(out, kLatitude, s.position.latitude_deg);
  Put(out, kLongitude, s.position.longitude_deg);
  Put(out, kGroundSpeedKt, s.tas_mps * std::cos(s.gamma_rad) * kKtPerMps);
  Put(out, kTrack, s.heading_deg);
}

// The engine's gauges, and the airframe's: stall, controls, angles of the air.
void PutEngine(const FlightState& s, const Air& air, double alpha, Outputs& out) {
  using enum FlightOutput;
  const double sigma = air.rho / kSeaLevelDensity;
  // 1700 rpm at no power, 2200 at full; idle at 0.08 gives about 1841.
  const double rpm = 1700 + 500 * std::sqrt(s.power);
  // 0.737562 ft.lbf/s per watt.
  const double power_ftlbfps = s.power * kMaxPower * 0.737562;
  const double v = std::max(s.tas_mps, 1.0);
  // The same thrust as Fly, computed again from the present state.
  const double thrust_n = std::min(kStaticThrust, kPropEfficiency * kMaxPower * s.power / v) * sigma;
  // Reported flow drops to 0 with the main tank empty.
  const double flow_lbph = s.fuel_main_gal > 0 ? 80 + 220 * s.power : 0;
  const double cl = LiftCoefficient(alpha);
  // The warning comes on only in the air, above 13 degrees, before CLmax at about 16.
  Put(out, kStall, !s.on_ground && alpha > 13 * kDeg ? 1 : 0);
  Put(out, kBattery, 28.2 - 0.4 * (1 - s.power));
  Put(out, kRpm, rpm);
  // 0.014139 inHg per lbf/ft2 turns this pressure in inHg into the output's unit.
  Put(out, kManifold, (14 + 16 * s.power) * sigma / 0.014139);
  Put(out, kPower, power_ftlbfps);
  // Torque is power over shaft speed in rad/s.
  Put(out, kTorque, power_ftlbfps / (rpm * 2 * kPi / 60));
  Put(out, kWep, s.wep_s);
  Put(out, kCht, s.cht_f + fg::kFahrenheitToRankine);
  Put(out, kOilTemp, s.oil_f + fg::kFahrenheitToRankine);
  Put(out, kRotTemp, s.rot_f + fg::kFahrenheitToRankine);
  // psi times 144 is lbf/ft2.
  Put(out, kOilPressure, (55 + 25 * s.power) * 144);
  Put(out, kFuelFlow, flow_lbph);
  // Celsius times 1.8 plus 491.67 is Rankine.
  Put(out, kEgt, s.egt_c * 1.8 + 491.67);
  Put(out, kN1, 64 + 36 * std::pow(s.power, 0.7));
  Put(out, kN2, 70 + 30 * s.power);
  Put(out, kN1Second, 63.7 + 36 * std::pow(s.power, 0.7));
  Put(out, kN2Second, 69.8 + 30 * s.power);
  Put(out, kEpr, 1.0 + 0.5 * s.power);
  Put(out, kThrust, thrust_n * 0.224809);
  // Blade angle goes from 12 degrees at rest to 37 degrees at 120 m/s and above, in radians.
  Put(out, kBlade, (12 + 25 * std::clamp(s.tas_mps / 120, 0.0, 1.0)) * kDeg);
  Put(out, kHydraulic, 3000 * 144);
  Put(out, kElevator, (-0.02 - 0.12 * (cl - 0.3) - 0.01 * s.pitch_rate_dps));
  Put(out, kAileron, 0.02 * s.roll_rate_dps * kDeg * 10);
  Put(out, kRudder, -0.5 * s.beta_deg * kDeg);
  Put(out, kAlpha, alpha);
  Put(out, kBeta, s.beta_deg * kDeg);
}

// What a released output of the model's own state places the aircraft at:
// the state it takes from the value v the variable holds (sigma, the
// density ratio, for the indicated airspeeds).
struct Placement {
  // Each table entry places one output's value back into the state; lambdas without captures
  // convert to this pointer.
  FlightOutput quantity;
  void (*place)(FlightState& s, double v, double sigma);
};
// clang-format off
constexpr Placement kPlacements[] = {
  {FlightOutput::kAltitudeM,  [](FlightState& s, double v, double) { s.altitude_m = v; }},
  {FlightOutput::kAltitudeFt, [](FlightState& s, double v, double) { s.altitude_m = v / kFtPerM; }},
  {FlightOutput::kGround,     [](FlightState& s, double v, double) { s.ground_m = v / 256; }},
  {FlightOutput::kHeading,    [](FlightState& s, double v, double) { s.heading_deg = Wrap360(v); }},
  {FlightOutput::kPitch,      [](FlightState& s, double v, double) { s.pitch_deg = -v; }},
  {FlightOutput::kBank,       [](FlightState& s, double v, double) { s.bank_deg = v; }},
  {FlightOutput::kTasMph,     [](FlightState& s, double v, double) { s.tas_mps = v / kMphPerMps; }},
  {FlightOutput::kTasKt,      [](FlightState& s, double v, double) { s.tas_mps = v / kKtPerMps; }},
  {FlightOutput::kIasMph,     [](FlightState& s, double v, double sigma) { s.tas_mps = v / kMphPerMps / std::sqrt(sigma); }},
  {FlightOutput::kIasKt,      [](FlightState& s, double v, double sigma) { s.tas_mps = v / kKtPerMps / std::sqrt(sigma); }},
  {FlightOutput::kFuelMain,   [](FlightState& s, double v, double) { s.fuel_main_gal = v; }},
  {FlightOutput::kFuelAux,    [](FlightState& s, double v, double) { s.fuel_aux_gal = v; }},
  {FlightOutput::kLatitude,   [](FlightState& s, double v, double) { s.position.latitude_deg = std::clamp(v, -90.0, 90.0); }},
  {FlightOutput::kLongitude,  [](FlightState& s, double v, double) { s.position.longitude_deg = std::remainder(v, 360.0); }},
};
// clang-format on

}  // namespace

FlightModel::FlightModel(Variables& variables) {
  // Static so the pointer outlives every model; all unbound inputs share this zero.
  static const double kUnbound = 0;  // an input no catalogue row names reads 0
  inputs_.fill(&kUnbound);
  for (const CatalogueRow* row : Catalogue()) {
    double* slot = variables.SlotOf(*row);
    if (!slot) continue;
    // Every driven row gets its own entry, even when two rows drive the same quantity. Where two
    // rows read one input, the later row in the catalogue wins.
    if (row->driven_by != FlightOutput::kNotDriven) outputs_.push_back({slot, row->driven_by, false});
    if (row->read_as != FlightInput::kNotRead) inputs_[static_cast<int>(row->read_as)] = slot;
  }
  // Written once here so the variables hold the starting state before the first Advance.
  Write();
}

// Pins every output bound to the slot; a slot the model does not drive changes nothing.
void FlightModel::Pin(const double* slot) {
  for (Output& o : outputs_)
    if (o.slot == slot) o.pinned = true;
}

// Only a pinned slot is handled. Quantities in kPlacements are loaded from the value the slot
// holds; the rest simply resume being written.
void FlightModel::Release(const double* slot) {
  for (Output& o : outputs_) {
    if (o.slot != slot || !o.pinned) continue;
    o.pinned = false;
    // Density comes from the altitude before any placement, which is what turns an indicated
    // airspeed into true airspeed.
    const double sigma = Atmosphere(s_.altitude_m).rho / kSeaLevelDensity;
    for (const Placement& p : kPlacements)
      if (p.quantity == o.quantity) p.place(s_, *slot, sigma);
    // Within 0.5 m above the ground, on_ground keeps its previous value; at or below the ground
    // the aircraft is put on it with a level path.
    if (s_.altitude_m > s_.ground_m + 0.5) s_.on_ground = false;
    if (s_.altitude_m <= s_.ground_m) s_.altitude_m = s_.ground_m, s_.on_ground = true, s_.gamma_rad = 0;
  }
  // Write runs even when nothing matched, refreshing every unpinned variable.
  Write();
}

void FlightModel::Autopilot(double* pitch_cmd, double* bank_cmd, double dt) {
  using enum FlightInput;
  const bool master = In(kApMaster) != 0;
  const bool att = master && In(kApAttitude) != 0;
  // Attitude is captured on the step where master or ATT comes on: the edges compare against the
  // previous step's switches, which are updated only after.
  if (master && !was_master_) held_pitch_ = s_.pitch_deg, held_bank_ = s_.bank_deg;
  if (att && !was_att_) held_pitch_ = s_.pitch_deg, held_bank_ = s_.bank_deg;
  was_master_ = master;
  was_att_ = att;
  // With the master off the held attitude is not updated; the pilot's inputs pass straight
  // through.
  if (!master) {
    *pitch_cmd = In(kPilotPitch);
    *bank_cmd = In(kPilotBank);
    return;
  }

  // Lateral.
  auto toward = [&](double heading) {
    // Commands 2 degrees of bank per degree of heading error, the short way, within 25. From
    // heading 90, a bug at 100 asks for 20 degrees and a bug at 120 for 25.
    return std::clamp(2.0 * Wrap180(heading - s_.heading_deg), -25.0, 25.0);
  };
  const double course = In(kCourse);
  // This radial is not wrapped to 0 .. 360; Wrap180 below takes care of that.
  const double radial = std::atan2(s_.east_m - kStationEast, s_.north_m - kStationNorth) / kDeg;
  if (att) {
    *bank_cmd = held_bank_;
  } else if (In(kApHeading) != 0) {
    *bank_cmd = toward(In(kApHeadingBug));
  } else if (In(kApNav) != 0 || In(kApApproach) != 0) {
    // Outbound along the course: steer back across the radial, at most 45 degrees off.
    *bank_cmd = toward(course - std::clamp(4.0 * Wrap180(radial - course), -45.0, 45.0));
  } else if (In(kApBackcourse) != 0) {
    *bank_cmd = toward(course + 180 + std::clamp(4.0 * Wrap180(radial - course), -45.0, 45.0));
  } else if (In(kApWingLeveler) != 0) {
    *bank_cmd = 0;
  } else {
    *bank_cmd = held_bank_;
  }

  // Vertical.
  if (att) {
    *pitch_cmd = held_pitch_;
  } else if (In(kApAltitudeHold) != 0) {
    // The target is in feet, the state in metres.
    const double error_ft = In(kApAltitudeTarget) - s_.altitude_m * kFtPerM;
    // Only the magnitude of the vertical-speed target counts; under 1 ft/min it is taken as 700.
    double limit = std::fabs(In(kApVsTarget));
    if (limit < 1) limit = 700;
    // 5 ft/min for every foot to go: the capture begins |VS| / 5 feet out.
    const double vs_fpm = std::clamp(5.0 * error_ft, -limit, limit);
    // Speed is floored at 20 m/s so the sine stays within range on the ground roll.
    const double v = std::max(s_.tas_mps, 20.0);
    // 700 ft/min is about 3.56 m/s; at 60 m/s that gives a path about 3.4 degrees up. The sine is
    // clamped to 0.5, 30 degrees.
    const double gamma_cmd = std::asin(std::clamp(vs_fpm / kFtPerM / 60 / v, -0.5, 0.5));
    // Proportional and integral on the flight-path error: the integral finds
    // whatever pitch holds the path at this speed.
    const double error_deg = (gamma_cmd - s_.gamma_rad) / kDeg;
    // held_pitch_ is the integral, clamped to -10 .. 15 degrees; leaving ALT keeps the pitch it
    // found.
    held_pitch_ = std::clamp(held_pitch_ + 0.8 * error_deg * dt, -10.0, 15.0);
    *pitch_cmd = std::clamp(held_pitch_ + 1.5 * error_deg, -10.0, 15.0);
  } else {
    *pitch_cmd = held_pitch_;
  }
}

// Order counts: power before thrust is used, attitude before alpha, flight before the sideslip
// that reads the roll rate. A zero or negative dt only writes.
void FlightModel::Advance(double dt) {
  if (dt <= 0) return Write();
  const Air air = Atmosphere(s_.altitude_m);
  RunEngine(s_, std::clamp(In(FlightInput::kThrottle), 0.0, 1.0), dt);
  Steer(dt);
  // Alpha comes from the new pitch and the previous path angle, and is kept for Write's outputs.
  alpha_rad_ = (s_.pitch_deg * kDeg) - s_.gamma_rad;
  Fly(s_, alpha_rad_, air, dt);
  // Sideslip: adverse yaw while rolling, mostly taken out by the yaw damper.
  const bool yaw_damper = In(FlightInput::kApYawDamper) != 0;
  // Sideslip aims at -0.15 degrees per degree per second of roll rate, a fifth of it with the yaw
  // damper, which also follows faster.
  s_.beta_deg = Follow(s_.beta_deg, -0.15 * s_.roll_rate_dps * (yaw_damper ? 0.2 : 1.0),
                       yaw_damper ? 0.4 : 1.5, 20, dt);
  Write();
}

void FlightModel::Steer(double dt) {
  double pitch_cmd = 0, bank_cmd = 0;
  Autopilot(&pitch_cmd, &bank_cmd, dt);
  // On the ground the wings are held level and pitch is held between 0 and 12 degrees.
  pitch_cmd = std::clamp(pitch_cmd, -20.0, 25.0);
  bank_cmd = std::clamp(bank_cmd, -60.0, 60.0);
  if (s_.on_ground) bank_cmd = 0, pitch_cmd = std::clamp(pitch_cmd, 0.0, 12.0);
  const double old_pitch = s_.pitch_deg, old_bank = s_.bank_deg;
  // Pitch lags by 0.8 s at up to 4 degrees per second, bank by 0.7 s at up to 12.
  s_.pitch_deg = Follow(s_.pitch_deg, pitch_cmd, 0.8, 4.0, dt);
  s_.bank_deg = Follow(s_.bank_deg, bank_cmd, 0.7, 12.0, dt);
  // Divides by dt; Advance has already returned when dt is zero or less.
  s_.pitch_rate_dps = (s_.pitch_deg - old_pitch) / dt;
  s_.roll_rate_dps = (s_.bank_deg - old_bank) / dt;
}

// Every output is computed into a zeroed array, then copied only into unpinned slots, so pinned
// slots keep what the scenario put there.
void FlightModel::Write() {
  const Air air = Atmosphere(s_.altitude_m);
  Outputs out{};
  PutFlight(s_, air, out);
  PutEngine(s_, air, alpha_rad_, out);
  for (const Output& o : outputs_)
    if (!o.pinned) *o.slot = out[static_cast<int>(o.quantity)];
}

}  // namespace host
