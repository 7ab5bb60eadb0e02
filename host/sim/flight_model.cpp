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

double Wrap360(double deg) {
  deg = std::fmod(deg, 360.0);
  return deg < 0 ? deg + 360 : deg;
}
double Wrap180(double deg) {
  deg = Wrap360(deg);
  return deg > 180 ? deg - 360 : deg;
}
// First-order lag toward `target` with time constant `tau`, at most `rate` per second.
double Follow(double now, double target, double tau, double rate, double dt) {
  double step = (target - now) * std::min(1.0, dt / tau);
  return now + std::clamp(step, -rate * dt, rate * dt);
}

struct Air {
  double rho, kelvin;
};
Air Atmosphere(double altitude_m) {
  const double h = std::clamp(altitude_m, -500.0, 11000.0);
  const double t = 288.15 - 0.0065 * h;
  return {kSeaLevelDensity * std::pow(t / 288.15, 4.2559), t};
}

double LiftCoefficient(double alpha) {
  const double cl = kCl0 + kClAlpha * alpha;
  const double stall = (kClMax - kCl0) / kClAlpha;
  if (alpha <= stall) return std::max(cl, -0.8);
  return std::max(0.6, kClMax - 3.0 * (alpha - stall));  // past the stall, lift falls away
}

// What a released output of the model's own state places the aircraft at:
// the state it takes from the value v the variable holds (sigma, the
// density ratio, for the indicated airspeeds).
struct Placement {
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
};
// clang-format on

}  // namespace

FlightModel::FlightModel(Variables& variables) {
  static const double kUnbound = 0;  // an input no catalogue row names reads 0
  inputs_.fill(&kUnbound);
  for (const CatalogueRow* row : Catalogue()) {
    double* slot = variables.SlotOf(*row);
    if (!slot) continue;
    if (row->driven_by != FlightOutput::kNotDriven) outputs_.push_back({slot, row->driven_by, false});
    if (row->read_as != FlightInput::kNotRead) inputs_[static_cast<int>(row->read_as)] = slot;
  }
  Write();
}

void FlightModel::Pin(const double* slot) {
  for (Output& o : outputs_)
    if (o.slot == slot) o.pinned = true;
}

void FlightModel::Release(const double* slot) {
  for (Output& o : outputs_) {
    if (o.slot != slot || !o.pinned) continue;
    o.pinned = false;
    const double sigma = Atmosphere(s_.altitude_m).rho / kSeaLevelDensity;
    for (const Placement& p : kPlacements)
      if (p.quantity == o.quantity) p.place(s_, *slot, sigma);
    if (s_.altitude_m > s_.ground_m + 0.5) s_.on_ground = false;
    if (s_.altitude_m <= s_.ground_m) s_.altitude_m = s_.ground_m, s_.on_ground = true, s_.gamma_rad = 0;
  }
  Write();
}

void FlightModel::Autopilot(double* pitch_cmd, double* bank_cmd, double dt) {
  using enum FlightInput;
  const bool master = In(kApMaster) != 0;
  const bool att = master && In(kApAttitude) != 0;
  if (master && !was_master_) held_pitch_ = s_.pitch_deg, held_bank_ = s_.bank_deg;
  if (att && !was_att_) held_pitch_ = s_.pitch_deg, held_bank_ = s_.bank_deg;
  was_master_ = master;
  was_att_ = att;
  if (!master) {
    *pitch_cmd = In(kPilotPitch);
    *bank_cmd = In(kPilotBank);
    return;
  }

  // Lateral.
  auto toward = [&](double heading) {
    return std::clamp(2.0 * Wrap180(heading - s_.heading_deg), -25.0, 25.0);
  };
  const double course = In(kCourse);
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
    const double error_ft = In(kApAltitudeTarget) - s_.altitude_m * kFtPerM;
    double limit = std::fabs(In(kApVsTarget));
    if (limit < 1) limit = 700;
    // 5 ft/min for every foot to go: the capture begins |VS| / 5 feet out.
    const double vs_fpm = std::clamp(5.0 * error_ft, -limit, limit);
    const double v = std::max(s_.tas_mps, 20.0);
    const double gamma_cmd = std::asin(std::clamp(vs_fpm / kFtPerM / 60 / v, -0.5, 0.5));
    // Proportional and integral on the flight-path error: the integral finds
    // whatever pitch holds the path at this speed.
    const double error_deg = (gamma_cmd - s_.gamma_rad) / kDeg;
    held_pitch_ = std::clamp(held_pitch_ + 0.8 * error_deg * dt, -10.0, 15.0);
    *pitch_cmd = std::clamp(held_pitch_ + 1.5 * error_deg, -10.0, 15.0);
  } else {
    *pitch_cmd = held_pitch_;
  }
}

void FlightModel::Advance(double dt) {
  if (dt <= 0) return Write();
  const Air air = Atmosphere(s_.altitude_m);
  const double throttle = std::clamp(In(FlightInput::kThrottle), 0.0, 1.0);

  // Engine.
  s_.power = Follow(s_.power, kIdlePower + (1 - kIdlePower) * throttle, 2.5, 1.0, dt);
  if (s_.fuel_main_gal <= 0) s_.power = 0;
  const double flow_lbph = 80 + 220 * s_.power;
  s_.fuel_main_gal = std::max(0.0, s_.fuel_main_gal - flow_lbph / 6 / 3600 * dt);
  s_.egt_c = Follow(s_.egt_c, 420 + 280 * s_.power, 8, 100, dt);
  s_.cht_f = Follow(s_.cht_f, 250 + 150 * s_.power, 60, 10, dt);
  s_.oil_f = Follow(s_.oil_f, 160 + 40 * s_.power, 90, 5, dt);
  s_.rot_f = Follow(s_.rot_f, 180 + 60 * s_.power, 40, 10, dt);
  if (throttle > 0.95) s_.wep_s += dt;

  // Commands.
  double pitch_cmd = 0, bank_cmd = 0;
  Autopilot(&pitch_cmd, &bank_cmd, dt);
  pitch_cmd = std::clamp(pitch_cmd, -20.0, 25.0);
  bank_cmd = std::clamp(bank_cmd, -60.0, 60.0);
  if (s_.on_ground) bank_cmd = 0, pitch_cmd = std::clamp(pitch_cmd, 0.0, 12.0);
  const double old_pitch = s_.pitch_deg, old_bank = s_.bank_deg;
  s_.pitch_deg = Follow(s_.pitch_deg, pitch_cmd, 0.8, 4.0, dt);
  s_.bank_deg = Follow(s_.bank_deg, bank_cmd, 0.7, 12.0, dt);
  s_.pitch_rate_dps = (s_.pitch_deg - old_pitch) / dt;
  s_.roll_rate_dps = (s_.bank_deg - old_bank) / dt;

  // Forces.
  const double v = std::max(s_.tas_mps, 1.0);
  const double q = 0.5 * air.rho * v * v;
  alpha_rad_ = (s_.pitch_deg * kDeg) - s_.gamma_rad;
  const double cl = LiftCoefficient(alpha_rad_);
  const double lift = q * kWing * cl;
  const double drag = q * kWing * (kCd0 + kInduced * cl * cl);
  const double thrust =
      std::min(kStaticThrust, kPropEfficiency * kMaxPower * s_.power / v) * (air.rho / kSeaLevelDensity);
  const double weight = kMass * kG;
  const double bank = s_.bank_deg * kDeg;

  if (s_.on_ground) {
    const double normal = std::max(0.0, weight - lift);
    s_.tas_mps = std::max(0.0, s_.tas_mps + (thrust - drag - kRolling * normal) / kMass * dt);
    s_.gamma_rad = 0;
    s_.load_g = 1;
    if (lift + thrust * std::sin(alpha_rad_) > weight) s_.on_ground = false;
  } else {
    const double dv = (thrust * std::cos(alpha_rad_) - drag) / kMass - kG * std::sin(s_.gamma_rad);
    const double dgamma =
        (lift * std::cos(bank) + thrust * std::sin(alpha_rad_) - weight * std::cos(s_.gamma_rad)) /
        (kMass * v);
    const double dpsi = lift * std::sin(bank) / (kMass * v * std::max(0.2, std::cos(s_.gamma_rad)));
    s_.tas_mps = std::max(0.0, s_.tas_mps + dv * dt);
    s_.gamma_rad = std::clamp(s_.gamma_rad + dgamma * dt, -1.2, 1.2);
    s_.heading_deg = Wrap360(s_.heading_deg + dpsi / kDeg * dt);
    s_.load_g = (lift + thrust * std::sin(alpha_rad_)) / weight;
  }
  const double ground_speed = s_.tas_mps * std::cos(s_.gamma_rad);
  s_.north_m += ground_speed * std::cos(s_.heading_deg * kDeg) * dt;
  s_.east_m += ground_speed * std::sin(s_.heading_deg * kDeg) * dt;
  s_.altitude_m += s_.tas_mps * std::sin(s_.gamma_rad) * dt;
  if (s_.altitude_m < s_.ground_m) {  // touch down
    s_.altitude_m = s_.ground_m;
    s_.on_ground = true;
    s_.gamma_rad = 0;
  }

  // Sideslip: adverse yaw while rolling, mostly taken out by the yaw damper.
  const bool yaw_damper = In(FlightInput::kApYawDamper) != 0;
  s_.beta_deg = Follow(s_.beta_deg, -0.15 * s_.roll_rate_dps * (yaw_damper ? 0.2 : 1.0),
                       yaw_damper ? 0.4 : 1.5, 20, dt);
  Write();
}

void FlightModel::Write() {
  const Air air = Atmosphere(s_.altitude_m);
  const double sigma = air.rho / kSeaLevelDensity;
  const double ias = s_.tas_mps * std::sqrt(sigma);
  const double mach = s_.tas_mps / std::sqrt(1.4 * 287.053 * air.kelvin);
  const double rpm = 1700 + 500 * std::sqrt(s_.power);
  const double power_ftlbfps = s_.power * kMaxPower * 0.737562;
  const double v = std::max(s_.tas_mps, 1.0);
  const double thrust_n = std::min(kStaticThrust, kPropEfficiency * kMaxPower * s_.power / v) * sigma;
  const double flow_lbph = s_.fuel_main_gal > 0 ? 80 + 220 * s_.power : 0;
  const double cl = LiftCoefficient(alpha_rad_);
  const double dx = s_.east_m - kStationEast, dy = s_.north_m - kStationNorth;
  const double radial = Wrap360(std::atan2(dx, dy) / kDeg);

  using enum FlightOutput;
  std::array<double, static_cast<int>(kOutputCount)> out{};
  auto Put = [&out](FlightOutput quantity, double value) { out[static_cast<int>(quantity)] = value; };
  Put(kGround, s_.ground_m * 256);
  Put(kRadial, std::fmod(radial / 360 * 65536, 65536));
  Put(kBearing, Wrap360(radial + 180));
  Put(kTasMph, s_.tas_mps * kMphPerMps);
  Put(kIasMph, ias * kMphPerMps);
  Put(kTasKt, s_.tas_mps * kKtPerMps);
  Put(kIasKt, ias * kKtPerMps);
  Put(kMach, mach * 20480);
  Put(kVerticalSpeed, s_.tas_mps * std::sin(s_.gamma_rad) * 256);
  Put(kStall, !s_.on_ground && alpha_rad_ > 13 * kDeg ? 1 : 0);
  Put(kBattery, 28.2 - 0.4 * (1 - s_.power));
  Put(kAltitudeM, s_.altitude_m);
  Put(kAltitudeFt, s_.altitude_m * kFtPerM);
  Put(kPitch, -s_.pitch_deg);
  Put(kBank, s_.bank_deg);
  Put(kHeading, s_.heading_deg);
  Put(kOat, air.kelvin - 273.15);
  Put(kLoad, s_.load_g * 629.37);
  Put(kFuelAux, s_.fuel_aux_gal);
  Put(kFuelMain, s_.fuel_main_gal);
  Put(kRpm, rpm);
  Put(kManifold, (14 + 16 * s_.power) * sigma / 0.014139);
  Put(kPower, power_ftlbfps);
  Put(kTorque, power_ftlbfps / (rpm * 2 * kPi / 60));
  Put(kWep, s_.wep_s);
  Put(kCht, s_.cht_f + fg::kFahrenheitToRankine);
  Put(kOilTemp, s_.oil_f + fg::kFahrenheitToRankine);
  Put(kRotTemp, s_.rot_f + fg::kFahrenheitToRankine);
  Put(kOilPressure, (55 + 25 * s_.power) * 144);
  Put(kFuelFlow, flow_lbph);
  Put(kEgt, s_.egt_c * 1.8 + 491.67);
  Put(kN1, 64 + 36 * std::pow(s_.power, 0.7));
  Put(kN2, 70 + 30 * s_.power);
  Put(kN1Second, 63.7 + 36 * std::pow(s_.power, 0.7));
  Put(kN2Second, 69.8 + 30 * s_.power);
  Put(kEpr, 1.0 + 0.5 * s_.power);
  Put(kThrust, thrust_n * 0.224809);
  Put(kBlade, (12 + 25 * std::clamp(s_.tas_mps / 120, 0.0, 1.0)) * kDeg);
  Put(kHydraulic, 3000 * 144);
  Put(kElevator, (-0.02 - 0.12 * (cl - 0.3) - 0.01 * s_.pitch_rate_dps));
  Put(kAileron, 0.02 * s_.roll_rate_dps * kDeg * 10);
  Put(kRudder, -0.5 * s_.beta_deg * kDeg);
  Put(kAlpha, alpha_rad_);
  Put(kBeta, s_.beta_deg * kDeg);
  Put(kCg, 0.245 + 0.0004 * (60 - s_.fuel_main_gal));

  for (const Output& o : outputs_)
    if (!o.pinned) *o.slot = out[static_cast<int>(o.quantity)];
}

}  // namespace host
