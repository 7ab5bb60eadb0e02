// A flight recorded and re-flown writes the same trace, byte for byte: the
// host's free flight and a flight against a fake FlightGear, each with a
// pilot's presses on every zone of every gauge and an input between updates,
// as a page makes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "host/link/flightgear_source.h"
#include "host/link/tests/fake_flightgear.h"
#include "host/records/recorder.h"
#include "host/records/recording.h"
#include "host/records/replay.h"
#include "host/sim/free_flight.h"
#include "host/sim/trace.h"

namespace host {
namespace {

namespace fs = std::filesystem;

const FlightGearLayout& Layout() {
  static const FlightGearLayout layout = MakeFlightGearLayout(Catalogue());
  return layout;
}

PanelConfig Panel() { return ParsePanel(DefaultPanelText(MODULES_DIR), "<default panel>"); }

// Flies `updates` updates with a recorder, pressing the middle of each zone of
// each gauge in turn between updates and setting the pilot's bank now and
// then; `between` runs before each update. Returns the trace.
std::string FlyRecorded(const std::string& file, std::unique_ptr<OutsideSimulator> outside, int updates,
                        const std::function<void(int)>& between) {
  FlightInfo info;
  info.source = outside ? "FlightGear" : "host";
  info.scenario = "<free flight>";
  info.panel = Panel();
  info.modules_dir = MODULES_DIR;
  const Scenario scenario = ParseScenario(outside ? "" : FreeFlightScenarioText(), "<free flight>");
  std::unique_ptr<Simulation> sim =
      outside ? std::make_unique<Simulation>(info.panel, MODULES_DIR, scenario, std::move(outside),
                                             std::string(), std::make_unique<Recorder>(file, info))
              : std::make_unique<Simulation>(info.panel, MODULES_DIR, scenario, true, std::string(),
                                             std::make_unique<Recorder>(file, info));
  std::ostringstream trace;
  TraceWriter writer(trace);
  std::vector<std::tuple<int, int, int>> zones;
  for (const auto& g : sim->host().gauges())
    for (const MouseZone& z : g->zones) zones.emplace_back(g->index, z.x + z.width / 2, z.y + z.height / 2);
  for (int i = 0; i < updates; ++i) {
    between(i);
    if (i % 5 == 2 && !zones.empty()) {
      const auto [gauge, x, y] = zones[static_cast<std::size_t>(i / 5) % zones.size()];
      sim->host().Mouse(gauge, x, y, i % 10 == 2 ? MouseClick : MouseStepUp);
    }
    if (i % 17 == 3) sim->Set("pilot_bank_deg", -20.0 + i % 40);
    sim->Step();
    writer.AfterUpdate(*sim);
  }
  return trace.str();
}

std::string Replayed(const std::string& file) {
  const Recording recording = ReadRecording(file);
  auto sim = MakeReplay(recording, MODULES_DIR);
  std::ostringstream trace;
  TraceWriter writer(trace);
  Replay(recording, *sim, &writer);
  return trace.str();
}

TEST(Replay, TheHostsFreeFlightWithAPilotsPressesGivesTheSameTrace) {
  const std::string file = (fs::path(::testing::TempDir()) / "free_flight_replay.db").string();
  const std::string flown = FlyRecorded(file, nullptr, 400, [](int) {});
  EXPECT_EQ(Replayed(file), flown);
}

TEST(Replay, AFlightAgainstFlightGearGivesTheSameTrace) {
  testing::FakeFlightGearScript script;
  // A c172p in cruise with its KAP140 powered.
  script.values = {{"/orientation/pitch-deg", "5.5"},
                   {"/instrumentation/altimeter/indicated-altitude-ft", "3000"},
                   {"/instrumentation/altimeter/setting-inhg", "29.92"},
                   {"/instrumentation/altimeter/setting-hpa", "1013.2"},
                   {"/systems/static/pressure-inhg", "26.8"},
                   {"/instrumentation/nav/radials/selected-deg", "240"},
                   {"/systems/electrical/outputs/autopilot", "28"},
                   {"/sim/time/elapsed-sec", "100"}};
  testing::FakeFlightGear server(script, Layout());
  FlightGearSourceOptions options;
  options.link.port = server.port();
  const std::string file = (fs::path(::testing::TempDir()) / "flightgear_replay.db").string();
  // FlightGear's clock as it goes: at times standing, at times leaping.
  const std::string flown = FlyRecorded(file, std::make_unique<FlightGearSource>(options), 200, [&](int i) {
    server.SetValue("/sim/time/elapsed-sec", std::to_string(100 + (i / 3) * 0.07 + (i / 50) * 1.3));
    server.SetValue("/instrumentation/altimeter/indicated-altitude-ft", std::to_string(3000 + i * 1.7));
  });
  EXPECT_EQ(Replayed(file), flown);
  // The source in the recording's own words once heard, not the wait before.
  EXPECT_EQ(ReadRecording(file).source_text, "FlightGear at 127.0.0.1:" + std::to_string(server.port()));
}

}  // namespace
}  // namespace host
