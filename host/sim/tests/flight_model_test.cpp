// The host's flight model and autopilot: modes engaged through the host's
// events, as the gauges engage them, and the aircraft's answer over time.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "host/sim/catalogue.h"
#include "host/sim/event_effects.h"
#include "host/sim/flight_model.h"
#include "host/sim/simulation.h"

namespace host {
namespace {

// One update's worth of simulated time. Advancing N seconds therefore takes N * kUpdatesPerSecond
// calls to Advance.
constexpr double kDt = 1.0 / kUpdatesPerSecond;

// Scans the whole catalogue and skips rows that are not events. An unknown name records a
// non-fatal failure and returns 0, so the test keeps running.
std::uint32_t Event(const char* name) {
  for (const CatalogueRow* e : Catalogue())
    if (e->is_event() && std::string_view(e->name) == name) return e->event;
  ADD_FAILURE() << "no event " << name;
  return 0;
}

// The value of a catalogue variable, by name.
double& Value(Variables& v, const char* name) {
  // Returns a reference so tests can both read and overwrite a variable. An unknown name throws,
  // because there is nothing to bind the reference to.
  Variables::Target t;
  if (!v.Resolve(name, &t)) throw std::runtime_error(std::string("no variable ") + name);
  return *t.value;
}

// Brings an angle difference into (-180, 180] so that headings compare across north. For example,
// 10 - 350 = -340; fmod keeps -340 because the result takes the dividend's sign, and adding 360
// gives 20.
double Wrap180(double d) {
  d = std::fmod(d, 360.0);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

class Flight : public ::testing::Test {
 protected:
  Flight() { Reset(); }
  // The model is built from vars, so it is destroyed first and rebuilt only after the fresh
  // variables have their event effects installed.
  void Reset() {
    model_.reset();
    vars = Variables();
    InstallEventEffects(vars);
    model_ = std::make_unique<FlightModel>(vars);
  }
  // In the air, wings level, about trimmed for level flight at 75 m/s.
  void Airborne(double altitude_ft, double heading) {
    FlightState& s = model_->state();
    s.on_ground = false;
    // Feet to metres: 4000 ft becomes about 1219 m.
    s.altitude_m = altitude_ft / 3.28084;
    s.tas_mps = 75;
    s.heading_deg = heading;
    s.pitch_deg = 2.8;
    s.power = 0.55;
    // These pilot inputs are written to match the state set above, so throttle and pitch agree
    // from the first update.
    Value(vars, "pilot_throttle_frac") = 0.55;
    Value(vars, "pilot_pitch_up_deg") = 2.8;  // the pilot's pitch until the autopilot takes over
  }
  // The event argument is a 32-bit word. Converting to int32 first keeps a negative value's
  // two's-complement pattern, so -1000 arrives as 0xFFFFFC18.
  void Raise(const char* name, double value = 0) {
    vars.Raise(Event(name), static_cast<std::uint32_t>(static_cast<std::int32_t>(value)), -1);
  }
  void Fly(double seconds) {
    // Truncates to whole updates, so any fraction of an update is dropped.
    for (int i = 0; i < static_cast<int>(seconds * kUpdatesPerSecond); ++i) model_->Advance(kDt);
  }
  double AltitudeFt() { return Value(vars, "altitude_ft"); }
  // The stored value is metres per second times 256. For example, 1300 / 256 ≈ 5.08 m/s, which is
  // about 16.7 ft/s, or roughly 1000 ft/min.
  double VerticalSpeedFpm() { return Value(vars, "vertical_speed_m256ps") / 256 * 3.28084 * 60; }
  Variables vars;
  std::unique_ptr<FlightModel> model_;
};

TEST_F(Flight, AltitudeHoldClimbsOrDescendsAtTheTargetRateAndCaptures) {
  const struct {
    const char* name;
    double start_ft, target_ft, vs_fpm;
    double rate_fpm;  // expected while far from the target
  } cases[] = {
      {"climb at the VS target", 3000, 4500, 1000, 1000},
      {"descend; the target's sign comes from the altitude", 5000, 3500, 800, -800},
      {"no VS target: 700 ft/min", 3000, 4000, 0, 700},
      {"hold where it is", 4000, 4000, 500, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Airborne(c.start_ft, 90);
    // The targets are set before the modes engage, so ALT starts from the case's target.
    Raise("AltTargetSet", c.target_ft);
    Raise("VsTargetSet", c.vs_fpm);
    Raise("MasterEngage");
    Raise("AltEngage");
    Fly(20);
    EXPECT_NEAR(VerticalSpeedFpm(), c.rate_fpm, 100) << "after 20 s";
    double worst_overshoot = 0;
    // A further 240 s after the first 20 s, sampled every update to catch the worst overshoot.
    for (int i = 0; i < 240 * kUpdatesPerSecond; ++i) {
      model_->Advance(kDt);
      // Signed distance past the target in the direction of travel. When descending from 5000 to
      // 3500, an altitude of 3450 gives (3450 - 3500) * -1 = 50. In the hold case (target equal to
      // start) only going above counts.
      const double past = (AltitudeFt() - c.target_ft) * (c.target_ft >= c.start_ft ? 1 : -1);
      worst_overshoot = std::max(worst_overshoot, past);
    }
    EXPECT_NEAR(AltitudeFt(), c.target_ft, 20) << "captured and held";
    EXPECT_LT(worst_overshoot, 100) << "no big overshoot";
    EXPECT_NEAR(VerticalSpeedFpm(), 0, 50);
  }
}

TEST_F(Flight, HeadingModeTurnsTheShortWayToTheBug) {
  const struct {
    double start, bug;
    int turn;  // +1 right, -1 left
  } cases[] = {{350, 10, +1}, {10, 350, -1}, {90, 260, +1}, {90, 280, -1}, {180, 175, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.bug));
    Reset();
    Airborne(4000, c.start);
    Value(vars, "ap_heading_bug_deg") = c.bug;
    Raise("MasterEngage");
    Raise("HdgEngage");
    // ALT is engaged at the current altitude so the turn can be checked without a climb or descent
    // mixed in.
    Raise("AltTargetSet", 4000);
    Raise("AltEngage");
    Fly(4);
    // After 4 s the heading must have moved at least 0.3° in the expected direction.
    EXPECT_GT(Wrap180(Value(vars, "heading_deg") - c.start) * c.turn, 0.3) << "turning the short way";
    EXPECT_LE(std::fabs(Value(vars, "bank_deg")), 25.5) << "bank within the limit";
    Fly(90);
    EXPECT_NEAR(Wrap180(Value(vars, "heading_deg") - c.bug), 0, 1.0);
    EXPECT_NEAR(Value(vars, "bank_deg"), 0, 1.0) << "wings level on the heading";
    EXPECT_NEAR(AltitudeFt(), 4000, 60) << "altitude kept through the turn";
  }
}

// nav's clicks (bearing_step, thousandths of a degree) turn the OBI course,
// as they turn FlightGear's, across north both ways.
TEST_F(Flight, BearingStepTurnsTheCourseWithinACircle) {
  const struct {
    double course;
    std::int32_t step;
    double turned;
  } cases[] = {{45, 1000, 46},      {45, -1000, 44}, {359.5, 1000, 0.5},
               {0.5, -1000, 359.5}, {0, -1000, 359}, {10, 2500, 12.5}};
  // There is no Reset between cases. Each case writes the course before raising the event, so
  // earlier results do not carry over.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.course) + " by " + std::to_string(c.step));
    Value(vars, "obi_course_deg") = c.course;
    Raise("bearing_step", c.step);
    EXPECT_NEAR(Value(vars, "obi_course_deg"), c.turned, 1e-9);
  }
}

TEST_F(Flight, WingLevellingAndAttitudeHold) {
  Airborne(4000, 90);
  Value(vars, "pilot_bank_deg") = 30;  // the pilot banks right
  Fly(8);
  EXPECT_NEAR(Value(vars, "bank_deg"), 30, 1);
  Raise("MasterEngage");
  Raise("LvlEngage");
  Fly(8);
  EXPECT_NEAR(Value(vars, "bank_deg"), 0, 0.5) << "LVL levels the wings";
  const double heading = Value(vars, "heading_deg");
  // 20 s with wings level, so the heading should not wander.
  Fly(20);
  EXPECT_NEAR(Value(vars, "heading_deg"), heading, 0.5) << "and the heading stays";

  Value(vars, "pilot_bank_deg") = 0;
  Raise("MasterRelease");
  Value(vars, "pilot_bank_deg") = -20;
  Value(vars, "pilot_pitch_up_deg") = 4;
  Fly(6);
  Raise("MasterEngage");
  Raise("AttEngage");
  Value(vars, "pilot_bank_deg") = 0;  // the pilot lets go: attitude hold keeps what it had
  Value(vars, "pilot_pitch_up_deg") = 0;
  Fly(10);
  EXPECT_NEAR(Value(vars, "bank_deg"), -20, 0.5);
  EXPECT_NEAR(-Value(vars, "pitch_deg"), 4, 0.5) << "pitch_deg is positive nose down";
}

TEST_F(Flight, TakeOffRollClimbOutAndFuelBurn) {
  Value(vars, "pilot_throttle_frac") = 1;
  double liftoff = -1;
  for (int i = 0; i < 60 * kUpdatesPerSecond; ++i) {
    if (i * kDt > 12) Value(vars, "pilot_pitch_up_deg") = 8;  // rotate after 12 s
    model_->Advance(kDt);
    // Records the time of the first update that ends off the ground.
    if (liftoff < 0 && !model_->state().on_ground) liftoff = i * kDt;
  }
  EXPECT_GT(liftoff, 12) << "still on the runway before rotation";
  EXPECT_LT(liftoff, 30);
  // On the runway, altitude_m reads about 150, so this demands more than 300 ft above the starting
  // height.
  EXPECT_GT(Value(vars, "altitude_ft"), 150 * 3.28084 + 300) << "climbing";
  EXPECT_GT(Value(vars, "wep_time_s"), 50) << "WEP time counts at full throttle";
  EXPECT_LT(Value(vars, "fuel_main_gal"), 60) << "fuel burns";
  EXPECT_EQ(Value(vars, "stall_warning_bool"), 0) << "no stall warning in a normal climb";
}

TEST(FlightInScenario, SetPinsUntilReleaseAndReleasePlacesTheAircraft) {
  const PanelConfig panel = ParsePanel("[Window00]\ngauge00=dial_fixture!dial,0,0,100\n", "p.cfg");
  Simulation sim(panel, TEST_MODULES_DIR,
                 ParseScenario("at 0 set pilot_throttle_frac 1\n"
                               "at 1 set altitude_ft 5000\n"
                               "at 10 release altitude_ft\n",
                               "s.txt"));
  auto& v = sim.host().variables();
  // The scenario's actions at 1 s and 10 s fall between these Run calls, so each check sees the
  // state before or after a set or a release.
  sim.Run(0.5, nullptr);
  EXPECT_NEAR(Value(v, "altitude_m"), 150, 1) << "on the runway";
  sim.Run(5, nullptr);
  // The pin holds altitude_ft exactly while the model keeps computing altitude_m on its own.
  EXPECT_EQ(Value(v, "altitude_ft"), 5000) << "pinned by the scenario";
  EXPECT_NEAR(Value(v, "altitude_m"), 150, 1) << "the model still drives the other altitude";
  EXPECT_GT(Value(v, "airspeed_bound_kt"), 20) << "and rolls down the runway";
  sim.Run(10, nullptr);
  EXPECT_NEAR(Value(v, "altitude_m"), 5000 / 3.28084, 5)
      << "released: the aircraft is placed at the pinned value";
  sim.Run(11, nullptr);
  EXPECT_NE(Value(v, "altitude_ft"), 5000) << "and the model drives it again";
}

}  // namespace
}  // namespace host
