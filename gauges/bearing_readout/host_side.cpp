// What the host holds of bearing_readout: the catalogue rows of what `nav`
// reads and raises, and its place on the built-in panel.
#include "host/sim/module_host_side.h"

namespace host {
namespace {

using enum FlightInput;
using enum FlightOutput;

constexpr const char* kNav = "bearing_readout!nav";

// clang-format off
constexpr CatalogueRow kRows[] = {
  // FlightGear: NAV1, magnetic. The radial the aircraft is on, from the station.
  {.token = 25,  .name = "rad1_radial_turn65536", .unit = "1/65536 turn", .description = "NAV1 radial (RAD1)",                  .used_by = kNav, .driven_by = kRadial,
   .flightgear = {"/instrumentation/nav/radials/actual-deg", 65536.0 / 360}},
  {.token = 45,  .name = "obi_course_deg",        .unit = "deg",          .description = "omni-bearing indicator course (OBI)", .used_by = kNav, .read_as = kCourse,
   .flightgear = {.property = "/instrumentation/nav/radials/selected-deg", .settable = true}},
  // Bearing to the station: the reciprocal of the radial.
  {.token = 550, .name = "brg_bearing_deg",       .unit = "deg",          .description = "bearing to the station (BRG)",        .used_by = kNav, .driven_by = kBearing,
   .flightgear = {"/instrumentation/nav/radials/reciprocal-radial-deg"}},
  // Nothing says what the step is in degrees; the host takes it as
  // thousandths, one degree a click, in FlightGear (the host itself only
  // records it).
  {.event = 0x1009F, .name = "bearing_step", .description = "nav click zone: step by the value (+1000 or -1000)", .used_by = kNav,
   .flightgear_effect = {.writes = {{.property = "/instrumentation/nav/radials/selected-deg", .compute = fg::CourseStepped,
                                     .reference = "/instrumentation/nav/radials/selected-deg"}}}},
  {.help_id = 43874, .used_by = kNav, .help = "Radio bearing: NAV1 radial (RAD1), selected course (OBI) and bearing (BRG), degrees"},
};
// clang-format on

constexpr PanelPlace kPanel[] = {{"nav", 10, 200, 148, 104}};

}  // namespace

extern const ModuleHostSide bearing_readout_host_side = {kRows, kPanel};

}  // namespace host
