// The default panel flown against a real FlightGear (started once by
// flightgear_fixture.sh, which sets FLIGHTGEAR_PORT): a Simulation with the
// FlightGear source, paced at 18 updates a second as `panelhost run --sim`
// paces it, checked against FlightGear's properties read directly on a
// second link, from records FlightGear sends to a port of their own. Clicks go through the host's mouse
// dispatch at face points.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/link/flightgear_source.h"
#include "host/sim/simulation.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// Face points of the default scenario (host/sim/defaults.cpp).
struct Point {
  const char* gauge;
  int x, y;
};
constexpr Point kOn = {"autopilot", 125, 39}, kHdg = {"autopilot", 195, 39}, kAlt = {"autopilot", 335, 562},
                kHld = {"autopilot", 475, 562}, kNavPlus = {"nav", 18, 25}, kNavMinus = {"nav", 55, 25},
                kRecord = {"us", 55, 9};
// The autopilot's lamps by their lit image (gauges/mode_controller/face_layout.h).
constexpr int kOnLamp = 5152, kHdgLamp = 5296, kLvlLamp = 5280, kAltLamp = 5168, kHldLamp = 5312;

// The run's key, from the protocol files FlightGear was started with.
std::string Key() {
  std::string key;
  if (const char* data = std::getenv("FLIGHTGEAR_DATA"))
    ReadFlightGearKey(MakeFlightGearLayout(Catalogue()), data, &key);
  return key;
}

int Port() {
  const char* port = std::getenv("FLIGHTGEAR_PORT");
  return port ? std::atoi(port) : 0;
}

// Where the run leaves what it writes: beside FlightGear's log.
std::filesystem::path Artifacts() {
  const char* log = std::getenv("FLIGHTGEAR_LOG");
  return log ? std::filesystem::path(log).parent_path() : std::filesystem::temp_directory_path();
}

// FlightGear's properties as they are, on a link of the test's own: the
// records FlightGear sends to a second port (FLIGHTGEAR_CHECK_PORT).
class Direct {
 public:
  Direct() {
    LinkOptions o;
    const char* port = std::getenv("FLIGHTGEAR_CHECK_PORT");
    o.port = port ? std::atoi(port) : 0;
    o.key = Key();
    link_.emplace(o);
  }
  const LinkSample& Poll() { return link_->Poll(); }
  double operator[](const char* property) const { return link_->Present(property); }

 private:
  std::optional<FlightGearLink> link_;
};

double AngleBetween(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

class PanelOnFlightGear : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Port() || !std::getenv("FLIGHTGEAR_CHECK_PORT"))
      GTEST_SKIP() << "no FlightGear: run through flightgear_fixture.sh";
    direct_ = std::make_unique<Direct>();
    FlightGearSourceOptions options;
    options.link.port = Port();
    options.link.key = Key();
    auto source = std::make_unique<FlightGearSource>(options);
    source_ = source.get();
    sim_ = std::make_unique<Simulation>(ParsePanel(DefaultPanelText(MODULES_DIR), "<default panel>"),
                                        MODULES_DIR, ParseScenario("", "<test>"), std::move(source));
    // The product's panel: a build with other modules has other gauges.
    for (const char* gauge : {"nav", "autopilot", "us", "kt"})
      if (!sim_->host().FindGauge(gauge)) GTEST_SKIP() << "the built-in panel has no gauge " << gauge;
    next_ = Clock::now();
  }
  // One update, 18 a second as `panelhost run --sim` makes them.
  void Step() {
    std::this_thread::sleep_until(next_);
    next_ = std::max(next_ + std::chrono::microseconds(1000000 / kUpdatesPerSecond), Clock::now());
    sim_->Step();
  }
  void StepFor(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * kUpdatesPerSecond); ++i) Step();
  }
  void Click(Point p) {
    GaugeInstance* g = sim_->host().FindGauge(p.gauge);
    ASSERT_NE(g, nullptr) << p.gauge;
    EXPECT_TRUE(sim_->host().Mouse(g->index, p.x, p.y, MouseClick).reached)
        << p.gauge << " " << p.x << "," << p.y;
  }
  // The readout text of the gauge's string element at (x, y).
  std::string Text(const char* gauge, int x, int y) {
    for (const TreeEntry& e : *sim_->host().FindGauge(gauge)->tree)
      if (e.element->kind == kStringElementKind && e.element->position_x == x && e.element->position_y == y) {
        const char* text;  // a packed record's pointer, copied before use
        std::memcpy(&text, &reinterpret_cast<const StringElement*>(e.element)->text, sizeof text);
        return text;
      }
    ADD_FAILURE() << "no readout at " << gauge << " " << x << "," << y;
    return "";
  }
  bool Lit(int lamp) {
    for (const TreeEntry& e : *sim_->host().FindGauge("autopilot")->tree)
      if (e.element->kind == kIconElementKind && e.element->resource_id == lamp) return e.state->image == 0;
    ADD_FAILURE() << "no lamp " << lamp;
    return false;
  }
  double Variable(const char* name) {
    Variables::Target t;
    EXPECT_TRUE(sim_->host().variables().Resolve(name, &t)) << name;
    return *t.value;
  }
  // Steps until `done` holds, at most `seconds`; returns the seconds it took, or -1.
  template <typename Done>
  double StepUntil(double seconds, Done done) {
    for (int i = 0; i < static_cast<int>(seconds * kUpdatesPerSecond); ++i) {
      Step();
      if (done()) return (i + 1.0) / kUpdatesPerSecond;
    }
    return -1;
  }

  // FlightGear's own values, polled again.
  void Poll() { direct_->Poll(); }
  double Fg(const char* property) const { return (*direct_)[property]; }

  FlightGearSource* source_ = nullptr;
  std::unique_ptr<Simulation> sim_;
  std::unique_ptr<Direct> direct_;
  Clock::time_point next_;
};

// A readout as FlightGear's own property, in what the label says: the
// panel's text must lie between FlightGear's values just before and just
// after the update (the host's poll is in between), widened by the text's
// rounding.
TEST_F(PanelOnFlightGear, DataPanelReadoutsAgreeWithFlightGearWithinOneUpdate) {
  struct Case {
    const char* gauge;
    int x, y;
    const char* label;
    const char* property;
    double factor, offset;  // shown = property * factor + offset
    double rounding;        // what the text may lie off by
    bool angle = false;
  } cases[] = {
      {"us", 76, 4, "Ft", "/instrumentation/altimeter/indicated-altitude-ft", 1, 0, 1},
      {"us", 76, 17, "MPH", "/fdm/jsbsim/velocities/vtrue-kts", 1.150779, 0, 0.05},
      {"us", 76, 30, "IAS", "/instrumentation/airspeed-indicator/indicated-speed-kt", 1.150779, 0, 0.05},
      {"kt", 76, 17, "Ktas", "/fdm/jsbsim/velocities/vtrue-kts", 1, 0, 0.05},
      {"kt", 76, 30, "Kias", "/instrumentation/airspeed-indicator/indicated-speed-kt", 1, 0, 0.05},
      {"us", 76, 43, "Hdg", "/instrumentation/heading-indicator/indicated-heading-deg", 1, 0, 1, true},
      {"us", 76, 56, "Bank", "/orientation/roll-deg", 1, 0, 0.05},
      {"us", 76, 69, "Pitch", "/orientation/pitch-deg", 1, 0, 0.05},  // nose up positive, as shown
      {"us", 220, 4, "Rpm", "/engines/engine/rpm", 1, 0, 1},
      {"us", 220, 17, "Hp", "/fdm/jsbsim/propulsion/engine/power-hp", 1, 0, 1},
      {"us", 292, 4, "Mpsi", "/engines/engine/mp-inhg", 1, 0, 0.05},
      {"us", 364, 17, "CHT", "/engines/engine/cht-degf", 1, 0, 1.05},  // from Rankine, 459.7 taken off
      {"us", 364, 30, "Oil T", "/engines/engine/oil-temperature-degf", 1, 0, 1.05},
      {"us", 364, 43, "Oil P", "/engines/engine/oil-pressure-psi", 1, 0, 1},
      // From Rankine less 492 (not 491.67) times 5/9: 0.18 degrees under Celsius.
      {"us", 436, 56, "EGT", "/engines/engine/egt-degf", 5.0 / 9, -32 * 5.0 / 9 - 0.18, 1.01},
      {"us", 4, 43, "Gph", "/engines/engine/fuel-flow_pph", 1.0 / 6, 0, 0.006},
  };
  int checked = 0;
  for (int update = 0; update < 2 * kUpdatesPerSecond; ++update) {
    Poll();
    std::vector<double> was;
    for (const Case& c : cases) was.push_back(Fg(c.property));
    Step();
    Poll();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      const std::string text = Text(c.gauge, c.x, c.y);
      const double shown = std::strtod(text.c_str(), nullptr);
      const double a = was[i] * c.factor + c.offset, b = Fg(c.property) * c.factor + c.offset;
      const double slack = c.rounding + 1e-5 * std::abs(a);
      const bool within =
          c.angle ? std::min(AngleBetween(shown, a), AngleBetween(shown, b)) <= slack + AngleBetween(a, b)
                  : shown >= std::min(a, b) - slack && shown <= std::max(a, b) + slack;
      EXPECT_TRUE(within) << c.gauge << " " << c.label << " shows '" << text << "'; FlightGear's "
                          << c.property << " gave " << a << " before the update and " << b << " after";
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2 * kUpdatesPerSecond * static_cast<int>(std::size(cases)));
}

TEST_F(PanelOnFlightGear, NavFollowsNav1AndAClickTurnsTheObiCourse) {
  struct Readout {
    int y;
    const char* property;
    double factor;
  } readouts[] = {{4, "/instrumentation/nav/radials/actual-deg", 1},
                  {20, "/instrumentation/nav/radials/selected-deg", 1},
                  {36, "/instrumentation/nav/radials/reciprocal-radial-deg", 1}};
  for (int update = 0; update < kUpdatesPerSecond; ++update) {
    Poll();
    double was[3];
    for (int i = 0; i < 3; ++i) was[i] = Fg(readouts[i].property);
    Step();
    Poll();
    for (int i = 0; i < 3; ++i) {
      const double shown = std::strtod(Text("nav", 4, readouts[i].y).c_str(), nullptr);
      const double a = was[i], b = Fg(readouts[i].property);
      EXPECT_TRUE(shown >= std::min(a, b) - 0.006 && shown <= std::max(a, b) + 0.006)
          << readouts[i].property << ": nav shows " << shown << ", FlightGear " << a << " then " << b;
    }
  }
  // A click on the left half turns the course a degree on, the right half back.
  Poll();
  const double course = Fg("/instrumentation/nav/radials/selected-deg");
  for (const auto& [point, step] : {std::pair{kNavPlus, 1.0}, {kNavPlus, 1.0}, {kNavMinus, -1.0}}) {
    const double want = std::fmod(Fg("/instrumentation/nav/radials/selected-deg") + step + 360, 360.0);
    Click(point);
    EXPECT_GE(StepUntil(1,
                        [&] {
                          Poll();
                          return AngleBetween(Fg("/instrumentation/nav/radials/selected-deg"), want) < 1e-6;
                        }),
              0)
        << "FlightGear's OBI course did not turn to " << want;
    Step();
    EXPECT_NEAR(std::strtod(Text("nav", 4, 20).c_str(), nullptr), want, 0.006) << "nav's OBI";
  }
  Poll();
  EXPECT_NEAR(AngleBetween(Fg("/instrumentation/nav/radials/selected-deg"), course), 1, 1e-6);
}

// HLD in one press, from the KAP140 off (the gauge's install pulled its
// breaker): master on, altitude hold at the present altitude through the
// pitch axis, wings level, no other roll mode.
TEST_F(PanelOnFlightGear, HldEngagesAltitudeHoldAtThePresentAltitudeWithWingsLevel) {
  StepFor(1);
  Poll();
  ASSERT_LT(Fg("/systems/electrical/outputs/autopilot"), 8) << "the install turned the KAP140 off";
  const Clock::time_point pressed = Clock::now();
  Click(kHld);
  double altitude_then = 0;
  const double took = StepUntil(5, [&] {
    Poll();
    altitude_then = Fg("/instrumentation/altimeter/indicated-altitude-ft");
    return Fg("/autopilot/KAP140/locks/alt-hold") != 0;
  });
  ASSERT_GE(took, 0) << "altitude hold never engaged";
  const double target_ft = fg::AltitudeFtFromPressureInhg(
      Fg("/autopilot/KAP140/settings/target-alt-pressure"), Fg("/instrumentation/altimeter/setting-inhg"));
  std::printf(
      "HLD: altitude hold engaged %.2f s after the press; target %.0f ft, the altimeter read %.0f ft\n",
      std::chrono::duration<double>(Clock::now() - pressed).count(), target_ft, altitude_then);
  EXPECT_NEAR(target_ft, altitude_then, 30);
  EXPECT_GE(Fg("/systems/electrical/outputs/autopilot"), 8);
  EXPECT_EQ(Fg("/autopilot/KAP140/locks/pitch-axis"), 1);
  EXPECT_EQ(Fg("/autopilot/KAP140/locks/roll-axis"), 1);
  for (const char* lock : {"hdg-hold", "nav-hold", "apr-hold", "rev-hold"})
    EXPECT_EQ(Fg((std::string("/autopilot/KAP140/locks/") + lock).c_str()), 0) << lock;
  StepFor(0.2);
  EXPECT_TRUE(Lit(kOnLamp) && Lit(kAltLamp) && Lit(kLvlLamp) && Lit(kHldLamp));
  EXPECT_FALSE(Lit(kHdgLamp));
  EXPECT_NEAR(Variable("ap_altitude_target_ft"), target_ft, 0.5);  // the panel reads FlightGear's target
}

// ON, then ALT at the present altitude, then HDG with the bug 90 degrees
// off: FlightGear's aircraft turns to the bug within a minute and holds it
// within 5 degrees, and holds the altitude within 100 ft all the while.
TEST_F(PanelOnFlightGear, HdgTurnsToTheBugAndHoldsItWhileAltHoldsTheAltitude) {
  // The install pulled the breaker: ON pressed before FlightGear says so
  // would switch the master off again, and the KAP140 looks at its power
  // only every half second (it clears its modes when it sees it gone).
  StepFor(1);
  ASSERT_FALSE(Lit(kOnLamp));
  Click(kOn);
  ASSERT_GE(StepUntil(5,
                      [&] {
                        Poll();
                        return Fg("/systems/electrical/outputs/autopilot") >= 8;
                      }),
            0);
  StepFor(1);  // the KAP140 resets itself once powered
  Click(kAlt);
  ASSERT_GE(StepUntil(3, [&] { return Lit(kAltLamp); }), 0) << "ALT did not light";
  Poll();
  const double altitude = Fg("/instrumentation/altimeter/indicated-altitude-ft");
  const double bug = std::fmod(Fg("/instrumentation/heading-indicator/indicated-heading-deg") + 90, 360.0);
  ASSERT_TRUE(sim_->Set("ap_heading_bug_deg", bug));
  Step();
  Click(kHdg);
  double reached_s = -1, worst_after_deg = 0, worst_last_deg = 0, worst_altitude_ft = 0, behind_deg = 0,
         turned_deg = 0;
  double last_heading = Fg("/instrumentation/heading-indicator/indicated-heading-deg");
  int turning_samples = 0;
  for (int i = 0; i < 60 * kUpdatesPerSecond; ++i) {
    Step();
    Poll();
    const double heading = Fg("/instrumentation/heading-indicator/indicated-heading-deg");
    const double off = AngleBetween(heading, bug);
    const double t = (i + 1.0) / kUpdatesPerSecond;
    if (reached_s < 0 && off <= 5) reached_s = t;
    if (reached_s >= 0) worst_after_deg = std::max(worst_after_deg, off);
    if (t > 40) worst_last_deg = std::max(worst_last_deg, off);
    worst_altitude_ft = std::max(worst_altitude_ft,
                                 std::abs(Fg("/instrumentation/altimeter/indicated-altitude-ft") - altitude));
    // During the turn: how far the panel's heading is behind FlightGear's now.
    if (off > 20 && off < 70) {
      behind_deg += AngleBetween(Variable("heading_deg"), heading);
      turned_deg += AngleBetween(heading, last_heading);
      ++turning_samples;
    }
    last_heading = heading;
  }
  // Behind by so many degrees at so many degrees a second: the lag in time.
  const double rate = turning_samples ? turned_deg / turning_samples * kUpdatesPerSecond : 0;
  const double behind = turning_samples ? behind_deg / turning_samples : 0;
  std::printf(
      "HDG: bug %.1f deg, within 5 deg after %.1f s, at most %.2f deg off from then on (%.2f deg over the "
      "last "
      "20 s); ALT: at most %.0f ft "
      "off %.0f ft over the minute; turning at %.2f deg/s the panel's heading was %.3f deg behind "
      "FlightGear's "
      "right after each update (%.0f ms)\n",
      bug, reached_s, worst_after_deg, worst_last_deg, worst_altitude_ft, altitude, rate, behind,
      rate > 0 ? 1000 * behind / rate : 0.0);
  EXPECT_GE(reached_s, 0) << "never within 5 degrees of the bug";
  EXPECT_LE(worst_after_deg, 5);
  EXPECT_LE(worst_altitude_ft, 100);
  EXPECT_TRUE(Lit(kHdgLamp) && Lit(kAltLamp));
}

// A click on the record lamp: the recorder writes FlightGear's values, a row
// every 9 ticks of FlightGear's clock.
TEST_F(PanelOnFlightGear, TheRecorderWritesRowsOfFlightGearsValues) {
  const std::filesystem::path folder = Artifacts() / "recorder";
  std::filesystem::create_directories(folder);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);  // the recorder writes data_log.txt where it runs
  Click(kRecord);
  double low = 1e9, high = -1e9;
  // The recorder samples at the first update more than 8 ticks after its
  // last sample: on a loaded machine updates lie further apart than a tick,
  // so the rows expected are counted from the tick counts the updates saw.
  std::int64_t last_sample = -1;
  int expected_rows = 0;
  for (int i = 0; i < 6 * kUpdatesPerSecond; ++i) {
    Step();
    Poll();
    const auto tick = static_cast<std::int64_t>(sim_->host().variables().Get(1));
    if (last_sample < 0) {
      last_sample = tick;  // the sampler's phase is unknown: within a row
    } else if (tick - last_sample > 8) {
      ++expected_rows;
      last_sample = tick;
    }
    low = std::min(low, Fg("/instrumentation/altimeter/indicated-altitude-ft"));
    high = std::max(high, Fg("/instrumentation/altimeter/indicated-altitude-ft"));
  }
  Click(kRecord);
  sim_.reset();  // the modules close their files
  std::filesystem::current_path(previous);
  std::ifstream log(folder / "data_log.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "Recording Enabled");
  EXPECT_EQ(lines.back(), "End recording");
  int rows = 0;
  for (std::size_t i = 2; i + 1 < lines.size(); ++i, ++rows) {
    std::istringstream fields(lines[i]);
    double index, tas, ias, mach, alt;
    ASSERT_TRUE(fields >> index >> tas >> ias >> mach >> alt) << lines[i];
    EXPECT_TRUE(alt >= std::trunc(low) - 1 && alt <= high + 1)
        << "row " << lines[i] << ": FlightGear flew " << low << " to " << high << " ft";
    EXPECT_GT(tas, 40) << lines[i];  // mph, FlightGear's cruise
  }
  EXPECT_NEAR(rows, expected_rows, 2) << "rows expected from the tick counts the updates saw";
}

// What the link costs and how far behind FlightGear the panel shows: per
// update the wall and processor time of the whole update (its poll
// included), and FlightGear's clock right after the update against the
// clock of the sample the panel shows. Printed, not asserted: a loaded
// machine stretches wall time, not the link.
TEST_F(PanelOnFlightGear, MeasuresTheUpdatesCostAndLag) {
  constexpr int kUpdates = 10 * kUpdatesPerSecond;
  std::vector<double> wall_ms, lag_ms;
  double cpu_s = 0;
  for (int i = 0; i < kUpdates; ++i) {
    std::this_thread::sleep_until(next_);
    next_ = std::max(next_ + std::chrono::microseconds(1000000 / kUpdatesPerSecond), Clock::now());
    const std::clock_t cpu0 = std::clock();
    const auto t0 = Clock::now();
    sim_->Step();
    wall_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    cpu_s += static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    lag_ms.push_back(1000 * (direct_->Poll().elapsed_s - source_->elapsed_s()));
  }
  std::sort(wall_ms.begin(), wall_ms.end());
  std::sort(lag_ms.begin(), lag_ms.end());
  std::printf(
      "update (poll and panel): wall median %.1f ms, 90%% %.1f ms, worst %.1f ms; processor %.0f us an "
      "update; "
      "FlightGear's clock right after the update ahead of the sample shown: median %.1f ms, 90%% %.1f ms, "
      "worst "
      "%.1f ms\n",
      wall_ms[kUpdates / 2], wall_ms[kUpdates * 9 / 10], wall_ms.back(), 1e6 * cpu_s / kUpdates,
      lag_ms[kUpdates / 2], lag_ms[kUpdates * 9 / 10], lag_ms.back());
}

}  // namespace
}  // namespace host
