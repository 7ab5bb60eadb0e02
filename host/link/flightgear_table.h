// Which catalogue variables FlightGear's Cessna 172P (JSBSim, KAP140
// autopilot, FlightGear 2020.3) provides, under which property, and how its
// value becomes the catalogue's unit. Every row was read from a running
// FlightGear. Catalogue variables with no row have no counterpart there:
// tick_count (the host's own), engine_torque_ftlbf, wep_time_s,
// rotor_temp_degr, the turbine's N1/N2 (both engines), EPR and jet fuel flow,
// test_point_number, hydraulic_pressure_psf, cg_position_frac (JSBSim keeps
// the CG in inches, not the MAC's leading edge), flight_director_bool and,
// as the KAP140 has neither, ap_attitude_hold_bool and ap_yaw_damper_bool;
// the pilot_* inputs belong to the host's own flight model.
//
// Where the KAP140 steers by an instrument, the row reads that instrument, so
// that the panel and the autopilot agree: heading is the heading indicator's
// (what HDG turns to the bug; magnetic, like the VOR's radials), altitude is
// the altimeter's (ALT holds a static pressure, which the altimeter reads as
// a fixed altitude). Elsewhere the rows read the flight model.
#pragma once

#include <cmath>
#include <numbers>
#include <span>
#include <string_view>

namespace host {

struct PropertyConversion {
  double factor = 1;
  double offset = 0;  // catalogue = value * factor + offset
  // When set, catalogue = function(value, value of `reference`), instead.
  double (*function)(double value, double reference) = nullptr;
  const char* reference = nullptr;
};

struct PropertyRow {
  const char* catalogue_name;  // a name of host/catalogue.cpp
  const char* property;        // FlightGear property path
  PropertyConversion conversion;
};

// Indicated altitude, in feet, at which the static pressure is `inhg` with the
// altimeter set to `setting_inhg`: the standard atmosphere's formula, as the
// KAP140 itself converts (0 for no pressure: the KAP140 clears its target so).
double AltitudeFtFromPressureInhg(double inhg, double setting_inhg);
// The inverse: the static pressure, in inHg, that reads `feet` on the altimeter.
double PressureInhgFromAltitudeFt(double feet, double setting_inhg);
// The KAP140 works, and keeps its modes, from 8 V on its supply up.
double Kap140Powered(double volts, double unused);

namespace fg_units {
inline constexpr double kFtToM = 0.3048;
inline constexpr double kKtToMph = 1.150779448;
inline constexpr double kInhgToPsf = 70.726206;  // 3386.389 Pa / 47.880259 Pa
inline constexpr double kPsiToPsf = 144;
inline constexpr double kFahrenheitToRankine = 459.67;
inline constexpr double kHpToFtLbfPerS = 550;
inline constexpr double kDegToRad = std::numbers::pi / 180;
}  // namespace fg_units

// clang-format off
inline constexpr PropertyRow kFlightGearTable[] = {
  // catalogue name                  FlightGear property                                        conversion
  {"ground_altitude_m256",           "/position/ground-elev-m",                                 {256}},
  // The radial the aircraft is on, from the station, magnetic.
  {"rad1_radial_turn65536",          "/instrumentation/nav/radials/actual-deg",                 {65536.0 / 360}},
  {"obi_course_deg",                 "/instrumentation/nav/radials/selected-deg",               {}},
  // The flight model writes the indicated airspeed here too; no gauge reads it.
  {"airspeed_bound_kt",              "/instrumentation/airspeed-indicator/indicated-speed-kt",  {}},
  {"mach_20480",                     "/velocities/mach",                                        {20480}},
  {"vertical_speed_m256ps",          "/velocities/vertical-speed-fps",                          {fg_units::kFtToM * 256}},
  {"stall_warning_bool",             "/sim/alarms/stall-warning",                               {}},
  {"battery_volts",                  "/systems/electrical/volts",                               {}},
  {"altitude_m",                     "/instrumentation/altimeter/indicated-altitude-ft",        {fg_units::kFtToM}},
  {"altitude_ft",                    "/instrumentation/altimeter/indicated-altitude-ft",        {}},
  // FlightGear's pitch is positive nose up, the catalogue's nose down.
  {"pitch_deg",                      "/orientation/pitch-deg",                                  {-1}},
  {"bank_deg",                       "/orientation/roll-deg",                                   {}},
  {"heading_deg",                    "/instrumentation/heading-indicator/indicated-heading-deg", {}},
  // The KAP140 has no master switch: it is on while powered (its circuit
  // breaker /controls/circuit-breakers/autopilot, behind the avionics master);
  // losing power clears every mode.
  {"ap_master_bool",                 "/systems/electrical/outputs/autopilot",                   {0, 0, Kap140Powered}},
  // The roll axis is engaged under every roll mode (HDG, NAV, APR and REV
  // steer through it), so this reads 1 with them too; alone it is ROL.
  {"ap_wing_leveler_bool",           "/autopilot/KAP140/locks/roll-axis",                       {}},
  {"ap_nav_hold_bool",               "/autopilot/KAP140/locks/nav-hold",                        {}},
  {"ap_heading_hold_bool",           "/autopilot/KAP140/locks/hdg-hold",                        {}},
  // Holds target-alt-pressure through the pitch axis (locks/pitch-axis).
  {"ap_altitude_hold_bool",          "/autopilot/KAP140/locks/alt-hold",                        {}},
  // ALT holds (and climbs or descends to) this static pressure, in inHg.
  {"ap_altitude_target_ft",          "/autopilot/KAP140/settings/target-alt-pressure",
                                     {0, 0, AltitudeFtFromPressureInhg, "/instrumentation/altimeter/setting-inhg"}},
  {"ap_approach_hold_bool",          "/autopilot/KAP140/locks/apr-hold",                        {}},
  {"ap_backcourse_hold_bool",        "/autopilot/KAP140/locks/rev-hold",                        {}},
  // The KAP140 keeps the rate as pressure (inHg/s); FlightGear also shows it
  // in ft/min (times -58000) under this name.
  {"ap_vertical_speed_target_fpm",   "/autopilot/KAP140/settings/target-pressure-rate-fpm",     {}},
  {"outside_air_temp_degc",          "/environment/temperature-degc",                           {}},
  {"barometer_hpa16",                "/instrumentation/altimeter/setting-hpa",                  {16}},
  {"load_factor_g629",               "/accelerations/nlf",                                      {629.37}},
  // A 172 has a left and a right tank, no main and auxiliary.
  {"fuel_aux_gal",                   "/consumables/fuel/tank[1]/level-gal_us",                  {}},
  {"fuel_main_gal",                  "/consumables/fuel/tank[0]/level-gal_us",                  {}},
  {"engine_rpm",                     "/engines/engine/rpm",                                     {}},
  {"manifold_pressure_psf",          "/engines/engine/mp-inhg",                                 {fg_units::kInhgToPsf}},
  {"engine_power_ftlbfps",           "/fdm/jsbsim/propulsion/engine/power-hp",                  {fg_units::kHpToFtLbfPerS}},
  {"cylinder_head_temp_degr",        "/engines/engine/cht-degf",                                {1, fg_units::kFahrenheitToRankine}},
  {"oil_temp_degr",                  "/engines/engine/oil-temperature-degf",                    {1, fg_units::kFahrenheitToRankine}},
  {"oil_pressure_psf",               "/engines/engine/oil-pressure-psi",                        {fg_units::kPsiToPsf}},
  {"fuel_flow_lbph",                 "/engines/engine/fuel-flow_pph",                           {}},
  // Bearing to the station, magnetic: the reciprocal of the radial.
  {"brg_bearing_deg",                "/instrumentation/nav/radials/reciprocal-radial-deg",      {}},
  {"exhaust_gas_temp_degr",          "/engines/engine/egt-degf",                                {1, fg_units::kFahrenheitToRankine}},
  {"thrust_lbf",                     "/engines/engine/thrust_lb",                               {}},
  {"prop_blade_angle_rad",           "/fdm/jsbsim/propulsion/engine/blade-angle",               {fg_units::kDegToRad}},
  // Negative trailing edge up (nose up), as the host's flight model writes it.
  {"elevator_deflection_rad",        "/fdm/jsbsim/fcs/elevator-pos-rad",                        {}},
  // Positive rolls right.
  {"aileron_deflection_rad",         "/fdm/jsbsim/fcs/left-aileron-pos-rad",                    {}},
  // JSBSim's rudder is positive trailing edge left; turned to FlightGear's
  // own sign (its controls, /surface-positions): positive yaws right.
  {"rudder_deflection_rad",          "/fdm/jsbsim/fcs/rudder-pos-rad",                          {-1}},
  {"angle_of_attack_rad",            "/fdm/jsbsim/aero/alpha-rad",                              {}},
  {"sideslip_angle_rad",             "/fdm/jsbsim/aero/beta-rad",                               {}},
  {"ap_heading_bug_deg",             "/autopilot/settings/heading-bug-deg",                     {}},
  {"airspeed_true_mph",              "/fdm/jsbsim/velocities/vtrue-kts",                        {fg_units::kKtToMph}},
  {"airspeed_indicated_mph",         "/instrumentation/airspeed-indicator/indicated-speed-kt",  {fg_units::kKtToMph}},
  {"airspeed_true_kt",               "/fdm/jsbsim/velocities/vtrue-kts",                        {}},
  {"airspeed_indicated_kt",          "/instrumentation/airspeed-indicator/indicated-speed-kt",  {}},
  {"gps_drives_nav1_bool",           "/instrumentation/nav/slaved-to-gps",                      {}},
  // The tuned station is a localizer.
  {"nav1_has_localizer_bool",        "/instrumentation/nav/nav-loc",                            {}},
};
// clang-format on

// FlightGear's simulated time since the flight began, fetched with every poll.
inline constexpr const char* kElapsedTimeProperty = "/sim/time/elapsed-sec";

// Catalogue value of a row, from the property's value and its reference's.
double ToCatalogue(const PropertyConversion& c, double value, double reference);

// The row of a catalogue name, or null.
const PropertyRow* FindFlightGearRow(std::string_view catalogue_name,
                                     std::span<const PropertyRow> rows = kFlightGearTable);

}  // namespace host
