// What the host holds of mode_controller: the catalogue rows of what
// `autopilot` reads and raises, with what each event does to the host's
// autopilot, and its place on the built-in panel.
#include "host/sim/module_host_side.h"

namespace host {
namespace {

using enum FlightInput;
using enum FlightOutput;

constexpr const char* kAp = "mode_controller!autopilot";

// clang-format off
constexpr CatalogueRow kRows[] = {
  {.token = 74,  .name = "altitude_ft",                  .unit = "ft",     .description = "altitude above mean sea level (autopilot)",   .used_by = kAp, .driven_by = kAltitudeFt},
  {.token = 103, .name = "ap_master_bool",               .unit = "bool",   .description = "autopilot master",                            .used_by = kAp, .read_as = kApMaster},
  {.token = 104, .name = "ap_wing_leveler_bool",         .unit = "bool",   .description = "autopilot wing levelling (LVL)",              .used_by = kAp, .read_as = kApWingLeveler},
  {.token = 105, .name = "ap_nav_hold_bool",             .unit = "bool",   .description = "autopilot NAV mode",                          .used_by = kAp, .read_as = kApNav},
  {.token = 106, .name = "ap_heading_hold_bool",         .unit = "bool",   .description = "autopilot heading mode (HDG)",                .used_by = kAp, .read_as = kApHeading},
  {.token = 108, .name = "ap_altitude_hold_bool",        .unit = "bool",   .description = "autopilot altitude hold (ALT)",               .used_by = kAp, .read_as = kApAltitudeHold},
  {.token = 109, .name = "ap_altitude_target_ft",        .unit = "ft",     .description = "autopilot altitude target",                   .used_by = kAp, .read_as = kApAltitudeTarget},
  {.token = 110, .name = "ap_attitude_hold_bool",        .unit = "bool",   .description = "autopilot attitude hold (ATT)",               .used_by = kAp, .read_as = kApAttitude},
  {.token = 112, .name = "ap_approach_hold_bool",        .unit = "bool",   .description = "autopilot approach mode (APR)",               .used_by = kAp, .read_as = kApApproach},
  {.token = 113, .name = "ap_backcourse_hold_bool",      .unit = "bool",   .description = "autopilot reverse / back-course mode (REV)",  .used_by = kAp, .read_as = kApBackcourse},
  {.token = 114, .name = "ap_yaw_damper_bool",           .unit = "bool",   .description = "yaw damper (YD)",                             .used_by = kAp, .read_as = kApYawDamper},
  {.token = 120, .name = "ap_vertical_speed_target_fpm", .unit = "ft/min", .description = "autopilot vertical-speed target",             .used_by = kAp, .read_as = kApVsTarget},
  {.token = 792, .name = "flight_director_bool",         .unit = "bool",   .description = "flight director (FD)",                        .used_by = kAp},

  {.expression = "(A:GPS DRIVES NAV1:1, bool)",    .name = "gps_drives_nav1_bool",    .unit = "bool", .description = "GPS drives NAV1 (GPS)",                              .used_by = kAp},
  {.expression = "(A:NAV1 HAS LOCALIZER:1, bool)", .name = "nav1_has_localizer_bool", .unit = "bool", .description = "NAV1 receives a localizer (set by scenarios only)", .used_by = kAp},

  {.event = 65792, .name = "MasterEngage",  .description = "autopilot master on",        .used_by = kAp, .effect = Engage("ap_master_bool")},
  {.event = 65791, .name = "MasterRelease", .description = "autopilot master off",       .used_by = kAp, .effect = Release("ap_master_bool")},
  {.event = 65807, .name = "HdgEngage",     .description = "heading mode on",            .used_by = kAp, .effect = Engage("ap_heading_hold_bool")},
  {.event = 65815, .name = "HdgRelease",    .description = "heading mode off",           .used_by = kAp, .effect = Release("ap_heading_hold_bool")},
  {.event = 65811, .name = "NavEngage",     .description = "NAV mode on",                .used_by = kAp, .effect = Engage("ap_nav_hold_bool")},
  {.event = 65819, .name = "NavRelease",    .description = "NAV mode off",               .used_by = kAp, .effect = Release("ap_nav_hold_bool")},
  {.event = 65806, .name = "AprEngage",     .description = "approach mode on",           .used_by = kAp, .effect = Engage("ap_approach_hold_bool")},
  {.event = 65814, .name = "AprRelease",    .description = "approach mode off",          .used_by = kAp, .effect = Release("ap_approach_hold_bool")},
  {.event = 65810, .name = "RevEngage",     .description = "reverse mode on",            .used_by = kAp, .effect = Engage("ap_backcourse_hold_bool")},
  {.event = 65818, .name = "RevRelease",    .description = "reverse mode off",           .used_by = kAp, .effect = Release("ap_backcourse_hold_bool")},
  {.event = 65809, .name = "LvlEngage",     .description = "wing levelling on",          .used_by = kAp, .effect = Engage("ap_wing_leveler_bool")},
  {.event = 65817, .name = "LvlRelease",    .description = "wing levelling off",         .used_by = kAp, .effect = Release("ap_wing_leveler_bool")},
  {.event = 65808, .name = "AltEngage",     .description = "altitude hold on",           .used_by = kAp, .effect = Engage("ap_altitude_hold_bool")},
  {.event = 65816, .name = "AltRelease",    .description = "altitude hold off",          .used_by = kAp, .effect = Release("ap_altitude_hold_bool")},
  {.event = 65804, .name = "AttEngage",     .description = "attitude hold on",           .used_by = kAp, .effect = Engage("ap_attitude_hold_bool")},
  {.event = 65812, .name = "AttRelease",    .description = "attitude hold off",          .used_by = kAp, .effect = Release("ap_attitude_hold_bool")},
  {.event = 66069, .name = "YdEngage",      .description = "yaw damper on",              .used_by = kAp, .effect = Engage("ap_yaw_damper_bool")},
  {.event = 66070, .name = "YdRelease",     .description = "yaw damper off",             .used_by = kAp, .effect = Release("ap_yaw_damper_bool")},
  {.event = 66288, .name = "FdToggle",      .description = "flight director over",       .used_by = kAp, .effect = Toggle("flight_director_bool")},
  {.event = 66375, .name = "GpsToggle",     .description = "GPS drives NAV1 over",       .used_by = kAp, .effect = Toggle("gps_drives_nav1_bool")},
  {.event = 66124, .name = "AltTargetSet",  .description = "altitude target",            .used_by = kAp, .effect = SetTarget("ap_altitude_target_ft")},
  {.event = 66036, .name = "VsTargetSet",   .description = "vertical-speed target",      .used_by = kAp, .effect = SetTarget("ap_vertical_speed_target_fpm")},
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
