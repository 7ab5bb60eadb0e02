// Scenarios: what happens to the simulator's variables and the panel's mouse
// over simulated time. A text file, one command a line:
//
//   # a comment; blank lines are ignored
//   at 0     set altitude_m 1200
//   at 0     ramp heading_deg 90 over 30
//   at 5     set (A:AIRSPEED TRUE:1, mph) 180
//   at 9     release altitude_m
//   at 12.5  click nav 20 20
//   at 13    step-up autopilot 480 270
//   at 14    step-down autopilot 480 270
//   at 20    fault null-write
//   at 25    fault off
//   at 30    expect nav 0 "90.00"
//   at 30    expect nav "omni-bearing indicator course (OBI)" "45.00"
//   at 31    expect-event bearing_step 1000
//   at 60    end
//
// Times are seconds from the start, at most a day (86400 s), as are ramps. A variable is named by its
// catalogue name, its token number, or an expression text in parentheses. A ramp goes in a straight line from
// the value the variable has when the ramp starts to the given value over the given seconds. Mouse commands
// name a gauge of the panel (`nav`, or `module!gauge`) and a point of its face in face pixels. `release`
// hands back a variable that `set` or `ramp` pinned: the host's flight model drives it again
// (host/flight_model.h). `fault` is a test hook: from then on the host's services fault (a write through a
// null pointer, or `divide-by-zero`) whenever a gauge's service callback calls them, until `fault off`. `end`
// sets the length of the run. `expect` checks, after the update at its time, the text a readout of a gauge
// shows: the readout by its index among the gauge's string elements (from 0) or by its help (what its
// module's file says it shows, or the catalogue's description of what it reads); the text in double quotes,
// \" and \\ for a quote and a backslash. `expect-event` checks that the event of that catalogue name was
// raised with that value (the 32-bit word, a negative value as its two's complement) by that update and
// not already matched by an earlier expect-event. `panelhost test` reports each expectation.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/sim/panel_config.h"
#include "host/sim/panel_host.h"

namespace host {

class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;  // "file:line: message"
};

struct ScenarioCommand {
  enum Kind { kSet, kRamp, kRelease, kMouse, kEnd, kFault, kExpect, kExpectEvent } kind;
  double time = 0;
  int line = 0;
  std::string file;         // the file of the line (a built-in flight is several)
  std::string target;       // variable name, gauge for mouse commands, fault word
  double value = 0;         // set / ramp end value
  double duration = 0;      // ramp
  std::uint32_t event = 0;  // mouse event bit
  ServiceFault fault = ServiceFault::kNone;
  int x = 0, y = 0;     // mouse: the face point; expect: x is the readout's index
  std::string readout;  // expect: the readout by its help, or empty (by index)
  std::string text;     // expect: what the readout shows
};

struct Scenario {
  std::string file;
  std::vector<ScenarioCommand> commands;  // sorted by time, file order within a time
  double Length() const;                  // the end command, or the last action
};

// Parses the text; throws ScenarioError naming file and line.
Scenario ParseScenario(const std::string& text, const std::string& file);
Scenario LoadScenario(const std::string& path);

// The flight the modules folder brings, flown when no scenario is named: its
// flight.txt (gauges/flight.txt, put there by the build) with the presses of
// each module of the folder (<module>.flight.txt, from the module's folder)
// merged in by time; a folder without flight.txt flies nothing. A module's
// command after the flight's end is refused. Throws ScenarioError.
Scenario BuiltInFlight(const std::string& modules_folder);

// A built-in scenario fitted to a panel that may lack some gauges: its mouse
// commands on gauges the panel does not have are left out, with a line a
// gauge in *notes ("file:line: left out 2 presses of gauge 'us', which the
// panel does not have", the line of its first).
Scenario WithoutMissingGauges(const Scenario& scenario, const PanelConfig& panel,
                              std::vector<std::string>* notes);

}  // namespace host
