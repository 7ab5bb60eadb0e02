// Any text is a scenario or is refused as "file:line: message"; no other
// exception, no crash, no hang. A parsed scenario keeps its promises: times
// in order and a length the simulation can count in updates, and its variable
// names bind or are refused as the simulation does.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/sim/scenario.h"
#include "host/sim/variables.h"
#include "host/sim/fuzz/fuzz_checks.h"

namespace {

constexpr const char* kFile = "fuzz.scenario";

using fuzz_checks::Broken;

bool FileLineMessage(const std::string& what) { return fuzz_checks::FileLineMessage(what, kFile); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  host::Scenario scenario;
  try {
    scenario = host::ParseScenario(text, kFile);
  } catch (const host::ScenarioError& e) {
    if (!FileLineMessage(e.what())) Broken("a refusal that is not file:line: message", e.what());
    return 0;
  }
  double previous = 0;
  for (const host::ScenarioCommand& c : scenario.commands) {
    if (!(c.time >= previous)) Broken("commands out of time order", std::to_string(c.time));
    previous = c.time;
  }
  // The simulation runs Length() * 18 updates, counted in a long.
  const double length = scenario.Length();
  if (!(length >= 0 && length * 18 < 9.2e18)) Broken("a length no run can count", std::to_string(length));
  host::Variables variables;
  for (const host::ScenarioCommand& c : scenario.commands) {
    if (c.kind != host::ScenarioCommand::kSet && c.kind != host::ScenarioCommand::kRamp &&
        c.kind != host::ScenarioCommand::kRelease)
      continue;
    host::Variables::Target target;
    if (variables.Resolve(c.target, &target) && !target.value)
      Broken("a bound name without storage", c.target);
  }
  return 0;
}
