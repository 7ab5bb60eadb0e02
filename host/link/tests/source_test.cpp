// FlightGear as a Simulation's outside simulator, against the fake property
// server: which variables it gives, its clock, what the events write, the
// KAP140's power-up, sets from a scenario, and losing FlightGear.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/link/flightgear_source.h"
#include "host/link/tests/fake_flightgear.h"
#include "host/sim/event_effects.h"
#include "host/sim/simulation.h"
#include "host/sim/trace.h"

namespace host {
namespace {

using testing::FakeFlightGear;
using testing::FakeFlightGearScript;

// The layout with a run's key, as the link and the fake hold it.
const FlightGearLayout& Layout() {
  static const FlightGearLayout layout = [] {
    FlightGearLayout l = MakeFlightGearLayout(Catalogue());
    l.key = "test-run-key-0123456789";
    return l;
  }();
  return layout;
}

constexpr const char* kPower = "/systems/electrical/outputs/autopilot";
constexpr const char* kElapsed = "/sim/time/elapsed-sec";

// A c172p in cruise with its KAP140 powered (`power` volts).
FakeFlightGearScript Cruise(const char* power = "28") {
  FakeFlightGearScript s;
  s.values = {
      {"/orientation/pitch-deg", "5.5"},
      {"/instrumentation/altimeter/indicated-altitude-ft", "3000"},
      {"/instrumentation/altimeter/setting-inhg", "29.92"},
      {"/instrumentation/altimeter/setting-hpa", "1013.2"},
      {"/systems/static/pressure-inhg", "26.8"},
      {"/instrumentation/nav/radials/selected-deg", "240"},
      {kPower, power},
      {kElapsed, "100"},
  };
  return s;
}

// A short deadline only where a loss is the case: a loaded machine may hold
// the fake's records back for a while.
FlightGearSourceOptions At(int port, bool reconnect = false, int deadline_ms = 2000) {
  FlightGearSourceOptions o;
  o.link.port = port;
  o.link.key = Layout().key;
  o.link.deadline = std::chrono::milliseconds(deadline_ms);
  o.reconnect = reconnect;
  return o;
}

double Get(Variables& v, const char* name) {
  Variables::Target t;
  EXPECT_TRUE(v.Resolve(name, &t)) << name;
  return *t.value;
}

// "P V" as the property and the number.
std::pair<std::string, double> SetLine(const std::string& line) {
  const std::size_t space = line.rfind(' ');
  double value = NAN;
  std::from_chars(line.data() + space + 1, line.data() + line.size(), value);
  return {line.substr(0, space), value};
}

using Writes = std::vector<std::pair<std::string, double>>;
Writes SetsOf(const FakeFlightGear& server) {
  Writes out;
  for (const std::string& line : server.sets()) out.push_back(SetLine(line));
  return out;
}

// Each property's channel is its own: the writes of one poll arrive in no
// order of the queue's.
void ExpectWrites(const FakeFlightGear& server, Writes want, const std::string& what) {
  server.WaitForSets(want.size());
  Writes got = SetsOf(server);
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << what;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << what << ": " << want[i].first;
  }
}

TEST(FlightGearSource, GivesWhatFlightGearKnowsWithItsClockAndLeavesTheRestToTheHost) {
  FakeFlightGear server(Cruise(), Layout());
  FlightGearSource source(At(server.port()));
  Variables v;
  v.Set(700, 7);  // test_point_number: FlightGear has none
  source.Attach(v);
  InstallEventEffects(v, &source);
  source.Advance();
  EXPECT_EQ(Get(v, "pitch_deg"), -5.5);
  EXPECT_EQ(Get(v, "altitude_ft"), 3000);
  EXPECT_EQ(Get(v, "ap_master_bool"), 1);
  EXPECT_EQ(Get(v, "test_point_number"), 7);
  EXPECT_EQ(Get(v, "cg_position_frac"), FindVariable("cg_position_frac")->initial);
  // Its clock: the seconds FlightGear's elapsed time went on, none backwards.
  server.SetValue(kElapsed, "101.5");
  EXPECT_DOUBLE_EQ(source.Advance(), 1.5);
  server.SetValue(kElapsed, "101.5");
  EXPECT_DOUBLE_EQ(source.Advance(), 0);  // FlightGear paused
  EXPECT_TRUE(source.status().outside && source.status().connected);
  EXPECT_EQ(source.status().text, "FlightGear at 127.0.0.1:" + std::to_string(server.port()));
}

TEST(FlightGearSource, EventsWriteTheirEffectsOnlyWhereTheKap140CanTakeThem) {
  const std::string kLocks = "/autopilot/KAP140/locks/";
  const double setting = 29.92;
  struct Case {
    const char* what;
    const char* power;
    std::uint32_t event, word;
    Writes writes;
  } cases[] = {
      {"HDG: its roll axis on, the other roll modes out",
       "28",
       65807,
       0,
       {{kLocks + "roll-axis", 1},
        {kLocks + "hdg-hold", 1},
        {kLocks + "nav-hold", 0},
        {kLocks + "apr-hold", 0},
        {kLocks + "rev-hold", 0}}},
      {"HDG without power does nothing, as the KAP140's own button", "0", 65807, 0, {}},
      {"ALT holds the static pressure of the moment",
       "28",
       65808,
       0,
       {{"/autopilot/KAP140/settings/target-alt-pressure", 26.8},
        {kLocks + "pitch-axis", 1},
        {kLocks + "alt-hold", 1}}},
      {"the altitude target as the pressure the altimeter reads it at",
       "28",
       66124,
       5000,
       {{"/autopilot/KAP140/settings/target-alt-pressure", fg::PressureInhgFromAltitudeFt(5000, setting)}}},
      {"the vertical-speed target as a pressure rate",
       "28",
       66036,
       static_cast<std::uint32_t>(-500),
       {{"/autopilot/KAP140/settings/target-pressure-rate", 500.0 / 58000}}},
      {"LVL off takes the roll modes with it",
       "28",
       65817,
       0,
       {{kLocks + "roll-axis", 0},
        {kLocks + "hdg-hold", 0},
        {kLocks + "nav-hold", 0},
        {kLocks + "apr-hold", 0},
        {kLocks + "rev-hold", 0}}},
      {"the master switches the breaker, powered or not",
       "0",
       65792,
       0,
       {{"/controls/circuit-breakers/autopilot", 1}}},
      {"a click on nav's right zone turns the OBI course back a degree",
       "0",
       0x1009F,
       static_cast<std::uint32_t>(-1000),
       {{"/instrumentation/nav/radials/selected-deg", 239}}},
      {"ATT stays the host's", "28", 65804, 0, {}},
  };
  for (const Case& c : cases) {
    FakeFlightGear server(Cruise(c.power), Layout());
    FlightGearSource source(At(server.port()));
    Variables v;
    source.Attach(v);
    InstallEventEffects(v, &source);
    source.Advance();
    v.Raise(c.event, c.word, -1);
    source.Advance();  // the writes go with this poll
    ExpectWrites(server, c.writes, c.what);
  }
  // Where each event ends is chosen at start: FlightGear where it has
  // writes for it, the host's own effect where it has none.
  FakeFlightGear server(Cruise(), Layout());
  FlightGearSource source(At(server.port()));
  Variables v;
  source.Attach(v);
  InstallEventEffects(v, &source);
  source.Advance();
  v.Raise(65804, 0, -1);  // ATT
  EXPECT_EQ(Get(v, "ap_attitude_hold_bool"), 1);
  v.Raise(65807, 0, -1);                         // HDG
  EXPECT_EQ(Get(v, "ap_heading_hold_bool"), 0);  // until FlightGear shows it
  source.Advance();
  ASSERT_TRUE(server.WaitForSets(5));
}

TEST(FlightGearSource, APressThatSwitchesTheMasterOffAndOnLeavesTheBreakerClosed) {
  FakeFlightGear server(Cruise(), Layout());
  FlightGearSource source(At(server.port()));
  Variables v;
  source.Attach(v);
  InstallEventEffects(v, &source);
  source.Advance();
  v.Raise(65791, 0, -1);  // MasterRelease, then MasterEngage in the same press (HLD)
  v.Raise(65792, 0, -1);
  v.Raise(65809, 0, -1);  // LvlEngage, at once: the KAP140 never lost power
  source.Advance();
  ExpectWrites(
      server, {{"/controls/circuit-breakers/autopilot", 1}, {"/autopilot/KAP140/locks/roll-axis", 1}}, "HLD");
}

// The KAP140 resets every mode within half a second of its power coming up:
// what a press asks of it after the master waits until then.
TEST(FlightGearSource, ModesPressedWithTheMasterWaitUntilTheKap140HasComeOn) {
  FakeFlightGearScript script = Cruise("0");
  FakeFlightGear server(script, Layout());
  FlightGearSource source(At(server.port()));
  Variables v;
  source.Attach(v);
  InstallEventEffects(v, &source);
  source.Advance();
  v.Raise(65792, 0, -1);  // MasterEngage
  v.Raise(65808, 0, -1);  // AltEngage
  source.Advance();
  const Writes breaker = {{"/controls/circuit-breakers/autopilot", 1}};
  ExpectWrites(server, breaker, "the master alone at first");
  server.SetValue(kPower, "28");
  for (const char* elapsed : {"100.2", "100.5"}) {
    server.SetValue(kElapsed, elapsed);
    source.Advance();
    source.Advance();
    ExpectWrites(server, breaker, std::string("powered, still settling at ") + elapsed);
  }
  server.SetValue(kElapsed, "100.9");
  source.Advance();
  source.Advance();
  const Writes settled = {{"/controls/circuit-breakers/autopilot", 1},
                          {"/autopilot/KAP140/settings/target-alt-pressure", 26.8},
                          {"/autopilot/KAP140/locks/pitch-axis", 1},
                          {"/autopilot/KAP140/locks/alt-hold", 1}};
  ExpectWrites(server, settled, "after 0.6 s of power");
}

TEST(FlightGearSource, AScenarioSetsTheBugInFlightGearAndPinsWhatFlightGearCannotTake) {
  FakeFlightGear server(Cruise(), Layout());
  FlightGearSource source(At(server.port()));
  Variables v;
  source.Attach(v);
  InstallEventEffects(v, &source);
  source.Advance();
  Variables::Target bug, altitude;
  ASSERT_TRUE(v.Resolve("ap_heading_bug_deg", &bug) && v.Resolve("altitude_m", &altitude));
  EXPECT_TRUE(source.Take(bug.value, 45));
  *altitude.value = 1200;
  EXPECT_FALSE(source.Take(altitude.value, 1200));
  source.Advance();
  ExpectWrites(server, {{"/autopilot/settings/heading-bug-deg", 45}}, "the bug");
  EXPECT_EQ(*altitude.value, 1200);  // pinned: FlightGear's 914.4 m no longer reaches it
  source.Release(altitude.value);
  source.Advance();
  EXPECT_NEAR(*altitude.value, 3000 * 0.3048, 1e-9);
}

// An aircraft without the KAP140 (the ufo, whose generic electrical system
// feeds an autopilot bus all the same): its rows are unavailable, named once
// in the status, and its events refused, visibly, with nothing written into
// FlightGear's tree (a write would create the property there).
TEST(FlightGearSource, AnAircraftWithoutTheKap140RefusesItsEventsAndWritesNothing) {
  FakeFlightGearScript script = Cruise();
  for (std::string_view p : Layout().fields)
    if (p.starts_with("/autopilot/") || p.starts_with("/controls/circuit-breakers/"))
      script.values[std::string(p)] = "";
  FakeFlightGear server(script, Layout());
  FlightGearSource source(At(server.port()));
  Variables v;
  source.Attach(v);
  InstallEventEffects(v, &source);
  source.Advance();
  Variables::Target master, pitch;
  ASSERT_TRUE(v.Resolve("ap_master_bool", &master) && v.Resolve("pitch_deg", &pitch));
  EXPECT_TRUE(v.Unavailable(master.value));
  EXPECT_FALSE(v.Unavailable(pitch.value));
  const std::string& text = source.status().text;
  EXPECT_NE(text.find("; the aircraft lacks "), std::string::npos) << text;
  EXPECT_NE(text.find(" /autopilot/KAP140/locks/hdg-hold"), std::string::npos) << text;
  v.Raise(65807, 0, -1);  // HDG
  EXPECT_NE(source.status().text.find(
                "HdgEngage refused: the aircraft flying has no /autopilot/KAP140/locks/roll-axis"),
            std::string::npos)
      << source.status().text;
  Variables::Target bug;
  ASSERT_TRUE(v.Resolve("ap_heading_bug_deg", &bug));
  source.Take(bug.value, 90);  // a page's set of the heading bug
  for (int i = 0; i < 5; ++i) source.Advance();
  EXPECT_TRUE(server.sets().empty()) << server.sets().front();
  // The aircraft gets it: available again, the status says so.
  server.SetValue("/autopilot/KAP140/locks/roll-axis", "0");
  for (int i = 0; i < 100 && v.Unavailable(master.value); ++i) source.Advance();
  EXPECT_FALSE(v.Unavailable(master.value));
  EXPECT_EQ(Get(v, "ap_master_bool"), 1);
}

// An aircraft whose files declare no KAP140 and no flight model that
// computes the air (the ufo, as panelhost flightgear-options --aircraft read
// it): FlightGear is asked for none of it, so it makes no node of it; what
// it makes itself anyway (an airspeed indicator at rest, empty fuel tanks)
// is not read, the aircraft's own airspeed is; its autopilot's presses are
// refused naming the aircraft.
TEST(FlightGearSource, WhatTheAircraftDoesNotDeclareIsNeitherAskedForNorShownNorWritten) {
  const FlightGearAircraft ufo{"ufo",
                               {"flight-model/ufo", "instrument/airspeed-indicator", "instrument/altimeter",
                                "instrument/nav", "instrument/heading-indicator-fg"}};
  FlightGearLayout layout = MakeFlightGearLayout(Catalogue(), &ufo);
  layout.key = Layout().key;
  for (std::string_view p : layout.fields) EXPECT_FALSE(p.starts_with("/autopilot/KAP140")) << p;
  EXPECT_EQ(layout.settable, std::vector<std::string_view>{"/instrumentation/nav/radials/selected-deg"});
  FakeFlightGearScript script = Cruise();
  script.values["/velocities/airspeed-kt"] = "100";
  FakeFlightGear server(script, layout);
  FlightGearSourceOptions options = At(server.port());
  options.link.aircraft = ufo;
  FlightGearSource source(options);
  Variables v;
  source.Attach(v);
  InstallEventEffects(v, &source);
  source.Advance();
  auto unavailable = [&](const char* name) {
    Variables::Target t;
    EXPECT_TRUE(v.Resolve(name, &t)) << name;
    return v.Unavailable(t.value);
  };
  for (const char* lacked :
       {"fuel_main_gal", "mach_20480", "engine_rpm", "ap_master_bool", "ap_heading_bug_deg"})
    EXPECT_TRUE(unavailable(lacked)) << lacked;
  EXPECT_FALSE(unavailable("airspeed_indicated_kt"));
  EXPECT_EQ(Get(v, "airspeed_indicated_kt"), 100);
  EXPECT_EQ(Get(v, "altitude_ft"), 3000);
  EXPECT_NE(source.status().text.find("; the ufo lacks "), std::string::npos) << source.status().text;
  v.Raise(65807, 0, -1);  // HDG
  EXPECT_NE(source.status().text.find("the ufo has no KAP140: HdgEngage not available"), std::string::npos)
      << source.status().text;
  v.Raise(0x1009F, 1000, -1);  // the OBI's knob: the ufo has its NAV radio
  source.Advance();
  ExpectWrites(server, {{"/instrumentation/nav/radials/selected-deg", 241}}, "OBI step");
}

TEST(FlightGearSource, WithoutReconnectingALossThrowsNamingTheAddress) {
  auto silent = [] {
    FakeFlightGearScript s = Cruise();
    s.sending = false;
    return s;
  };
  auto sending = [](const char* property, const char* text) {
    FakeFlightGearScript s = Cruise();
    s.values[property] = text;
    return s;
  };
  struct Case {
    const char* what;
    FakeFlightGearScript script;
    const char* message;
  } cases[] = {
      {"nothing sent", silent(), " sent no record within 300 ms"},
      {"a value that is no number", sending("/orientation/pitch-deg", "level"),
       " sent /orientation/pitch-deg is 'level', not a finite number"},
      {"out of its range", sending("/orientation/pitch-deg", "91"),
       " sent /orientation/pitch-deg = 91: pitch_deg would be -91 deg, outside -90..90"},
      {"a clock of no flight", sending(kElapsed, "1e308"),
       " sent /sim/time/elapsed-sec = 1e+308, no clock of a flight"},
  };
  for (Case& c : cases) {
    FakeFlightGear server(c.script, Layout());
    std::string error;
    try {
      FlightGearSource source(At(server.port(), false, 300));
      Variables v;
      source.Attach(v);
      InstallEventEffects(v, &source);
      for (int i = 0; i < 3; ++i) source.Advance();
    } catch (const LinkError& e) {
      error = e.what();
    }
    EXPECT_EQ(error.rfind("simulator lost: FlightGear at 127.0.0.1:" + std::to_string(server.port()), 0), 0u)
        << c.what << ": " << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(FlightGearSource, ReconnectingItKeepsTheLastGoodValuesAndTheClockWhileFlightGearIsAway) {
  FakeFlightGear server(Cruise(), Layout());
  const int port = server.port();
  FlightGearSource source(At(port, true, 300));
  // Until its first record it waits, with no alarm: nothing was lost.
  EXPECT_FALSE(source.status().connected);
  EXPECT_TRUE(source.status().waiting);
  EXPECT_EQ(source.status().text.rfind("waiting for FlightGear at 127.0.0.1:" + std::to_string(port), 0), 0u)
      << source.status().text;
  Variables v;
  source.Attach(v);
  InstallEventEffects(v, &source);
  for (int i = 0; i < 2000 && !source.status().connected; ++i) {
    source.Advance();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(source.status().connected);
  EXPECT_EQ(Get(v, "pitch_deg"), -5.5);
  struct Fault {
    const char* what;
    const char* property;
    const char* text;
    const char* status;
  } faults[] = {
      {"a stall", nullptr, nullptr, "sent no record within 300 ms"},
      {"nan", "/orientation/pitch-deg", "nan", "/orientation/pitch-deg is 'nan'"},
      {"out of range", "/instrumentation/altimeter/indicated-altitude-ft", "1e9",
       "altitude_ft would be 1000000000 ft"},
  };
  for (const Fault& f : faults) {
    if (f.property)
      server.SetValue(f.property, f.text);
    else
      server.SetSending(false);
    for (int i = 0; i < 100 && source.status().connected; ++i) source.Advance();  // those sent before
    EXPECT_FALSE(source.status().connected) << f.what;
    EXPECT_EQ(
        source.status().text.rfind("simulator lost: FlightGear at 127.0.0.1:" + std::to_string(port), 0), 0u)
        << source.status().text;
    EXPECT_NE(source.status().text.find(f.status), std::string::npos) << source.status().text;
    EXPECT_EQ(Get(v, "pitch_deg"), -5.5) << f.what;  // the last good values
    EXPECT_EQ(Get(v, "altitude_ft"), 3000) << f.what;
    v.Raise(65807, 0, -1);  // HDG meanwhile: nothing takes it
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(source.Advance(), 1.0 / kUpdatesPerSecond) << f.what;

    // FlightGear back (restarted: its clock starts again).
    server.Restart();
    server.SetValue("/orientation/pitch-deg", "2");
    server.SetValue("/instrumentation/altimeter/indicated-altitude-ft", "3000");
    server.SetValue(kElapsed, "7");
    server.SetSending(true);
    double seconds = -1;
    for (int i = 0; i < 2000 && !source.status().connected; ++i) {
      seconds = source.Advance();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(source.status().connected) << f.what << ": " << source.status().text;
    EXPECT_FALSE(source.status().waiting);
    EXPECT_EQ(source.status().text, "FlightGear at 127.0.0.1:" + std::to_string(port) + " (again)");
    EXPECT_DOUBLE_EQ(seconds, 1.0 / kUpdatesPerSecond) << f.what;  // on from where it was, not back to 7 s
    EXPECT_EQ(Get(v, "pitch_deg"), -2) << f.what;
    server.SetValue("/orientation/pitch-deg", "5.5");
    source.Advance();
  }
  EXPECT_TRUE(server.sets().empty()) << server.sets().front();
}

// The whole default panel against the fake FlightGear.
class PanelOnFakeFlightGear : public ::testing::Test {
 protected:
  void Fly(FakeFlightGearScript script, const std::string& scenario_text, bool reconnect = false) {
    server_ = std::make_unique<FakeFlightGear>(std::move(script), Layout());
    sim_ = std::make_unique<Simulation>(ParsePanel(DefaultPanelText(MODULES_DIR), "<default panel>"),
                                        MODULES_DIR, ParseScenario(scenario_text, "<test>"),
                                        std::make_unique<FlightGearSource>(At(server_->port(), reconnect)));
  }
  // The product's panel: a build with other modules has other gauges.
  void SetUp() override {
    const std::string panel = DefaultPanelText(MODULES_DIR);
    for (const char* gauge : {"!nav,", "!autopilot,"})
      if (panel.find(gauge) == std::string::npos) GTEST_SKIP() << "the built-in panel has no gauge " << gauge;
  }
  // Whether the autopilot's annunciator with this lit image shows it.
  bool Lit(int resource_id) {
    for (const TreeEntry& e : *sim_->host().FindGauge("autopilot")->tree)
      if (e.element->kind == kIconElementKind && e.element->resource_id == resource_id)
        return e.state->image == 0;
    ADD_FAILURE() << "no annunciator " << resource_id;
    return false;
  }
  std::unique_ptr<FakeFlightGear> server_;
  std::unique_ptr<Simulation> sim_;
};

TEST_F(PanelOnFakeFlightGear, APressLightsItsLampOnlyWhenFlightGearTookIt) {
  constexpr int kHdgLamp = 5296;
  for (bool takes : {false, true}) {
    FakeFlightGearScript script = Cruise();
    script.apply_sets = takes;
    Fly(script, "at 0 click autopilot 195 39\n");  // HDG
    for (int i = 0; i < 6; ++i) sim_->Step();
    EXPECT_EQ(Lit(kHdgLamp), takes) << (takes ? "FlightGear took it" : "FlightGear did not");
  }
}

TEST_F(PanelOnFakeFlightGear, TheTickCountFollowsFlightGearsClock) {
  Fly(Cruise(), "");
  sim_->Step();
  const double start = sim_->host().variables().Get(1);
  for (const auto& [elapsed, ticks] : {std::pair{"100.5", 9.0}, {"100.5", 9.0}, {"102", 36.0}}) {
    server_->SetValue(kElapsed, elapsed);
    sim_->Step();
    EXPECT_EQ(sim_->host().variables().Get(1) - start, ticks) << elapsed;
  }
  EXPECT_DOUBLE_EQ(sim_->now(), 2.0);
}

// A readout that reads what the aircraft lacks is flagged by the host,
// whatever the gauge made of the value: in its element's state (which the
// pictures draw hatched) and in the trace.
TEST_F(PanelOnFakeFlightGear, ReadoutsOfWhatTheAircraftLacksAreFlagged) {
  auto flagged = [&] {
    int n = 0;
    for (const auto& g : sim_->host().gauges())
      for (const TreeEntry& e : *g->tree) n += e.state->unavailable;
    return n;
  };
  Fly(Cruise(), "");
  for (int i = 0; i < 3; ++i) sim_->Step();
  EXPECT_EQ(flagged(), 0);
  FakeFlightGearScript lacking = Cruise();
  for (std::string_view p : Layout().fields)
    if (p.starts_with("/engines/") || p.starts_with("/autopilot/") || p == kPower)
      lacking.values[std::string(p)] = "";
  Fly(lacking, "");
  std::ostringstream trace;
  TraceWriter writer(trace);
  for (int i = 0; i < 3; ++i) {
    sim_->Step();
    writer.AfterUpdate(*sim_);
  }
  EXPECT_GT(flagged(), 0);
  EXPECT_NE(trace.str().find("\"unavailable\":true"), std::string::npos);
  // The aircraft gets them: the flags go.
  for (const auto& [property, text] : lacking.values)
    if (text.empty())
      server_->SetValue(property, Cruise().values.count(property) ? Cruise().values[property] : "0");
  for (int i = 0; i < 100 && flagged() > 0; ++i) sim_->Step();
  EXPECT_EQ(flagged(), 0);
}

// serve's way: FlightGear goes away while the recorder runs; the panel goes
// on with the last values and the recorder keeps writing its rows, whole.
TEST_F(PanelOnFakeFlightGear, WhileFlightGearIsLostTheRecorderGoesOnWithTheLastValues) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "lost_recorder";
  std::filesystem::create_directories(folder);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  Fly(Cruise(), "at 0 click us 55 9\n", true);  // recording on
  // Heard first: serve's source starts waiting, and a loaded machine may
  // hold the fake's first record back.
  sim_->Step();
  for (int i = 0; i < 2000 && !sim_->source_status().connected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sim_->Step();
  }
  ASSERT_TRUE(sim_->source_status().connected);
  server_->SetSending(false);  // FlightGear goes away
  for (int i = 0; i < 2 * kUpdatesPerSecond; ++i) sim_->Step();
  EXPECT_FALSE(sim_->source_status().connected);
  sim_.reset();  // the recorder's file closes
  std::filesystem::current_path(previous);
  std::ifstream log(folder / "data_log.txt");
  std::vector<std::string> rows;
  for (std::string line; std::getline(log, line);)
    if (!line.empty() && line.front() == ' ') rows.push_back(line);
  // Two seconds at 18 ticks a second, a row every 9 ticks.
  EXPECT_GE(rows.size(), 3u);
  for (const std::string& row : rows)
    EXPECT_NE(row.find("\t 3000\t"), std::string::npos) << row;  // the last altitude
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace host
