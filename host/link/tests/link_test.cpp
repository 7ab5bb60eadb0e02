#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <set>
#include <string>

#include "host/sim/catalogue.h"
#include "host/link/flightgear_link.h"
#include "host/link/flightgear_source.h"
#include "host/link/tests/fake_property_server.h"
#include "host/sim/simulation.h"
#include "host/test_support/thread_allocations.h"

// The test thread's own allocations: the fake server's thread makes its own.
using test_support::ThreadAllocations;

namespace host {
namespace {

using testing::FakePropertyServer;
using testing::FakeServerScript;

LinkOptions At(const FakePropertyServer& server, int deadline_ms = 2000) {
  LinkOptions o;
  o.port = server.port();
  o.deadline = std::chrono::milliseconds(deadline_ms);
  return o;
}

double Value(const FlightGearLink& link, const LinkSample& sample, std::string_view name) {
  const int row = link.RowIndex(name);
  EXPECT_GE(row, 0) << name;
  return row >= 0 ? sample.values[static_cast<std::size_t>(row)] : 0;
}

// What the c172p answered on a flight (texts as FlightGear wrote them).
FakeServerScript Cruise() {
  FakeServerScript s;
  s.values = {
      {"/orientation/pitch-deg", "5.50441068"},
      {"/orientation/roll-deg", "-29.23440311"},
      {"/engines/engine/oil-temperature-degf", "100.0009242"},
      {"/engines/engine/mp-inhg", "16.63940386"},
      {"/engines/engine/oil-pressure-psi", "71.8054272"},
      {"/instrumentation/altimeter/indicated-altitude-ft", "2721.583635"},
      {"/instrumentation/airspeed-indicator/indicated-speed-kt", "80.57941828"},
      {"/instrumentation/nav/radials/actual-deg", "90"},
      {"/velocities/vertical-speed-fps", "-12.74495127"},
      {"/autopilot/KAP140/settings/target-alt-pressure", "27.85615231"},
      {"/instrumentation/altimeter/setting-inhg", "29.97269627"},
      {"/systems/electrical/outputs/autopilot", "28"},
      {"/autopilot/KAP140/locks/hdg-hold", "true"},
      {"/autopilot/KAP140/locks/alt-hold", "false"},
      {"/fdm/jsbsim/fcs/rudder-pos-rad", "-0.005584"},
      {"/fdm/jsbsim/propulsion/engine/blade-angle", "22"},
      {"/sim/time/elapsed-sec", "68.73"},
  };
  return s;
}

TEST(FlightGearConversions, AltitudeAndStaticPressureFollowTheStandardAtmosphere) {
  // The standard atmosphere's table: 29.92 inHg at sea level.
  struct Case {
    double feet, inhg;
  } cases[] = {{0, 29.9213}, {5000, 24.8959}, {10000, 20.5770}};
  for (const Case& c : cases) {
    EXPECT_NEAR(fg::AltitudeFtFromPressureInhg(c.inhg, 29.9213), c.feet, 2) << c.feet;
    EXPECT_NEAR(fg::PressureInhgFromAltitudeFt(c.feet, 29.9213), c.inhg, 0.002) << c.feet;
  }
  // A higher altimeter setting reads higher: about 1000 ft per inHg down low.
  EXPECT_NEAR(fg::AltitudeFtFromPressureInhg(29.9213, 30.9213), 920, 40);
  // The KAP140 clears its target to 0: no altitude, not 145000 ft.
  EXPECT_EQ(fg::AltitudeFtFromPressureInhg(0, 29.92), 0);
}

TEST(FlightGearConversions, EventValuesBecomePropertyValues) {
  struct Case {
    const char* what;
    double (*compute)(double, double);
    double value, reference, expected;
  } cases[] = {
      {"a click up turns the course one degree", fg::CourseStepped, 1000, 240, 241},
      {"a click down past north wraps", fg::CourseStepped, -1000, 0.5, 359.5},
      {"up past north wraps", fg::CourseStepped, 1000, 359.5, 0.5},
      {"the KAP140's rate of 500 ft/min", fg::PressureRateForFpm, 500, 0, -500.0 / 58000},
      {"ALT holds what the reference reads", fg::Present, 1234, 27.5, 27.5},
      {"a target of 5000 ft at standard setting", fg::TargetPressureForFeet, 5000, 29.9213, 24.8959},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.compute(c.value, c.reference), c.expected, 1e-3) << c.what;
}

TEST(FlightGearLink, PollConvertsEveryAnswerToCatalogueUnits) {
  FakePropertyServer server(Cruise());
  FlightGearLink link(At(server));
  const LinkSample& s = link.Poll();
  struct Case {
    const char* name;
    double expected;
  } cases[] = {
      {"pitch_deg", -5.50441068},  // nose down positive
      {"bank_deg", -29.23440311},
      {"oil_temp_degr", 100.0009242 + 459.67},
      {"manifold_pressure_psf", 16.63940386 * 70.726206},
      {"oil_pressure_psf", 71.8054272 * 144},
      {"altitude_ft", 2721.583635},
      {"altitude_m", 2721.583635 * 0.3048},
      {"airspeed_indicated_kt", 80.57941828},
      {"airspeed_indicated_mph", 80.57941828 * 1.150779448},
      {"airspeed_bound_kt", 80.57941828},
      {"rad1_radial_turn65536", 16384},
      {"vertical_speed_m256ps", -12.74495127 * 0.3048 * 256},
      {"ap_altitude_target_ft", 2012.47},  // the altimeter read 2013 ft as ALT took this pressure
      {"ap_master_bool", 1},
      {"ap_heading_hold_bool", 1},
      {"ap_altitude_hold_bool", 0},
      {"rudder_deflection_rad", 0.005584},
      {"prop_blade_angle_rad", 22 * 3.14159265358979 / 180},
      {"engine_rpm", 0},  // no value: read as FlightGear reads it
  };
  for (const Case& c : cases)
    EXPECT_NEAR(Value(link, s, c.name), c.expected, 0.5e-3 * (1 + std::abs(c.expected))) << c.name;
  EXPECT_DOUBLE_EQ(s.elapsed_s, 68.73);
}

TEST(FlightGearLink, KeepsTheKap140OffBelowItsSupplyVoltage) {
  for (const auto& [volts, on] : {std::pair{"7.9", 0.0}, {"8", 1.0}, {"0", 0.0}}) {
    FakeServerScript script;
    script.values["/systems/electrical/outputs/autopilot"] = volts;
    FakePropertyServer server(script);
    FlightGearLink link(At(server));
    EXPECT_EQ(Value(link, link.Poll(), "ap_master_bool"), on) << volts << " V";
  }
}

TEST(FlightGearLink, AsksForEachPropertyOnceAPoll) {
  FakePropertyServer server(Cruise());
  FlightGearLink link(At(server));
  link.Poll();
  const std::vector<std::string> lines = server.received();
  std::multiset<std::string> asked(lines.begin(), lines.end());
  ASSERT_GE(asked.count("data"), 1u);  // every connection in data mode first
  asked.erase("data");
  const std::vector<const CatalogueRow*> rows = FlightGearRows(Catalogue());
  for (const CatalogueRow* row : rows)
    EXPECT_EQ(asked.count("get " + std::string(row->flightgear.property)), 1u) << row->flightgear.property;
  EXPECT_EQ(asked.count("get /instrumentation/altimeter/setting-inhg"), 1u);  // a reference
  EXPECT_EQ(asked.count("get /systems/static/pressure-inhg"), 1u);            // an event's reference
  EXPECT_EQ(asked.count("get /sim/time/elapsed-sec"), 1u);
  EXPECT_LT(asked.size(), rows.size());  // shared properties asked once
}

TEST(FlightGearLink, ServesATableOfItsOwn) {
  // Elapsed time as a row too: still asked once, and still the sample's time.
  // A row without a FlightGear property and an event are no rows of the link.
  constexpr CatalogueRow rows[] = {
      {.token = 1, .name = "clock_ms", .flightgear = {"/sim/time/elapsed-sec", 1000}},
      {.token = 2, .name = "host_own"},
      {.token = 3, .name = "pitch_deg", .flightgear = {"/orientation/pitch-deg", -1}},
      {.event = 4, .name = "Step"}};
  const CatalogueRow* pointers[] = {&rows[0], &rows[1], &rows[2], &rows[3]};
  FakePropertyServer server(Cruise());
  FlightGearLink link(At(server), pointers);
  ASSERT_EQ(link.rows().size(), 2u);
  const LinkSample& s = link.Poll();
  EXPECT_DOUBLE_EQ(s.elapsed_s, 68.73);
  EXPECT_DOUBLE_EQ(s.values[0], 68730);
  EXPECT_DOUBLE_EQ(s.values[1], -5.50441068);
  std::vector<std::string> gets;
  for (const std::string& line : server.received())
    if (line.rfind("get ", 0) == 0) gets.push_back(line);
  EXPECT_EQ(gets, (std::vector<std::string>{"get /sim/time/elapsed-sec", "get /orientation/pitch-deg"}));
}

TEST(FlightGearLink, PollsAgainAndAgainWithoutAllocating) {
  FakeServerScript script = Cruise();
  script.split_answers = true;  // answers arrive in pieces across reads
  FakePropertyServer server(script);
  FlightGearLink link(At(server));
  link.Poll();
  const long before = ThreadAllocations();
  for (int i = 0; i < 20; ++i) {
    if (i % 2) link.Queue("/autopilot/settings/heading-bug-deg", i);  // as a press does
    ASSERT_DOUBLE_EQ(link.Poll().elapsed_s, 68.73);
  }
  EXPECT_EQ(ThreadAllocations() - before, 0);
}

TEST(FlightGearLink, SetSendsOneLineAndPollsStayInStep) {
  FakePropertyServer server(Cruise());
  FlightGearLink link(At(server));
  link.Set("/autopilot/KAP140/locks/hdg-hold", 1);
  link.Set("/autopilot/settings/heading-bug-deg", 123.5);
  EXPECT_DOUBLE_EQ(link.Poll().elapsed_s, 68.73);
  std::vector<std::string> sets;
  for (const std::string& line : server.received())
    if (line.rfind("get ", 0) != 0 && line != "data") sets.push_back(line);
  EXPECT_EQ(sets, (std::vector<std::string>{"set /autopilot/KAP140/locks/hdg-hold 1",
                                            "set /autopilot/settings/heading-bug-deg 123.5"}));
  // A path with a space would smuggle in another command.
  EXPECT_THROW(link.Set("/a quit", 1), LinkError);
  EXPECT_THROW(link.Set("/a\r\nquit", 1), LinkError);
  EXPECT_THROW(link.Queue("/a quit", 1), LinkError);
}

TEST(FlightGearLink, QueuedSetsGoOutInFrontOfThePollsRequestsLastOneWinning) {
  FakePropertyServer server(Cruise());
  FlightGearLink link(At(server));
  link.Poll();
  const std::size_t before = server.received().size();
  link.Queue("/controls/circuit-breakers/autopilot", 0);
  link.Queue("/instrumentation/nav/radials/selected-deg", 241);
  link.Queue("/controls/circuit-breakers/autopilot", 1);                      // the breaker never opens
  EXPECT_EQ(link.Present("/instrumentation/nav/radials/selected-deg"), 241);  // queued, not yet sent
  EXPECT_TRUE(std::isnan(link.Present("/no/such/property")));
  EXPECT_EQ(server.received().size(), before);  // nothing sent before the poll
  link.Poll();
  std::vector<std::string> lines = server.received();
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
  // The first connection's write: the sets, then its gets, in one piece
  // (the other connection's lines may come in between anywhere else).
  const auto first_set = std::find(lines.begin(), lines.end(), "set /controls/circuit-breakers/autopilot 1");
  ASSERT_GE(std::distance(first_set, lines.end()), 3);
  EXPECT_EQ(first_set[1], "set /instrumentation/nav/radials/selected-deg 241");
  EXPECT_EQ(first_set[2].rfind("get ", 0), 0u);
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("set ", 0) == 0; }),
      2);
  EXPECT_EQ(link.Present("/instrumentation/nav/radials/selected-deg"), 0);  // what the server answered
}

TEST(FlightGearLink, RefusedConnectionNamesTheAddress) {
  LinkOptions o;
  o.port = FakePropertyServer::UnusedPort();
  try {
    FlightGearLink link(o);
    FAIL() << "connected to a port nobody listens on";
  } catch (const LinkError& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(o.port)), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
}

TEST(FlightGearLink, UnansweredConnectionGivesUpAfterItsTimeout) {
  testing::FullListener listener;
  LinkOptions o;
  o.port = listener.port();
  o.connect_timeout = std::chrono::milliseconds(200);
  try {
    FlightGearLink link(o);
    FAIL() << "connected to a listener that takes no connection";
  } catch (const LinkError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot connect to FlightGear at 127.0.0.1:" +
                                         std::to_string(o.port) + ": no answer within 200 ms"),
              std::string::npos)
        << e.what();
  }
}

TEST(FlightGearLink, BrokenAnswersEndTheLinkWithTheReason) {
  auto closing_after = [](int answers) {
    FakeServerScript s;
    s.close_after_answers = answers;
    return s;
  };
  auto stalling = [] {
    FakeServerScript s;
    s.stall = true;
    return s;
  };
  auto answering = [](const char* property, const char* text) {
    FakeServerScript s;
    s.values[property] = text;
    return s;
  };
  struct Case {
    const char* what;
    FakeServerScript script;
    const char* message;
  } cases[] = {
      {"dropped mid-answer", closing_after(5), "closed the connection (5 of "},
      // More than a connection's share, fewer than two polls' worth.
      {"dropped in the second poll", closing_after(30), "closed the connection ("},
      {"stalled", stalling(), "did not answer within 300 ms (0 of "},
      {"unparseable", answering("/engines/engine/rpm", "2400 rpm"),
       "/engines/engine/rpm is '2400 rpm', not a number"},
      {"a string", answering("/orientation/roll-deg", "level"), "/orientation/roll-deg is 'level'"},
  };
  for (Case& c : cases) {
    FakePropertyServer server(c.script);
    FlightGearLink link(At(server, 300));
    std::string first;
    try {
      for (int i = 0; i < 3; ++i) link.Poll();
    } catch (const LinkError& e) {
      first = e.what();
    }
    EXPECT_NE(first.find(c.message), std::string::npos) << c.what << ": " << first;
    EXPECT_NE(first.find("127.0.0.1:" + std::to_string(server.port())), std::string::npos)
        << c.what << ": " << first;
    // Broken for good: later answers could belong to earlier requests.
    try {
      link.Poll();
      ADD_FAILURE() << c.what << ": polled after the failure";
    } catch (const LinkError& e) {
      EXPECT_EQ(first, e.what()) << c.what;
    }
    EXPECT_THROW(link.Set("/controls/flight/flaps", 0), LinkError) << c.what;
    EXPECT_THROW(link.Queue("/controls/flight/flaps", 0), LinkError) << c.what;
  }
}

TEST(FlightGearLink, ReadsFlightGearValueTexts) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.886229543", true, 1.886229543},
      {"-0", true, 0},
      {"4.659095045e-310", true, 4.659095045e-310},
      {"true", true, 1},
      {"false", true, 0},
      {"", true, 0},
      {"28", true, 28},
      {"1e400", false, 0},
      {" 1", false, 0},
      {"1,5", false, 0},
      {"SFO", false, 0},
      {"True", false, 0},
  };
  for (const Case& c : cases) {
    double v = -1;
    EXPECT_EQ(ParsePropertyValue(c.text, &v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << "'" << c.text << "'";
    }
  }
}

// The whole update against FlightGear (poll, values, the gauges' update)
// makes no allocation once under way, and neither does a press's writes.
TEST(FlightGearSource, AnUpdateOfTheDefaultPanelAllocatesNothing) {
  FakeServerScript script = Cruise();
  script.split_answers = true;
  FakePropertyServer server(script);
  FlightGearSourceOptions options;
  options.link = At(server);
  Simulation sim(ParsePanel(DefaultPanelText(MODULES_DIR), "<default panel>"), MODULES_DIR,
                 ParseScenario("", "<test>"), std::make_unique<FlightGearSource>(options));
  for (int i = 0; i < 3; ++i) sim.Step();
  GaugeInstance* nav = sim.host().FindGauge("nav");
  const long before = ThreadAllocations();
  for (int i = 0; i < 20; ++i) {
    if (i == 10) sim.host().Mouse(nav->index, 18, 25, MouseClick);  // turns the OBI course
    sim.Step();
  }
  EXPECT_EQ(ThreadAllocations() - before, 0);
}

}  // namespace
}  // namespace host
