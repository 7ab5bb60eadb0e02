// The simulator's table: every variable, expression, event and help text
// the simulator offers the gauges, with its name, unit, initial value and
// description, what the host's flight and autopilot do with it, and what
// FlightGear has for it (--sim flightgear). Which gauges use a row is not
// written here: it follows from the modules loaded (host/sim/gauge_usage.h).
//
// FlightGear's KAP140 (the c172p's, Systems/KAP140.xml) switches its modes
// by its locks; its buttons are Nasal that sets them, and do nothing without
// power. Here each event sets the locks itself: a roll mode (HDG, NAV, APR,
// REV) engages with the roll axis it steers through and puts the other roll
// modes out, as the KAP140 has one roll mode at a time; ALT holds the static
// pressure of the moment it engages, through the pitch axis, as the KAP140's
// own ALT does, and the altitude target moves what it holds. The KAP140 has
// no attitude hold, yaw damper, flight director or GPS mode: ATT, YD, FD and
// GPS stay with the host's autopilot.
#include <string_view>

#include "host/sim/catalogue.h"

namespace host {
namespace {

using enum FlightInput;
using enum FlightOutput;

// FlightGear's properties of the KAP140, each named once here.
constexpr const char* kBreaker = "/controls/circuit-breakers/autopilot";
constexpr const char* kSupply = "/systems/electrical/outputs/autopilot";
constexpr const char* kRollAxis = "/autopilot/KAP140/locks/roll-axis";
constexpr const char* kHdgHold = "/autopilot/KAP140/locks/hdg-hold";
constexpr const char* kNavHold = "/autopilot/KAP140/locks/nav-hold";
constexpr const char* kAprHold = "/autopilot/KAP140/locks/apr-hold";
constexpr const char* kRevHold = "/autopilot/KAP140/locks/rev-hold";
constexpr const char* kPitchAxis = "/autopilot/KAP140/locks/pitch-axis";
constexpr const char* kAltHold = "/autopilot/KAP140/locks/alt-hold";
constexpr const char* kTargetPressure = "/autopilot/KAP140/settings/target-alt-pressure";
constexpr const char* kTargetRate = "/autopilot/KAP140/settings/target-pressure-rate";
constexpr const char* kTargetRateFpm = "/autopilot/KAP140/settings/target-pressure-rate-fpm";
constexpr const char* kAltimeter = "/instrumentation/altimeter/indicated-altitude-ft";
constexpr const char* kAltimeterSetting = "/instrumentation/altimeter/setting-inhg";
constexpr const char* kStaticPressure = "/systems/static/pressure-inhg";
// The airspeed indicator's reading; where an aircraft has none, the flight
// model's calibrated airspeed, which an indicator without errors shows.
constexpr const char* kIas = "/instrumentation/airspeed-indicator/indicated-speed-kt";
constexpr const char* kCas = "/velocities/airspeed-kt";

// What the aircraft's files declare where FlightGear makes a row's node
// itself: the KAP140 (the c172p's autopilot file), instruments of its
// instrumentation file, a flight model that computes the air, engines and
// fuel (the ufo's only moves the aircraft: its airspeed indicator reads
// near 0 at 100 kt, its fuel tanks 0), and JSBSim for its own properties.
constexpr const char* kKap140 = "autopilot/KAP140";
constexpr const char* kNavRadio = "instrument/nav";
constexpr const char* kAltimeterDeclared = "instrument/altimeter";
constexpr const char* kAirspeedIndicator = "instrument/airspeed-indicator";
constexpr const char* kHeadingIndicator = "instrument/heading-indicator";
constexpr const char* kAirModel = "flight-model/aero";
constexpr const char* kJsbsim = "flight-model/jsb";

// Mode events work only on a powered KAP140, as its buttons.
constexpr const char* kMaster = "ap_master_bool";

// A roll mode on: the roll axis with it, the other roll modes out. Names are
// compared by their text: clang takes no comparison of two literals' addresses
// as a constant expression.
constexpr FlightGearEffect RollMode(const char* lock) {
  FlightGearEffect e{.writes = {{kRollAxis, 1}}, .needs = kMaster};
  int n = 1;
  for (const char* other : {kHdgHold, kNavHold, kAprHold, kRevHold})
    e.writes[n++] = {other, std::string_view(other) == lock ? 1.0 : 0.0};
  return e;
}
constexpr FlightGearEffect Unlock(const char* lock) { return {.writes = {{lock, 0}}, .needs = kMaster}; }

// clang-format off
constexpr CatalogueRow kRows[] = {
  // The clock and the pilot. The tick count is the host's own (with --sim it
  // follows FlightGear's clock); the pilot_* inputs belong to the host's
  // flight model, which FlightGear replaces.
  {.token = 1,    .name = "tick_count",            .unit = "ticks",     .description = "host tick counter, 18 per simulated second"},
  {.token = 65,   .name = "vertical_speed_m256ps", .unit = "1/256 m/s", .description = "vertical speed", .driven_by = kVerticalSpeed,
   .flightgear = {"/velocities/vertical-speed-fps", fg::kFtToM * 256}, .range = {-20000, 20000}},
  // The c172p's heading bug has no value until someone sets it.
  {.token = 107,  .name = "ap_heading_bug_deg",    .unit = "deg",       .description = "autopilot heading bug (HDG mode turns to it)",           .read_as = kApHeadingBug,
   .flightgear = {.property = "/autopilot/settings/heading-bug-deg", .settable = true, .set_needs = kRollAxis, .declared = {kKap140}}, .range = {-360, 720}},
  {.token = 9001, .name = "pilot_throttle_frac",   .unit = "0..1",      .description = "throttle lever",                                         .read_as = kThrottle},
  {.token = 9002, .name = "pilot_pitch_up_deg",    .unit = "deg",       .description = "pitch the pilot flies, nose up positive, autopilot off", .read_as = kPilotPitch},
  {.token = 9003, .name = "pilot_bank_deg",        .unit = "deg",       .description = "bank the pilot flies, right wing down, autopilot off",   .read_as = kPilotBank},

  // Radio navigation. FlightGear: NAV1, magnetic. The radial the aircraft is on, from the station.
  {.token = 25,  .name = "rad1_radial_turn65536", .unit = "1/65536 turn", .description = "NAV1 radial (RAD1)", .driven_by = kRadial,
   .flightgear = {.property = "/instrumentation/nav/radials/actual-deg", .factor = 65536.0 / 360, .declared = {kNavRadio}}, .range = {-65536, 131072}},
  {.token = 45,  .name = "obi_course_deg",        .unit = "deg",          .description = "omni-bearing indicator course (OBI)", .read_as = kCourse,
   .flightgear = {.property = "/instrumentation/nav/radials/selected-deg", .settable = true, .declared = {kNavRadio}}, .range = {-360, 720}},
  // Bearing to the station: the reciprocal of the radial.
  {.token = 550, .name = "brg_bearing_deg",       .unit = "deg",          .description = "bearing to the station (BRG)", .driven_by = kBearing,
   .flightgear = {.property = "/instrumentation/nav/radials/reciprocal-radial-deg", .declared = {kNavRadio}}, .range = {-360, 720}},
  // Nothing says what the step is in degrees; the host takes it as
  // thousandths, one degree a click, in its own flight and in FlightGear.
  {.event = 0x1009F, .name = "bearing_step", .description = "bearing step by the value (+1000 or -1000)",
   .effect = StepCourse("obi_course_deg"),
   .flightgear_effect = {.writes = {{.property = "/instrumentation/nav/radials/selected-deg", .compute = fg::CourseStepped,
                                     .reference = "/instrumentation/nav/radials/selected-deg"}}}},
  // Where the aircraft is over the earth, for tracks and time-stamped logs:
  // FlightGear's own position and true heading, not its instruments'.
  {.expression = "(A:PLANE LATITUDE, degrees)",             .name = "latitude_deg",     .unit = "deg", .description = "latitude (WGS 84), north positive", .driven_by = kLatitude,
   .flightgear = {"/position/latitude-deg"}, .range = {-90, 90}},
  {.expression = "(A:PLANE LONGITUDE, degrees)",            .name = "longitude_deg",    .unit = "deg", .description = "longitude (WGS 84), east positive", .driven_by = kLongitude,
   .flightgear = {"/position/longitude-deg"}, .range = {-180, 180}},
  {.expression = "(A:PLANE ALTITUDE, meters)",              .name = "true_altitude_m",  .unit = "m",   .description = "altitude above mean sea level where the aircraft is (not the altimeter's reading)", .driven_by = kAltitudeM,
   .flightgear = {"/position/altitude-ft", fg::kFtToM}, .range = {-1000, 30000}},
  {.expression = "(A:PLANE HEADING DEGREES TRUE, degrees)", .name = "true_heading_deg", .unit = "deg", .description = "true heading", .driven_by = kHeading,
   .flightgear = {"/orientation/heading-deg"}, .range = {-360, 720}},
  {.expression = "(A:GROUND VELOCITY, knots)",              .name = "ground_speed_kt",  .unit = "kt",  .description = "speed over the ground", .driven_by = kGroundSpeedKt,
   .flightgear = {"/velocities/groundspeed-kt"}, .range = {-10, 2000}},
  {.expression = "(A:GPS GROUND TRUE TRACK, degrees)",      .name = "ground_track_deg", .unit = "deg", .description = "track over the ground, true", .driven_by = kTrack,
   .flightgear = {.property = "/velocities/speed-east-fps", .convert = fg::TrackFromSpeeds, .reference = "/velocities/speed-north-fps"}, .range = {0, 360}},

  {.help_id = 43874, .help = "Radio bearing: NAV1 radial (RAD1), selected course (OBI) and bearing (BRG), degrees"},

  // The autopilot and what it reads.
  // FlightGear: the altimeter's, which reads what ALT holds (a static pressure) as a fixed altitude.
  {.token = 74,  .name = "altitude_ft",                  .unit = "ft",     .description = "altitude above mean sea level (autopilot)", .driven_by = kAltitudeFt,
   .flightgear = {.property = kAltimeter, .declared = {kAltimeterDeclared}}, .range = {-2000, 60000}},
  // FlightGear: the KAP140 has no master switch; it is on while powered (8 V and up), which its circuit breaker switches.
  {.token = 103, .name = "ap_master_bool",               .unit = "bool",   .description = "autopilot master", .read_as = kApMaster,
   .flightgear = {.property = kSupply, .convert = fg::Kap140Powered, .system = kRollAxis, .declared = {kKap140}}, .range = {0, 1}},
  // FlightGear: HDG, NAV, APR and REV steer through the roll axis, so this reads 1 with them too; alone it is ROL.
  {.token = 104, .name = "ap_wing_leveler_bool",         .unit = "bool",   .description = "autopilot wing levelling (LVL)", .read_as = kApWingLeveler,
   .flightgear = {.property = kRollAxis, .declared = {kKap140}}, .range = {0, 1}},
  {.token = 105, .name = "ap_nav_hold_bool",             .unit = "bool",   .description = "autopilot NAV mode", .read_as = kApNav,
   .flightgear = {.property = kNavHold, .declared = {kKap140}}, .range = {0, 1}},
  {.token = 106, .name = "ap_heading_hold_bool",         .unit = "bool",   .description = "autopilot heading mode (HDG)", .read_as = kApHeading,
   .flightgear = {.property = kHdgHold, .declared = {kKap140}}, .range = {0, 1}},
  {.token = 108, .name = "ap_altitude_hold_bool",        .unit = "bool",   .description = "autopilot altitude hold (ALT)", .read_as = kApAltitudeHold,
   .flightgear = {.property = kAltHold, .declared = {kKap140}}, .range = {0, 1}},
  // FlightGear: ALT holds (and climbs or descends to) this static pressure, in inHg.
  {.token = 109, .name = "ap_altitude_target_ft",        .unit = "ft",     .description = "autopilot altitude target", .read_as = kApAltitudeTarget,
   .flightgear = {.property = kTargetPressure, .convert = fg::AltitudeFtFromPressureInhg, .reference = kAltimeterSetting, .declared = {kKap140}}, .range = {-2000, 60000}},
  {.token = 110, .name = "ap_attitude_hold_bool",        .unit = "bool",   .description = "autopilot attitude hold (ATT)", .read_as = kApAttitude},
  {.token = 112, .name = "ap_approach_hold_bool",        .unit = "bool",   .description = "autopilot approach mode (APR)", .read_as = kApApproach,
   .flightgear = {.property = kAprHold, .declared = {kKap140}}, .range = {0, 1}},
  {.token = 113, .name = "ap_backcourse_hold_bool",      .unit = "bool",   .description = "autopilot reverse / back-course mode (REV)", .read_as = kApBackcourse,
   .flightgear = {.property = kRevHold, .declared = {kKap140}}, .range = {0, 1}},
  {.token = 114, .name = "ap_yaw_damper_bool",           .unit = "bool",   .description = "yaw damper (YD)", .read_as = kApYawDamper},
  // FlightGear: the KAP140 keeps the rate as pressure (inHg/s) and shows it in ft/min under this name.
  {.token = 120, .name = "ap_vertical_speed_target_fpm", .unit = "ft/min", .description = "autopilot vertical-speed target", .read_as = kApVsTarget,
   .flightgear = {.property = kTargetRateFpm, .declared = {kKap140}}, .range = {-10000, 10000}},
  {.token = 792, .name = "flight_director_bool",         .unit = "bool",   .description = "flight director (FD)"},

  {.expression = "(A:GPS DRIVES NAV1:1, bool)",    .name = "gps_drives_nav1_bool",    .unit = "bool", .description = "GPS drives NAV1 (GPS)"},
  {.expression = "(A:NAV1 HAS LOCALIZER:1, bool)", .name = "nav1_has_localizer_bool", .unit = "bool", .description = "NAV1 receives a localizer (set by scenarios only, or FlightGear's)",
   .flightgear = {.property = "/instrumentation/nav/nav-loc", .declared = {kNavRadio}}, .range = {0, 1}},

  // Pulling the breaker cuts the KAP140's power, which clears every mode; the
  // KAP140 clears them again within half a second of power coming back.
  {.event = 65792, .name = "MasterEngage",  .description = "autopilot master on", .effect = Engage("ap_master_bool"),
   .flightgear_effect = {.writes = {{kBreaker, 1}}, .turns_on = kMaster, .settle_s = 0.6}},
  {.event = 65791, .name = "MasterRelease", .description = "autopilot master off", .effect = Release("ap_master_bool"),
   .flightgear_effect = {.writes = {{kBreaker, 0}}}},
  {.event = 65807, .name = "HdgEngage",     .description = "heading mode on", .effect = Engage("ap_heading_hold_bool"),
   .flightgear_effect = RollMode(kHdgHold)},
  // Releasing a roll mode leaves the roll axis holding the wings level (ROL).
  {.event = 65815, .name = "HdgRelease",    .description = "heading mode off", .effect = Release("ap_heading_hold_bool"),
   .flightgear_effect = Unlock(kHdgHold)},
  {.event = 65811, .name = "NavEngage",     .description = "NAV mode on", .effect = Engage("ap_nav_hold_bool"),
   .flightgear_effect = RollMode(kNavHold)},
  {.event = 65819, .name = "NavRelease",    .description = "NAV mode off", .effect = Release("ap_nav_hold_bool"),
   .flightgear_effect = Unlock(kNavHold)},
  {.event = 65806, .name = "AprEngage",     .description = "approach mode on", .effect = Engage("ap_approach_hold_bool"),
   .flightgear_effect = RollMode(kAprHold)},
  {.event = 65814, .name = "AprRelease",    .description = "approach mode off", .effect = Release("ap_approach_hold_bool"),
   .flightgear_effect = Unlock(kAprHold)},
  {.event = 65810, .name = "RevEngage",     .description = "reverse mode on", .effect = Engage("ap_backcourse_hold_bool"),
   .flightgear_effect = RollMode(kRevHold)},
  {.event = 65818, .name = "RevRelease",    .description = "reverse mode off", .effect = Release("ap_backcourse_hold_bool"),
   .flightgear_effect = Unlock(kRevHold)},
  {.event = 65809, .name = "LvlEngage",     .description = "wing levelling on", .effect = Engage("ap_wing_leveler_bool"),
   .flightgear_effect = {.writes = {{kRollAxis, 1}}, .needs = kMaster}},
  // The roll modes steer through the roll axis: off with it.
  {.event = 65817, .name = "LvlRelease",    .description = "wing levelling off", .effect = Release("ap_wing_leveler_bool"),
   .flightgear_effect = {.writes = {{kRollAxis, 0}, {kHdgHold, 0}, {kNavHold, 0}, {kAprHold, 0}, {kRevHold, 0}}, .needs = kMaster}},
  // The KAP140's ALT: the static pressure of the moment (0 would climb at full rate).
  {.event = 65808, .name = "AltEngage",     .description = "altitude hold on", .effect = Engage("ap_altitude_hold_bool"),
   .flightgear_effect = {.writes = {{.property = kTargetPressure, .compute = fg::Present, .reference = kStaticPressure}, {kPitchAxis, 1}, {kAltHold, 1}},
                         .needs = kMaster}},
  // The pitch axis stays on: it holds the vertical speed ALT last asked for.
  {.event = 65816, .name = "AltRelease",    .description = "altitude hold off", .effect = Release("ap_altitude_hold_bool"),
   .flightgear_effect = Unlock(kAltHold)},
  {.event = 65804, .name = "AttEngage",     .description = "attitude hold on", .effect = Engage("ap_attitude_hold_bool")},
  {.event = 65812, .name = "AttRelease",    .description = "attitude hold off", .effect = Release("ap_attitude_hold_bool")},
  {.event = 66069, .name = "YdEngage",      .description = "yaw damper on", .effect = Engage("ap_yaw_damper_bool")},
  {.event = 66070, .name = "YdRelease",     .description = "yaw damper off", .effect = Release("ap_yaw_damper_bool")},
  {.event = 66288, .name = "FdToggle",      .description = "flight director over", .effect = Toggle("flight_director_bool")},
  {.event = 66375, .name = "GpsToggle",     .description = "GPS drives NAV1 over", .effect = Toggle("gps_drives_nav1_bool")},
  {.event = 66124, .name = "AltTargetSet",  .description = "altitude target", .effect = SetTarget("ap_altitude_target_ft"),
   .flightgear_effect = {.writes = {{.property = kTargetPressure, .compute = fg::TargetPressureForFeet, .reference = kAltimeterSetting}}, .needs = kMaster}},
  // ALT overwrites the rate while it is engaged.
  {.event = 66036, .name = "VsTargetSet",   .description = "vertical-speed target", .effect = SetTarget("ap_vertical_speed_target_fpm"),
   .flightgear_effect = {.writes = {{.property = kTargetRate, .compute = fg::PressureRateForFpm}}, .needs = kMaster}},
  {.event = 65706, .name = "Event65706",    .description = "autopilot ON zone while the master is off"},
  {.event = 66104, .name = "Event66104",    .description = "autopilot install set-up and ATT engage"},
  {.event = 66107, .name = "Event66107",    .description = "autopilot install set-up"},
  {.event = 66585, .name = "Event66585",    .description = "autopilot ATT engage"},

  // Flight-test quantities: units chosen so that a readout's fixed conversion
  // gives what its label says (metres times 3.28084 give feet).
  {.token = 2,   .name = "ground_altitude_m256",    .unit = "1/256 m",                            .description = "ground elevation below the aircraft", .driven_by = kGround,
   .flightgear = {"/position/ground-elev-m", 256}, .range = {-128000, 2304000}},
  // FlightGear: its flight model writes the indicated airspeed here too.
  {.token = 61,  .name = "airspeed_bound_kt",       .unit = "kt",                                 .description = "airspeed bound (not read) by a gauge", .driven_by = kIasKt,
   .flightgear = {.property = kIas, .fallbacks = {kCas}, .declared = {kAirspeedIndicator, kAirModel}}, .range = {-100, 1000}},
  {.token = 64,  .name = "mach_20480",              .unit = "1/20480 Mach",                       .description = "Mach number", .driven_by = kMach,
   .flightgear = {.property = "/velocities/mach", .factor = 20480, .declared = {kAirModel}}, .range = {-1000, 102400}},
  {.token = 67,  .name = "stall_warning_bool",      .unit = "bool",                               .description = "stall / AoA warning", .driven_by = kStall,
   .flightgear = {"/sim/alarms/stall-warning"}, .range = {0, 1}},
  {.token = 69,  .name = "battery_volts",           .unit = "V",               .initial = 28,     .description = "main bus voltage", .driven_by = kBattery,
   .flightgear = {"/systems/electrical/volts"}, .range = {-1, 60}},
  // FlightGear: the altimeter's, so that the panel reads what ALT holds (a static pressure).
  {.token = 73,  .name = "altitude_m",              .unit = "m",                                  .description = "altitude above mean sea level", .driven_by = kAltitudeM,
   .flightgear = {.property = "/instrumentation/altimeter/indicated-altitude-ft", .factor = fg::kFtToM, .declared = {kAltimeterDeclared}}, .range = {-1000, 20000}},
  // FlightGear's pitch is positive nose up, the row's nose down.
  {.token = 78,  .name = "pitch_deg",               .unit = "deg",                                .description = "pitch attitude, positive nose down", .driven_by = kPitch,
   .flightgear = {"/orientation/pitch-deg", -1}, .range = {-90, 90}},
  {.token = 80,  .name = "bank_deg",                .unit = "deg",                                .description = "bank angle", .driven_by = kBank,
   .flightgear = {"/orientation/roll-deg"}, .range = {-180, 180}},
  // FlightGear: the heading indicator's, which HDG turns to the bug (magnetic, like the radials).
  {.token = 84,  .name = "heading_deg",             .unit = "deg",                                .description = "heading", .driven_by = kHeading,
   .flightgear = {.property = "/instrumentation/heading-indicator/indicated-heading-deg", .fallbacks = {"/orientation/heading-magnetic-deg"}, .declared = {kHeadingIndicator}}, .range = {-360, 720}},
  {.token = 341, .name = "outside_air_temp_degc",   .unit = "degC",            .initial = 15,     .description = "outside air temperature", .driven_by = kOat,
   .flightgear = {"/environment/temperature-degc"}, .range = {-100, 70}},
  {.token = 342, .name = "barometer_hpa16",         .unit = "1/16 hPa",        .initial = 16210,  .description = "altimeter setting",
   .flightgear = {.property = "/instrumentation/altimeter/setting-hpa", .factor = 16, .declared = {kAltimeterDeclared}}, .range = {11200, 17600}},
  {.token = 351, .name = "load_factor_g629",        .unit = "1/629.37 g",      .initial = 629.37, .description = "normal load factor", .driven_by = kLoad,
   .flightgear = {"/accelerations/nlf", 629.37}, .range = {-12588, 12588}},
  // FlightGear: a 172 has a left and a right tank, no main and auxiliary.
  {.token = 385, .name = "fuel_aux_gal",            .unit = "gal",             .initial = 20,     .description = "auxiliary fuel quantity", .driven_by = kFuelAux,
   .flightgear = {.property = "/consumables/fuel/tank[1]/level-gal_us", .declared = {kAirModel}}, .range = {0, 200}},
  {.token = 386, .name = "fuel_main_gal",           .unit = "gal",             .initial = 60,     .description = "main fuel quantity", .driven_by = kFuelMain,
   .flightgear = {.property = "/consumables/fuel/tank[0]/level-gal_us", .declared = {kAirModel}}, .range = {0, 200}},
  {.token = 390, .name = "engine_rpm",              .unit = "rpm",                                .description = "engine speed", .driven_by = kRpm,
   .flightgear = {.property = "/engines/engine/rpm", .declared = {kAirModel}}, .range = {-10, 5000}},
  {.token = 391, .name = "manifold_pressure_psf",   .unit = "lbf/ft2",         .initial = 2116,   .description = "manifold pressure (Mpsi shows inHg)", .driven_by = kManifold,
   .flightgear = {.property = "/engines/engine/mp-inhg", .factor = fg::kInhgToPsf, .declared = {kAirModel}}, .range = {0, 3600}},
  {.token = 402, .name = "engine_power_ftlbfps",    .unit = "ft.lbf/s",                           .description = "engine power", .driven_by = kPower,
   .flightgear = {.property = "/fdm/jsbsim/propulsion/engine/power-hp", .factor = fg::kHpToFtLbfPerS, .declared = {kJsbsim}}, .range = {-50000, 250000}},
  {.token = 404, .name = "engine_torque_ftlbf",     .unit = "ft.lbf",                             .description = "engine torque", .driven_by = kTorque},
  {.token = 409, .name = "wep_time_s",              .unit = "s",                                  .description = "war emergency power time used", .driven_by = kWep},
  {.token = 415, .name = "cylinder_head_temp_degr", .unit = "degR",            .initial = 518.7,  .description = "cylinder head temperature (CHT)", .driven_by = kCht,
   .flightgear = {.property = "/engines/engine/cht-degf", .factor = 1, .offset = fg::kFahrenheitToRankine, .declared = {kAirModel}}, .range = {300, 1500}},
  {.token = 416, .name = "oil_temp_degr",           .unit = "degR",            .initial = 518.7,  .description = "oil temperature", .driven_by = kOilTemp,
   .flightgear = {.property = "/engines/engine/oil-temperature-degf", .factor = 1, .offset = fg::kFahrenheitToRankine, .declared = {kAirModel}}, .range = {300, 1000}},
  {.token = 417, .name = "rotor_temp_degr",         .unit = "degR",            .initial = 518.7,  .description = "temperature shown as ROT", .driven_by = kRotTemp},
  {.token = 418, .name = "oil_pressure_psf",        .unit = "lbf/ft2",                            .description = "oil pressure", .driven_by = kOilPressure,
   .flightgear = {.property = "/engines/engine/oil-pressure-psi", .factor = fg::kPsiToPsf, .declared = {kAirModel}}, .range = {0, 30000}},
  {.token = 421, .name = "fuel_flow_lbph",          .unit = "lb/h",                               .description = "fuel flow (6 lb per gallon)", .driven_by = kFuelFlow,
   .flightgear = {.property = "/engines/engine/fuel-flow_pph", .declared = {kAirModel}}, .range = {0, 500}},
  {.token = 567, .name = "exhaust_gas_temp_degr",   .unit = "degR",            .initial = 518.7,  .description = "exhaust gas temperature", .driven_by = kEgt,
   .flightgear = {.property = "/engines/engine/egt-degf", .factor = 1, .offset = fg::kFahrenheitToRankine, .declared = {kAirModel}}, .range = {300, 2500}},
  {.token = 624, .name = "turbine_n1_2_pct",        .unit = "%",                                  .description = "second engine N1",   .driven_by = kN1Second},
  {.token = 625, .name = "turbine_n2_2_pct",        .unit = "%",                                  .description = "second engine N2",   .driven_by = kN2Second},
  {.token = 626, .name = "turbine_n1_pct",          .unit = "%",                                  .description = "turbine N1 (CN1)", .driven_by = kN1},
  {.token = 627, .name = "turbine_n2_pct",          .unit = "%",                                  .description = "turbine N2 (CN2)", .driven_by = kN2},
  {.token = 630, .name = "engine_pressure_ratio",   .unit = "ratio",           .initial = 1,      .description = "engine pressure ratio", .driven_by = kEpr},
  {.token = 633, .name = "jet_fuel_flow_lbph",      .unit = "lb/h",                               .description = "turbine fuel flow (LbT)", .driven_by = kFuelFlow},
  {.token = 700, .name = "test_point_number",       .unit = "count",                              .description = "flight-test point number, shown beside the badge"},
  {.token = 702, .name = "thrust_lbf",              .unit = "lbf",                                .description = "net thrust", .driven_by = kThrust,
   .flightgear = {.property = "/engines/engine/thrust_lb", .declared = {kAirModel}}, .range = {-1000, 2000}},
  {.token = 703, .name = "prop_blade_angle_rad",    .unit = "rad",                                .description = "propeller blade angle", .driven_by = kBlade,
   .flightgear = {.property = "/fdm/jsbsim/propulsion/engine/blade-angle", .factor = fg::kDegToRad, .declared = {kJsbsim}}, .range = {-0.5, 1.6}},
  {.token = 732, .name = "hydraulic_pressure_psf",  .unit = "lbf/ft2",                            .description = "hydraulic pressure", .driven_by = kHydraulic},
  // FlightGear: negative trailing edge up (nose up), as the host's flight model writes it.
  {.token = 782, .name = "elevator_deflection_rad", .unit = "rad",                                .description = "elevator deflection", .driven_by = kElevator,
   .flightgear = {.property = "/fdm/jsbsim/fcs/elevator-pos-rad", .declared = {kJsbsim}}, .range = {-1, 1}},
  // FlightGear: positive rolls right.
  {.token = 784, .name = "aileron_deflection_rad",  .unit = "rad",                                .description = "aileron deflection", .driven_by = kAileron,
   .flightgear = {.property = "/fdm/jsbsim/fcs/left-aileron-pos-rad", .declared = {kJsbsim}}, .range = {-1, 1}},
  // FlightGear: JSBSim's rudder is positive trailing edge left; turned to FlightGear's own sign (positive yaws right).
  {.token = 786, .name = "rudder_deflection_rad",   .unit = "rad",                                .description = "rudder deflection", .driven_by = kRudder,
   .flightgear = {.property = "/fdm/jsbsim/fcs/rudder-pos-rad", .factor = -1, .declared = {kJsbsim}}, .range = {-1, 1}},
  {.token = 789, .name = "angle_of_attack_rad",     .unit = "rad",                                .description = "angle of attack", .driven_by = kAlpha,
   .flightgear = {.property = "/fdm/jsbsim/aero/alpha-rad", .declared = {kJsbsim}}, .range = {-3.15, 3.15}},
  {.token = 790, .name = "sideslip_angle_rad",      .unit = "rad",                                .description = "sideslip angle (beta)", .driven_by = kBeta,
   .flightgear = {.property = "/fdm/jsbsim/aero/beta-rad", .declared = {kJsbsim}}, .range = {-3.15, 3.15}},
  {.token = 795, .name = "cg_position_frac",        .unit = "fraction of MAC", .initial = 0.25,   .description = "centre of gravity position", .driven_by = kCg},

  {.expression = "(A:AIRSPEED TRUE:1, mph)",        .name = "airspeed_true_mph",      .unit = "mph", .description = "true airspeed", .driven_by = kTasMph,
   .flightgear = {.property = "/fdm/jsbsim/velocities/vtrue-kts", .factor = fg::kKtToMph, .declared = {kJsbsim}}, .range = {-100, 1200}},
  {.expression = "(A:AIRSPEED INDICATED:1, mph)",   .name = "airspeed_indicated_mph", .unit = "mph", .description = "indicated airspeed", .driven_by = kIasMph,
   .flightgear = {.property = kIas, .factor = fg::kKtToMph, .fallbacks = {kCas}, .declared = {kAirspeedIndicator, kAirModel}}, .range = {-100, 1200}},
  {.expression = "(A:AIRSPEED TRUE:1, knots)",      .name = "airspeed_true_kt",       .unit = "kt",  .description = "true airspeed", .driven_by = kTasKt,
   .flightgear = {.property = "/fdm/jsbsim/velocities/vtrue-kts", .declared = {kJsbsim}}, .range = {-100, 1000}},
  {.expression = "(A:AIRSPEED INDICATED:1, knots)", .name = "airspeed_indicated_kt",  .unit = "kt",  .description = "indicated airspeed", .driven_by = kIasKt,
   .flightgear = {.property = kIas, .fallbacks = {kCas}, .declared = {kAirspeedIndicator, kAirModel}}, .range = {-100, 1000}},

  {.help_id = 43814, .help = "Fuel quantity (Gal), gallons"},
  {.help_id = 43846, .help = "Manifold pressure (Mpsi), inches of mercury"},
  {.help_id = 43820, .help = "Rudder deflection (Rud), degrees"},
  {.help_id = 43789, .help = "Attitude: bank and pitch angles, degrees"},
  {.help_id = 43783, .help = "Altitude (Ft), feet"},
  {.help_id = 43778, .help = "True airspeed (MPH or Ktas)"},
  {.help_id = 43828, .help = "Indicated airspeed (IAS or Kias)"},
  {.help_id = 42268, .help = "Load factor (G's)"},
  {.help_id = 41734, .help = "Vertical speed (Fpm), feet per minute"},
  {.help_id = 43128, .help = "Propeller blade angle (Prop), degrees"},
  {.help_id = 42033, .help = "Battery voltage (Bat), volts"},
};
// clang-format on

}  // namespace

std::span<const CatalogueRow> SimulatorTable() { return kRows; }

}  // namespace host
