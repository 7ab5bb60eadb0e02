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
  {.token = 25,  .name = "rad1_radial_turn65536", .unit = "1/65536 turn", .description = "NAV1 radial (RAD1)",                  .used_by = kNav, .driven_by = kRadial},
  {.token = 45,  .name = "obi_course_deg",        .unit = "deg",          .description = "omni-bearing indicator course (OBI)", .used_by = kNav, .read_as = kCourse},
  {.token = 550, .name = "brg_bearing_deg",       .unit = "deg",          .description = "bearing to the station (BRG)",        .used_by = kNav, .driven_by = kBearing},
  {.event = 0x1009F, .name = "bearing_step", .description = "nav click zone: step by the value (+1000 or -1000)", .used_by = kNav},
  {.help_id = 43874, .used_by = kNav, .help = "Radio bearing: NAV1 radial (RAD1), selected course (OBI) and bearing (BRG), degrees"},
};
// clang-format on

constexpr PanelPlace kPanel[] = {{"nav", 10, 200, 148, 104}};

}  // namespace

extern const ModuleHostSide bearing_readout_host_side = {kRows, kPanel};

}  // namespace host
