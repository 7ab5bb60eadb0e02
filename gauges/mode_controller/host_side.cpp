// What the host holds of mode_controller: the catalogue rows of what
// `autopilot` reads and raises, with what each event does to the host's
// autopilot and to FlightGear's KAP140 (--sim flightgear), and its place on
// the built-in panel.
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
#include "host/sim/module_host_side.h"

namespace host {
namespace {

using enum FlightInput;
using enum FlightOutput;

constexpr const char* kAp = "mode_controller!autopilot";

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

// Mode events work only on a powered KAP140, as its buttons.
constexpr const char* kMaster = "ap_master_bool";

// A roll mode on: the roll axis with it, the other roll modes out.
constexpr FlightGearEffect RollMode(const char* lock) {
  FlightGearEffect e{.writes = {{kRollAxis, 1}}, .needs = kMaster};
  int n = 1;
  for (const char* other : {kHdgHold, kNavHold, kAprHold, kRevHold})
    e.writes[n++] = {other, other == lock ? 1.0 : 0.0};
  return e;
}
constexpr FlightGearEffect Unlock(const char* lock) { return {.writes = {{lock, 0}}, .needs = kMaster}; }

// clang-format off
constexpr CatalogueRow kRows[] = {
  // FlightGear: the altimeter's, which reads what ALT holds (a static pressure) as a fixed altitude.
  {.token = 74,  .name = "altitude_ft",                  .unit = "ft",     .description = "altitude above mean sea level (autopilot)",   .used_by = kAp, .driven_by = kAltitudeFt,
   .flightgear = {kAltimeter}},
  // FlightGear: the KAP140 has no master switch; it is on while powered (8 V and up), which its circuit breaker switches.
  {.token = 103, .name = "ap_master_bool",               .unit = "bool",   .description = "autopilot master",                            .used_by = kAp, .read_as = kApMaster,
   .flightgear = {.property = kSupply, .convert = fg::Kap140Powered}},
  // FlightGear: HDG, NAV, APR and REV steer through the roll axis, so this reads 1 with them too; alone it is ROL.
  {.token = 104, .name = "ap_wing_leveler_bool",         .unit = "bool",   .description = "autopilot wing levelling (LVL)",              .used_by = kAp, .read_as = kApWingLeveler,
   .flightgear = {kRollAxis}},
  {.token = 105, .name = "ap_nav_hold_bool",             .unit = "bool",   .description = "autopilot NAV mode",                          .used_by = kAp, .read_as = kApNav,
   .flightgear = {kNavHold}},
  {.token = 106, .name = "ap_heading_hold_bool",         .unit = "bool",   .description = "autopilot heading mode (HDG)",                .used_by = kAp, .read_as = kApHeading,
   .flightgear = {kHdgHold}},
  {.token = 108, .name = "ap_altitude_hold_bool",        .unit = "bool",   .description = "autopilot altitude hold (ALT)",               .used_by = kAp, .read_as = kApAltitudeHold,
   .flightgear = {kAltHold}},
  // FlightGear: ALT holds (and climbs or descends to) this static pressure, in inHg.
  {.token = 109, .name = "ap_altitude_target_ft",        .unit = "ft",     .description = "autopilot altitude target",                   .used_by = kAp, .read_as = kApAltitudeTarget,
   .flightgear = {.property = kTargetPressure, .convert = fg::AltitudeFtFromPressureInhg, .reference = kAltimeterSetting}},
  {.token = 110, .name = "ap_attitude_hold_bool",        .unit = "bool",   .description = "autopilot attitude hold (ATT)",               .used_by = kAp, .read_as = kApAttitude},
  {.token = 112, .name = "ap_approach_hold_bool",        .unit = "bool",   .description = "autopilot approach mode (APR)",               .used_by = kAp, .read_as = kApApproach,
   .flightgear = {kAprHold}},
  {.token = 113, .name = "ap_backcourse_hold_bool",      .unit = "bool",   .description = "autopilot reverse / back-course mode (REV)",  .used_by = kAp, .read_as = kApBackcourse,
   .flightgear = {kRevHold}},
  {.token = 114, .name = "ap_yaw_damper_bool",           .unit = "bool",   .description = "yaw damper (YD)",                             .used_by = kAp, .read_as = kApYawDamper},
  // FlightGear: the KAP140 keeps the rate as pressure (inHg/s) and shows it in ft/min under this name.
  {.token = 120, .name = "ap_vertical_speed_target_fpm", .unit = "ft/min", .description = "autopilot vertical-speed target",             .used_by = kAp, .read_as = kApVsTarget,
   .flightgear = {kTargetRateFpm}},
  {.token = 792, .name = "flight_director_bool",         .unit = "bool",   .description = "flight director (FD)",                        .used_by = kAp},

  {.expression = "(A:GPS DRIVES NAV1:1, bool)",    .name = "gps_drives_nav1_bool",    .unit = "bool", .description = "GPS drives NAV1 (GPS)",                                               .used_by = kAp},
  {.expression = "(A:NAV1 HAS LOCALIZER:1, bool)", .name = "nav1_has_localizer_bool", .unit = "bool", .description = "NAV1 receives a localizer (set by scenarios only, or FlightGear's)", .used_by = kAp,
   .flightgear = {"/instrumentation/nav/nav-loc"}},

  // Pulling the breaker cuts the KAP140's power, which clears every mode; the
  // KAP140 clears them again within half a second of power coming back.
  {.event = 65792, .name = "MasterEngage",  .description = "autopilot master on",        .used_by = kAp, .effect = Engage("ap_master_bool"),
   .flightgear_effect = {.writes = {{kBreaker, 1}}, .turns_on = kMaster, .settle_s = 0.6}},
  {.event = 65791, .name = "MasterRelease", .description = "autopilot master off",       .used_by = kAp, .effect = Release("ap_master_bool"),
   .flightgear_effect = {.writes = {{kBreaker, 0}}}},
  {.event = 65807, .name = "HdgEngage",     .description = "heading mode on",            .used_by = kAp, .effect = Engage("ap_heading_hold_bool"),
   .flightgear_effect = RollMode(kHdgHold)},
  // Releasing a roll mode leaves the roll axis holding the wings level (ROL).
  {.event = 65815, .name = "HdgRelease",    .description = "heading mode off",           .used_by = kAp, .effect = Release("ap_heading_hold_bool"),
   .flightgear_effect = Unlock(kHdgHold)},
  {.event = 65811, .name = "NavEngage",     .description = "NAV mode on",                .used_by = kAp, .effect = Engage("ap_nav_hold_bool"),
   .flightgear_effect = RollMode(kNavHold)},
  {.event = 65819, .name = "NavRelease",    .description = "NAV mode off",               .used_by = kAp, .effect = Release("ap_nav_hold_bool"),
   .flightgear_effect = Unlock(kNavHold)},
  {.event = 65806, .name = "AprEngage",     .description = "approach mode on",           .used_by = kAp, .effect = Engage("ap_approach_hold_bool"),
   .flightgear_effect = RollMode(kAprHold)},
  {.event = 65814, .name = "AprRelease",    .description = "approach mode off",          .used_by = kAp, .effect = Release("ap_approach_hold_bool"),
   .flightgear_effect = Unlock(kAprHold)},
  {.event = 65810, .name = "RevEngage",     .description = "reverse mode on",            .used_by = kAp, .effect = Engage("ap_backcourse_hold_bool"),
   .flightgear_effect = RollMode(kRevHold)},
  {.event = 65818, .name = "RevRelease",    .description = "reverse mode off",           .used_by = kAp, .effect = Release("ap_backcourse_hold_bool"),
   .flightgear_effect = Unlock(kRevHold)},
  {.event = 65809, .name = "LvlEngage",     .description = "wing levelling on",          .used_by = kAp, .effect = Engage("ap_wing_leveler_bool"),
   .flightgear_effect = {.writes = {{kRollAxis, 1}}, .needs = kMaster}},
  // The roll modes steer through the roll axis: off with it.
  {.event = 65817, .name = "LvlRelease",    .description = "wing levelling off",         .used_by = kAp, .effect = Release("ap_wing_leveler_bool"),
   .flightgear_effect = {.writes = {{kRollAxis, 0}, {kHdgHold, 0}, {kNavHold, 0}, {kAprHold, 0}, {kRevHold, 0}}, .needs = kMaster}},
  // The KAP140's ALT: the static pressure of the moment (0 would climb at full rate).
  {.event = 65808, .name = "AltEngage",     .description = "altitude hold on",           .used_by = kAp, .effect = Engage("ap_altitude_hold_bool"),
   .flightgear_effect = {.writes = {{.property = kTargetPressure, .compute = fg::Present, .reference = kStaticPressure}, {kPitchAxis, 1}, {kAltHold, 1}},
                         .needs = kMaster}},
  // The pitch axis stays on: it holds the vertical speed ALT last asked for.
  {.event = 65816, .name = "AltRelease",    .description = "altitude hold off",          .used_by = kAp, .effect = Release("ap_altitude_hold_bool"),
   .flightgear_effect = Unlock(kAltHold)},
  {.event = 65804, .name = "AttEngage",     .description = "attitude hold on",           .used_by = kAp, .effect = Engage("ap_attitude_hold_bool")},
  {.event = 65812, .name = "AttRelease",    .description = "attitude hold off",          .used_by = kAp, .effect = Release("ap_attitude_hold_bool")},
  {.event = 66069, .name = "YdEngage",      .description = "yaw damper on",              .used_by = kAp, .effect = Engage("ap_yaw_damper_bool")},
  {.event = 66070, .name = "YdRelease",     .description = "yaw damper off",             .used_by = kAp, .effect = Release("ap_yaw_damper_bool")},
  {.event = 66288, .name = "FdToggle",      .description = "flight director over",       .used_by = kAp, .effect = Toggle("flight_director_bool")},
  {.event = 66375, .name = "GpsToggle",     .description = "GPS drives NAV1 over",       .used_by = kAp, .effect = Toggle("gps_drives_nav1_bool")},
  {.event = 66124, .name = "AltTargetSet",  .description = "altitude target",            .used_by = kAp, .effect = SetTarget("ap_altitude_target_ft"),
   .flightgear_effect = {.writes = {{.property = kTargetPressure, .compute = fg::TargetPressureForFeet, .reference = kAltimeterSetting}}, .needs = kMaster}},
  // ALT overwrites the rate while it is engaged.
  {.event = 66036, .name = "VsTargetSet",   .description = "vertical-speed target",      .used_by = kAp, .effect = SetTarget("ap_vertical_speed_target_fpm"),
   .flightgear_effect = {.writes = {{.property = kTargetRate, .compute = fg::PressureRateForFpm}}, .needs = kMaster}},
  {.event = 65706, .name = "Event65706",    .description = "autopilot ON zone while the master is off", .used_by = kAp},
  {.event = 66104, .name = "Event66104",    .description = "autopilot install set-up and ATT engage",    .used_by = kAp},
  {.event = 66107, .name = "Event66107",    .description = "autopilot install set-up",                  .used_by = kAp},
  {.event = 66585, .name = "Event66585",    .description = "autopilot ATT engage",                      .used_by = kAp},
};
// clang-format on

constexpr PanelPlace kPanel[] = {{"autopilot", 528, 10, 400, 400}};

}  // namespace

extern const ModuleHostSide mode_controller_host_side = {kRows, kPanel};

}  // namespace host
