// The host variables the page lets a pilot set, each with the range a pilot
// may ask for and how the page's control moves it. Names are catalogue
// names; the catalogue gives unit and meaning.
#pragma once

#include <span>
#include <string_view>

namespace host {

struct PilotInput {
  const char* name;
  const char* label;  // how the page names the control
  double min, max;    // accepted values, both included
  double step;        // what one notch of the page's control moves
};
std::span<const PilotInput> PilotInputs();
const PilotInput* FindPilotInput(std::string_view name);

}  // namespace host
