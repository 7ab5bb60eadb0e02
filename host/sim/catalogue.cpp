#include "host/sim/catalogue.h"

namespace host {
namespace {

// Units are chosen so that each gauge's fixed conversion yields what its label
// says (for example metres times 3.28084 gives the feet the Ft readout shows).
// clang-format off
constexpr VariableInfo kVariables[] = {
  // token name                           unit              description                                   initial
  {1,   "tick_count",                     "ticks",          "host tick counter, 18 per simulated second", 0},
  {2,   "ground_altitude_m256",           "1/256 m",        "ground elevation below the aircraft",        0},
  {25,  "rad1_radial_turn65536",          "1/65536 turn",   "NAV1 radial (RAD1)",                         0},
  {45,  "obi_course_deg",                 "deg",            "omni-bearing indicator course (OBI)",        0},
  {61,  "airspeed_bound_kt",              "kt",             "airspeed bound (not read) by the data panel", 0},
  {64,  "mach_20480",                     "1/20480 Mach",   "Mach number",                                0},
  {65,  "vertical_speed_m256ps",          "1/256 m/s",      "vertical speed",                             0},
  {67,  "stall_warning_bool",             "bool",           "stall / AoA warning",                        0},
  {69,  "battery_volts",                  "V",              "main bus voltage",                           28},
  {73,  "altitude_m",                     "m",              "altitude above mean sea level",              0},
  {74,  "altitude_ft",                    "ft",             "altitude above mean sea level (autopilot)",  0},
  {78,  "pitch_deg",                      "deg",            "pitch attitude, positive nose down",         0},
  {80,  "bank_deg",                       "deg",            "bank angle",                                 0},
  {84,  "heading_deg",                    "deg",            "heading",                                    0},
  {103, "ap_master_bool",                 "bool",           "autopilot master",                           0},
  {104, "ap_wing_leveler_bool",           "bool",           "autopilot wing levelling (LVL)",             0},
  {105, "ap_nav_hold_bool",               "bool",           "autopilot NAV mode",                         0},
  {106, "ap_heading_hold_bool",           "bool",           "autopilot heading mode (HDG)",               0},
  {108, "ap_altitude_hold_bool",          "bool",           "autopilot altitude hold (ALT)",              0},
  {109, "ap_altitude_target_ft",          "ft",             "autopilot altitude target",                  0},
  {110, "ap_attitude_hold_bool",          "bool",           "autopilot attitude hold (ATT)",              0},
  {112, "ap_approach_hold_bool",          "bool",           "autopilot approach mode (APR)",              0},
  {113, "ap_backcourse_hold_bool",        "bool",           "autopilot reverse / back-course mode (REV)", 0},
  {114, "ap_yaw_damper_bool",             "bool",           "yaw damper (YD)",                            0},
  {120, "ap_vertical_speed_target_fpm",   "ft/min",         "autopilot vertical-speed target",            0},
  {341, "outside_air_temp_degc",          "degC",           "outside air temperature",                    15},
  {342, "barometer_hpa16",                "1/16 hPa",       "altimeter setting",                          16210},
  {351, "load_factor_g629",               "1/629.37 g",     "normal load factor",                         629.37},
  {385, "fuel_aux_gal",                   "gal",            "auxiliary fuel quantity",                    20},
  {386, "fuel_main_gal",                  "gal",            "main fuel quantity",                         60},
  {390, "engine_rpm",                     "rpm",            "engine speed",                               0},
  {391, "manifold_pressure_psf",          "lbf/ft2",        "manifold pressure (Mpsi shows inHg)",         2116},
  {402, "engine_power_ftlbfps",           "ft.lbf/s",       "engine power",                               0},
  {404, "engine_torque_ftlbf",            "ft.lbf",         "engine torque",                              0},
  {409, "wep_time_s",                     "s",              "war emergency power time used",              0},
  {415, "cylinder_head_temp_degr",        "degR",           "cylinder head temperature (CHT)",            518.7},
  {416, "oil_temp_degr",                  "degR",           "oil temperature",                            518.7},
  {417, "rotor_temp_degr",                "degR",           "temperature shown as ROT",                   518.7},
  {418, "oil_pressure_psf",               "lbf/ft2",        "oil pressure",                               0},
  {421, "fuel_flow_lbph",                 "lb/h",           "fuel flow (6 lb per gallon)",                0},
  {550, "brg_bearing_deg",                "deg",            "bearing to the station (BRG)",               0},
  {567, "exhaust_gas_temp_degr",          "degR",           "exhaust gas temperature",                    518.7},
  {624, "turbine_n1_2_pct",               "%",              "second engine N1 (kt panel)",                0},
  {625, "turbine_n2_2_pct",               "%",              "second engine N2 (kt panel)",                0},
  {626, "turbine_n1_pct",                 "%",              "turbine N1 (CN1)",                           0},
  {627, "turbine_n2_pct",                 "%",              "turbine N2 (CN2)",                           0},
  {630, "engine_pressure_ratio",          "ratio",          "engine pressure ratio",                      1},
  {633, "jet_fuel_flow_lbph",             "lb/h",           "turbine fuel flow (LbT)",                    0},
  {700, "test_point_number",              "count",          "flight-test point number, shown beside the badge", 0},
  {702, "thrust_lbf",                     "lbf",            "net thrust",                                 0},
  {703, "prop_blade_angle_rad",           "rad",            "propeller blade angle",                      0},
  {732, "hydraulic_pressure_psf",         "lbf/ft2",        "hydraulic pressure",                         0},
  {782, "elevator_deflection_rad",        "rad",            "elevator deflection",                        0},
  {784, "aileron_deflection_rad",         "rad",            "aileron deflection",                         0},
  {786, "rudder_deflection_rad",          "rad",            "rudder deflection",                          0},
  {789, "angle_of_attack_rad",            "rad",            "angle of attack",                            0},
  {790, "sideslip_angle_rad",             "rad",            "sideslip angle (beta)",                      0},
  {792, "flight_director_bool",           "bool",           "flight director (FD)",                       0},
  {795, "cg_position_frac",               "fraction of MAC","centre of gravity position",                 0.25},
  // The host's own: no gauge binds these; the flight model reads them.
  {107, "ap_heading_bug_deg",             "deg",            "autopilot heading bug (HDG mode turns to it)", 0},
  {9001, "pilot_throttle_frac",           "0..1",           "throttle lever",                             0},
  {9002, "pilot_pitch_up_deg",            "deg",            "pitch the pilot flies, nose up positive, autopilot off", 0},
  {9003, "pilot_bank_deg",                "deg",            "bank the pilot flies, right wing down, autopilot off", 0},
};

constexpr ExpressionInfo kExpressions[] = {
  {"(A:AIRSPEED TRUE:1, mph)",        "airspeed_true_mph",      "mph",  "true airspeed",                  0},
  {"(A:AIRSPEED INDICATED:1, mph)",   "airspeed_indicated_mph", "mph",  "indicated airspeed",             0},
  {"(A:AIRSPEED TRUE:1, knots)",      "airspeed_true_kt",       "kt",   "true airspeed",                  0},
  {"(A:AIRSPEED INDICATED:1, knots)", "airspeed_indicated_kt",  "kt",   "indicated airspeed",             0},
  {"(A:GPS DRIVES NAV1:1, bool)",     "gps_drives_nav1_bool",   "bool", "GPS drives NAV1 (GPS)",          0},
  {"(A:NAV1 HAS LOCALIZER:1, bool)",  "nav1_has_localizer_bool","bool", "NAV1 receives a localizer (set by scenarios only)", 0},
};

// What the host does on each event: host/sim_autopilot.cpp (autopilot events).
constexpr EventInfo kEvents[] = {
  {0x1009F, "bearing_step",      "nav click zone: step by the value (+1000 or -1000)"},
  {65792, "MasterEngage",   "autopilot master on: token 103 := 1"},
  {65791, "MasterRelease",  "autopilot master off: token 103 := 0"},
  {65807, "HdgEngage",      "heading mode on: token 106 := 1"},
  {65815, "HdgRelease",     "heading mode off: token 106 := 0"},
  {65811, "NavEngage",      "NAV mode on: token 105 := 1"},
  {65819, "NavRelease",     "NAV mode off: token 105 := 0"},
  {65806, "AprEngage",      "approach mode on: token 112 := 1"},
  {65814, "AprRelease",     "approach mode off: token 112 := 0"},
  {65810, "RevEngage",      "reverse mode on: token 113 := 1"},
  {65818, "RevRelease",     "reverse mode off: token 113 := 0"},
  {65809, "LvlEngage",      "wing levelling on: token 104 := 1"},
  {65817, "LvlRelease",     "wing levelling off: token 104 := 0"},
  {65808, "AltEngage",      "altitude hold on: token 108 := 1"},
  {65816, "AltRelease",     "altitude hold off: token 108 := 0"},
  {65804, "AttEngage",      "attitude hold on: token 110 := 1"},
  {65812, "AttRelease",     "attitude hold off: token 110 := 0"},
  {66069, "YdEngage",       "yaw damper on: token 114 := 1"},
  {66070, "YdRelease",      "yaw damper off: token 114 := 0"},
  {66288, "FdToggle",       "flight director over: token 792 := 1 if it is 0, else 0"},
  {66375, "GpsToggle",      "GPS drives NAV1 over: (A:GPS DRIVES NAV1:1, bool) := 1 if it is 0, else 0"},
  {66124, "AltTargetSet",   "altitude target: token 109 := the value as a signed 32-bit integer"},
  {66036, "VsTargetSet",    "vertical-speed target: token 120 := the value as a signed 32-bit integer"},
  {65706, "Event65706",     "autopilot ON zone while the master is off: recorded, changes nothing"},
  {66104, "Event66104",     "autopilot install set-up and ATT engage: recorded, changes nothing"},
  {66107, "Event66107",     "autopilot install set-up: recorded, changes nothing"},
  {66585, "Event66585",     "autopilot ATT engage: recorded, changes nothing"},
};
// clang-format on

}  // namespace

std::span<const VariableInfo> CatalogueVariables() { return kVariables; }
std::span<const ExpressionInfo> CatalogueExpressions() { return kExpressions; }
std::span<const EventInfo> CatalogueEvents() { return kEvents; }

const VariableInfo* FindVariable(std::int32_t token) {
  for (const VariableInfo& v : kVariables)
    if (v.token == token) return &v;
  return nullptr;
}

const VariableInfo* FindVariable(std::string_view name) {
  for (const VariableInfo& v : kVariables)
    if (name == v.name) return &v;
  return nullptr;
}

const ExpressionInfo* FindExpression(std::string_view text_or_name) {
  for (const ExpressionInfo& e : kExpressions)
    if (text_or_name == e.text || text_or_name == e.name) return &e;
  return nullptr;
}

const EventInfo* FindEvent(std::uint32_t id) {
  for (const EventInfo& e : kEvents)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace host
