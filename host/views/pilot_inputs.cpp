/*
 * Keeps a fixed table of the host variables a pilot may set, each with its page label, inclusive
 * range and control step, and offers it as a read-only span or through a lookup by name.
 */
#include "host/views/pilot_inputs.h"

namespace host {
namespace {

// clang-format off
constexpr PilotInput kPilotInputs[] = {
  // name                   label          min    max   step
  {"pilot_throttle_frac",   "Throttle",      0,     1,  0.05},
  {"pilot_pitch_up_deg",    "Pitch",       -10,    15,  0.5},
  {"pilot_bank_deg",        "Bank",        -45,    45,  1},
  {"ap_heading_bug_deg",    "Heading bug",   0,   360,  1},
  {"ap_altitude_target_ft", "ALT target",    0, 40000,  100},
  {"ap_vertical_speed_target_fpm", "VS target", -5000, 5000, 100},
  {"obi_course_deg",        "OBI course",    0,   360,  1},
};
// clang-format on

}  // namespace

std::span<const PilotInput> PilotInputs() { return kPilotInputs; }

// Walks the table in order and compares names exactly, so case matters; the pointer returned
// points into the static table and stays valid for the program's life, and no match gives null.
const PilotInput* FindPilotInput(std::string_view name) {
  for (const PilotInput& p : kPilotInputs)
    if (name == p.name) return &p;
  return nullptr;
}

}  // namespace host
