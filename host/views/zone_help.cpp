#include "host/views/zone_help.h"

#include <string_view>

#include "host/sim/catalogue.h"

namespace host {
namespace {

struct GaugeTitleRow {
  const char* gauge;
  const char* title;
};

constexpr GaugeTitleRow kTitles[] = {
    {"nav", "Radio bearing"},
    {"autopilot", "Autopilot"},
    {"us", "Flight test data (mph)"},
    {"kt", "Flight test data (knots)"},
};

// One row per child zone, in mouse-list order. A row with a mode variable
// says "engage" or "release" followed by `what`; one without says `what`.
struct ZoneRow {
  const char* gauge;
  int zone;
  const char* subject;  // what the line names first; null: the gauge's title
  const char* mode;     // catalogue name of the mode's host variable, or null
  const char* what;
};

// clang-format off
constexpr ZoneRow kZones[] = {
  {"nav", 0, nullptr, nullptr, "click to step the bearing by +1000 (event bearing_step)"},
  {"nav", 1, nullptr, nullptr, "click to step the bearing by -1000 (event bearing_step)"},
  {"autopilot", 0, nullptr, "ap_master_bool", "the autopilot (AP master)"},
  {"autopilot", 1, nullptr, "ap_heading_hold_bool", "heading mode (turn to the heading bug)"},
  {"autopilot", 2, nullptr, "ap_nav_hold_bool", "NAV mode (follow the OBI course)"},
  {"autopilot", 3, nullptr, "ap_approach_hold_bool", "approach mode (APR)"},
  {"autopilot", 4, nullptr, "ap_backcourse_hold_bool", "reverse mode (REV, back course)"},
  {"autopilot", 5, nullptr, "ap_wing_leveler_bool", "wing levelling (LVL)"},
  {"autopilot", 6, nullptr, nullptr, "click to switch the flight director (FD) over"},
  {"autopilot", 7, nullptr, "ap_yaw_damper_bool", "the yaw damper (YD)"},
  {"autopilot", 8, nullptr, nullptr, "click to switch GPS steering of NAV1 over"},
  {"autopilot", 9, nullptr, "ap_altitude_hold_bool", "altitude hold (ALT, climb or descend to the target)"},
  {"autopilot", 10, nullptr, "ap_attitude_hold_bool", "attitude hold (ATT, keep this pitch and bank)"},
  {"autopilot", 11, nullptr, nullptr, "click to hold this altitude with wings level (HLD)"},
  {"autopilot", 12, "Autopilot ON lamp", nullptr, "a click while the autopilot is off is recorded, nothing more"},
  {"autopilot", 13, "ALT target", nullptr, "wheel or click, \xC2\xB1" "100 ft"},
  {"autopilot", 14, "ALT target", nullptr, "wheel or click, \xC2\xB1" "100 ft"},
  {"autopilot", 15, "VS target", nullptr, "wheel or click, \xC2\xB1" "100 ft/min"},
  {"autopilot", 16, "VS target", nullptr, "wheel or click, \xC2\xB1" "100 ft/min"},
  {"us", 0, nullptr, nullptr, "click to start or stop the flight data recorder (data_log.txt)"},
  {"kt", 0, nullptr, nullptr, "click to start or stop the flight data recorder (data_log.txt)"},
};
// clang-format on

}  // namespace

std::string GaugeTitle(const GaugeInstance& gauge) {
  const std::string_view name = gauge.header ? gauge.header->name : "";  // a packed field: read once
  for (const GaugeTitleRow& t : kTitles)
    if (name == t.gauge) return t.title;
  return gauge.label;
}

std::string ZoneLine(const GaugeInstance& gauge, int zone, const Variables& variables) {
  const std::string_view name = gauge.header ? gauge.header->name : "";
  for (const ZoneRow& z : kZones) {
    if (name != z.gauge || zone != z.zone) continue;
    const std::string subject = z.subject ? z.subject : GaugeTitle(gauge);
    if (!z.mode) return subject + ": " + z.what;
    const CatalogueRow* v = FindVariable(z.mode);
    const bool on = v && variables.Get(v->token) != 0;
    return subject + (on ? ": click to release " : ": click to engage ") + z.what;
  }
  return {};
}

}  // namespace host
