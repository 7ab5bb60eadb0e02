/*
 * Tests the scenario text parser, the binding of its names against a one-gauge panel, the timing
 * of sets, ramps and clicks in a running Simulation, the JSON line the trace writes after an
 * update, and the merging of the built-in flight. ParseError and BindError turn a thrown
 * ScenarioError into its message and give an empty string when nothing throws, so every case
 * compares plain text. The timing and trace tests rely on dial_fixture's tokens, its +1000 and
 * -1000 click zones and its 74 x 52 face.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/sim/panel_config.h"
#include "host/sim/scenario.h"
#include "host/sim/simulation.h"
#include "host/loading/module_loader.h"
#include "host/sim/trace.h"

namespace host {
namespace {

// Only ScenarioError is caught; any other exception escapes and fails the test.
std::string ParseError(const std::string& text) {
  try {
    ParseScenario(text, "s.txt");
  } catch (const ScenarioError& e) {
    return e.what();
  }
  return "";
}

TEST(ScenarioParser, ErrorsNameFileAndLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"set x 1", "s.txt:1: expected 'at', got 'set'"},
      {"# ok\n\nat soon set x 1", "s.txt:3: expected a time in seconds, got 'soon'"},
      {"at -1 set x 1", "s.txt:1: time is negative"},
      {"at 1 jump x 1", "s.txt:1: unknown command 'jump'"},
      {"at 1 set x", "s.txt:1: expected a value"},
      {"at 1 set x ten", "s.txt:1: expected a value, got 'ten'"},
      {"at 1 ramp x 5 in 3", "s.txt:1: expected 'over', got 'in'"},
      {"at 1 ramp x 5 over 0", "s.txt:1: a ramp lasts longer than 0 seconds"},
      {"at 1 click nav 2.5 3", "s.txt:1: expected a whole number for x"},
      {"at 1 click nav 2", "s.txt:1: expected y"},
      {"at 1 fault now", "s.txt:1: unknown fault 'now' (null-write, divide-by-zero, off)"},
      {"at 1 set x 1 2", "s.txt:1: unexpected '2' at the end of the line"},
      {"at 1 release", "s.txt:1: expected a variable"},
      {"at 1 set (A:GPS DRIVES NAV1:1, bool 1", "s.txt:1: expression without ')'"},
      {"at 1 end\nat 2 set x 1", "s.txt:2: nothing may follow 'end'"},
      {"at nan set x 1", "s.txt:1: expected a time in seconds, got 'nan'"},
      // Found by scenario_fuzz: a length of 1e308 s no run can count in updates.
      {"at 1e308 set x 1", "s.txt:1: time beyond a day (86400 s)"},
      {"at 86400.5 end", "s.txt:1: time beyond a day (86400 s)"},
      {"at 86400 ramp x 1 over 1e308", "s.txt:1: a ramp longer than a day (86400 s)"},
  };
  // rfind(c.error, 0) == 0 holds only when the message begins with the expected text, so whatever
  // follows that prefix does not fail the case.
  for (const auto& c : cases) {
    std::string got = ParseError(c.text);
    EXPECT_EQ(got.rfind(c.error, 0), 0u) << c.text << "\n  got: " << got;
  }
}

TEST(ScenarioParser, ReadsEveryCommand) {
  // The lines are given out of time order: the set at 0 must come first, then the ramp at 1, then
  // the three commands at 2 in file order (click, step-up, step-down), then the release and the
  // end.
  Scenario s = ParseScenario(
      "at 2 click nav 3 4 # comment\n"
      "at 0 set (A:AIRSPEED TRUE:1, mph) 180\n"
      "at 1 ramp heading_deg 90 over 30\n"
      "at 2 step-up nav 1 1\n"
      "at 2 step-down nav 1 1\n"
      "at 31 release heading_deg\n"
      "at 40 end\n",
      "s.txt");
  ASSERT_EQ(s.commands.size(), 7u);
  EXPECT_EQ(s.commands[0].target, "(A:AIRSPEED TRUE:1, mph)") << "sorted by time";
  EXPECT_EQ(s.commands[1].duration, 30);
  EXPECT_EQ(s.commands[2].event, MouseClick) << "file order within one time";
  EXPECT_EQ(s.commands[3].event, MouseStepUp);
  EXPECT_EQ(s.commands[4].event, MouseStepDown);
  EXPECT_EQ(s.commands[5].kind, ScenarioCommand::kRelease);
  EXPECT_EQ(s.commands[5].target, "heading_deg");
  // Here the length equals the time of the closing end line, 40.
  EXPECT_EQ(s.Length(), 40);
}

// A function-local static: parsed on first use and shared by every test below; it holds the one
// gauge dial of dial_fixture.
const PanelConfig& NavPanel() {
  static const PanelConfig panel = ParsePanel("[Window00]\ngauge00=dial_fixture!dial,0,0,100\n", "p.cfg");
  return panel;
}

std::string BindError(const std::string& text) {
  try {
    // Building the Simulation binds the scenario's names, so an unknown name throws here, before
    // any update runs; the object itself is discarded.
    Simulation sim(NavPanel(), TEST_MODULES_DIR, ParseScenario(text, "s.txt"));
  } catch (const ScenarioError& e) {
    return e.what();
  }
  return "";
}

TEST(ScenarioBinding, UnknownNamesStopBeforeAnythingRuns) {
  EXPECT_EQ(BindError("at 0 set no_such_thing 1"),
            "s.txt:1: unknown variable 'no_such_thing' (a catalogue name, token number or expression)");
  EXPECT_EQ(BindError("\nat 0 click autopilot 1 1"), "s.txt:2: the panel has no gauge 'autopilot'");
  // The face is 74 wide, so x runs 0..73 and 74 is the first point past the edge.
  EXPECT_EQ(BindError("at 0 click dial 74 10"),
            "s.txt:1: point 74,10 lies outside the face of 'dial' (74 x 52)");
  // A token number, a full expression text and a module!gauge name all bind, so nothing is thrown.
  EXPECT_EQ(
      BindError("at 0 set 25 1\nat 0 set (A:GPS DRIVES NAV1:1, bool) 1\nat 0 click dial_fixture!dial 1 1"),
      "");
}

TEST(Simulation, SetsRampsAndClicksAtTheirTimes) {
  Simulation sim(NavPanel(), TEST_MODULES_DIR,
                 ParseScenario("at 0 set obi_course_deg 10\n"
                               "at 1 ramp obi_course_deg 20 over 2\n"
                               "at 2 click dial 20 20\n",
                               "s.txt"));
  auto& vars = sim.host().variables();
  // Token 1 counts updates, 18 to each simulated second.
  sim.Run(1.0, nullptr);  // updates at 0 .. 1 s
  EXPECT_EQ(vars.Get(45), 10);
  EXPECT_EQ(vars.Get(1), 18) << "tick count: 18 per second";
  sim.Run(2.0, nullptr);
  // The ramp runs from 10 to 20 between 1 s and 3 s, so at 2 s it stands at 15; the click at x 20
  // lies in the left zone (1..36), whose +1000 turns the course one more degree, giving 16.
  EXPECT_DOUBLE_EQ(vars.Get(45), 15 + 1) << "half way through the ramp, and the click turned it a degree";
  ASSERT_EQ(vars.events().size(), 1u);
  // The left zone's +1000 word.
  EXPECT_EQ(vars.events()[0].value, 1000u);
  sim.Run(4.0, nullptr);
  // At 3 s the ramp is over and the value stays at its target, 20.
  EXPECT_DOUBLE_EQ(vars.Get(45), 20) << "the ramp ends at its value";
}

TEST(Simulation, TraceLineHoldsTimeElementsEventsAndMouse) {
  // 16384 sixty-five-thousand-five-hundred-and-thirty-sixths is a quarter turn, so the first
  // readout shows 90.00; x 60 lies in the right zone (36..72), which raises -1000.
  Simulation sim(NavPanel(), TEST_MODULES_DIR,
                 ParseScenario("at 0 set rad1_radial_turn65536 16384\nat 0 click dial 60 10\n", "s.txt"));
  std::ostringstream out;
  TraceWriter trace(out);
  // Running to one update period yields two lines: update 0 at t 0 and update 1 near 0.0556 s.
  sim.Run(1.0 / 18, &trace);
  std::istringstream lines(out.str());
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  auto j = nlohmann::json::parse(first);
  EXPECT_EQ(j["t"], 0.0);
  EXPECT_EQ(j["update"], 0);
  const auto& dial = j["gauges"][0];
  EXPECT_EQ(dial["gauge"], "dial");
  EXPECT_EQ(dial["module"], "dial_fixture");
  // The face image first, then the three readouts.
  ASSERT_EQ(dial["elements"].size(), 4u);
  EXPECT_EQ(dial["elements"][0], (nlohmann::json{{"kind", "image"}, {"id", 100}}));
  EXPECT_EQ(dial["elements"][1],
            (nlohmann::json{{"kind", "text"}, {"text", "90.00"}, {"colour", "0x0000FF00"}}));
  // id 65695 is 0x1009F; the value 4294966296 is -1000 taken as an unsigned 32-bit word
  // (4294967296 - 1000).
  EXPECT_EQ(j["events"], nlohmann::json::parse(
                             R"([{"gauge":"dial","id":65695,"name":"bearing_step","value":4294966296}])"));
  EXPECT_EQ(j["mouse"],
            nlohmann::json::parse(R"([{"gauge":"dial","x":60,"y":10,"event":"click","reached":true}])"));
  auto k = nlohmann::json::parse(second);
  // The trace rounds times to four decimals, so 1/18 arrives as 0.0556 and is compared within
  // 1e-4.
  EXPECT_NEAR(k["t"].get<double>(), 1.0 / 18, 1e-4);
  EXPECT_TRUE(k["events"].empty()) << "events appear once";
}

// The built-in flight: the folder's flight.txt with each module's presses
// merged in by time, each line keeping its file; a module's press at or
// after the flight's end is refused by its file and line.
TEST(BuiltInFlight, MergesEachModulesPressesAndRefusesOnesAfterTheEnd) {
  // Reads flight.txt from the modules folder and merges in each module's own <module>.flight.txt.
  const Scenario flight = BuiltInFlight(TEST_MODULES_DIR);
  std::vector<std::string> pressed;
  for (const ScenarioCommand& c : flight.commands)
    if (c.kind == ScenarioCommand::kMouse)
      pressed.push_back(c.target + "@" + std::filesystem::path(c.file).filename().string());
  // The presses are ordered by time across files, each naming the file it came from.
  EXPECT_EQ(pressed, (std::vector<std::string>{"dial@dial_fixture.flight.txt", "left@pair_fixture.flight.txt",
                                               "dial@dial_fixture.flight.txt"}));
  EXPECT_EQ(flight.commands.back().kind, ScenarioCommand::kEnd);
  EXPECT_EQ(flight.Length(), 4);

  // A folder holding only dial_fixture, whose flight ends at 2 s while the module's second press
  // also falls at 2 s.
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "late_press";
  std::filesystem::create_directories(dir);
  for (const char* file : {"dial_fixture.so", "dial_fixture.cfg"})
    std::filesystem::copy_file(std::filesystem::path(TEST_MODULES_DIR) / file, dir / file,
                               std::filesystem::copy_options::overwrite_existing);
  std::ofstream(dir / "flight.txt") << "at 0 set obi_course_deg 1\nat 2 end\n";
  std::ofstream(dir / "dial_fixture.flight.txt") << "at 1 click dial 1 1\nat 2 click dial 1 1\n";
  try {
    BuiltInFlight(dir.string());
    ADD_FAILURE() << "a press at the end was taken";
  } catch (const ScenarioError& e) {
    // The message names the press's file and line, its time, the end's time and the file that set
    // that end.
    EXPECT_EQ(std::string(e.what()), (dir / "dial_fixture.flight.txt").string() +
                                         ":2: at 2 s, not before the flight's end at 2 s (" +
                                         (dir / "flight.txt").string() + ")");
  }
}

}  // namespace
}  // namespace host
