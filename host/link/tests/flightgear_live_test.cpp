// The link against a real FlightGear, started by flightgear_fixture.sh (which
// sets FLIGHTGEAR_PORT and FLIGHTGEAR_PID): the c172p in the air at 3000 ft
// east of San Francisco, NAV1 on the SFO VOR, set up for cruise.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/link/flightgear_link.h"
#include "host/link/flightgear_source.h"
#include "host/sim/event_effects.h"

namespace host {
namespace {

// The aircraft the protocol files FlightGear was started with were made
// for (scripts/flightgear names it), and the run's key from them.
FlightGearAircraft ProtocolAircraft() {
  FlightGearAircraft aircraft;
  if (const char* data = std::getenv("FLIGHTGEAR_DATA")) ReadProtocolAircraft(data, &aircraft);
  return aircraft;
}
std::string Key() {
  std::string key;
  const FlightGearAircraft aircraft = ProtocolAircraft();
  if (const char* data = std::getenv("FLIGHTGEAR_DATA"))
    ReadFlightGearKey(MakeFlightGearLayout(Catalogue(), &aircraft), data, &key);
  return key;
}

// What FlightGear flies (scripts/flightgear --aircraft).
std::string Aircraft() {
  const char* name = std::getenv("FLIGHTGEAR_AIRCRAFT");
  return name ? name : "c172p";
}

LinkOptions FromEnvironment() {
  LinkOptions o;
  if (const char* port = std::getenv("FLIGHTGEAR_PORT")) o.port = std::atoi(port);
  o.key = Key();
  o.aircraft = ProtocolAircraft();
  return o;
}

class FlightGear : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("FLIGHTGEAR_PORT")) GTEST_SKIP() << "no FlightGear: run through flightgear_fixture.sh";
    if (Aircraft() != "c172p") GTEST_SKIP() << "the c172p's tests; FlightGear flies the " << Aircraft();
    link_.emplace(FromEnvironment());
  }
  // Each test leaves the aircraft flown by the KAP140, holding the heading and
  // altitude it has, so that the next finds it in level flight.
  void TearDown() override {
    if (!link_) return;
    const double heading = Read("heading_deg"), feet = Read("altitude_ft");
    const double setting_inhg = Read("barometer_hpa16") / 16 / kHpaPerInhg;
    link_->Set("/controls/circuit-breakers/autopilot", 1);
    link_->Set("/autopilot/settings/heading-bug-deg", heading);
    link_->Set("/autopilot/KAP140/settings/target-alt-pressure",
               fg::PressureInhgFromAltitudeFt(feet, setting_inhg));
    for (const char* lock : {"roll-axis", "hdg-hold", "pitch-axis", "alt-hold"})
      link_->Set(std::string("/autopilot/KAP140/locks/") + lock, 1);
  }
  static constexpr double kHpaPerInhg = 33.8638866;
  double Read(std::string_view name) {
    const LinkSample& s = link_->Poll();
    return s.values[static_cast<std::size_t>(link_->RowIndex(name))];
  }
  // FlightGear takes a set in its next frame, and a Nasal timer within half
  // a second; polls until `name` reads `want` or 100 polls have passed.
  bool Reaches(std::string_view name, double want, double tolerance = 1e-6) {
    for (int i = 0; i < 100; ++i) {
      if (std::abs(Read(name) - want) <= tolerance) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Polls until FlightGear's clock has gone on by `seconds`.
  void WaitSimSeconds(double seconds) {
    const double until = link_->Poll().elapsed_s + seconds;
    for (int i = 0; i < 400 && link_->Poll().elapsed_s < until; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::optional<FlightGearLink> link_;
};

TEST_F(FlightGear, EveryRowReadsAPlausibleValue) {
  // Bands any healthy c172p meets in the start's cruise at about 3000 ft,
  // once settled (the airspeed still low from the in-air start's landing
  // set-up, the engine still spooling up from it); a wrong property (read
  // as 0) or a wrong conversion lands outside them.
  struct Range {
    const char* name;
    double low, high;
  } ranges[] = {
      {"ground_altitude_m256", -20 * 256, 200 * 256},
      {"rad1_radial_turn65536", 0, 65536},
      {"obi_course_deg", 239.5, 240.5},  // --nav1=240:115.8
      {"airspeed_bound_kt", 40, 160},
      {"mach_20480", 0.06 * 20480, 0.25 * 20480},
      {"vertical_speed_m256ps", -20 * 256, 20 * 256},
      {"stall_warning_bool", 0, 0},
      {"battery_volts", 20, 30},
      {"altitude_m", 1500 * 0.3048, 4500 * 0.3048},
      {"altitude_ft", 1500, 4500},
      {"pitch_deg", -20, 20},
      {"bank_deg", -60, 60},
      {"heading_deg", 0, 360},
      {"ap_master_bool", 1, 1},
      {"ap_altitude_target_ft", 0, 20000},
      {"ap_vertical_speed_target_fpm", -2000, 2000},
      {"outside_air_temp_degc", -10, 40},
      {"barometer_hpa16", 980 * 16, 1040 * 16},
      {"load_factor_g629", 0.3 * 629.37, 2 * 629.37},
      {"fuel_aux_gal", 10, 21.5},
      {"fuel_main_gal", 10, 21.5},
      {"engine_rpm", 1500, 2800},
      {"manifold_pressure_psf", 12 * 70.73, 30 * 70.73},
      {"engine_power_ftlbfps", 30 * 550, 180 * 550},
      {"cylinder_head_temp_degr", 60 + 459.67, 500 + 459.67},
      {"oil_temp_degr", 40 + 459.67, 260 + 459.67},
      {"oil_pressure_psf", 20 * 144, 115 * 144},
      {"fuel_flow_lbph", 20, 100},
      {"brg_bearing_deg", 0, 360},
      {"exhaust_gas_temp_degr", 800 + 459.67, 1700 + 459.67},
      {"thrust_lbf", 50, 800},
      {"prop_blade_angle_rad", 0.2, 0.6},
      {"elevator_deflection_rad", -0.45, 0.45},
      {"aileron_deflection_rad", -0.35, 0.35},
      {"rudder_deflection_rad", -0.35, 0.35},
      {"angle_of_attack_rad", -0.1, 0.3},
      {"sideslip_angle_rad", -0.3, 0.3},
      {"ap_heading_bug_deg", 0, 360},
      {"airspeed_true_mph", 45, 200},
      {"airspeed_indicated_mph", 45, 185},
      {"airspeed_true_kt", 40, 170},
      {"airspeed_indicated_kt", 40, 160},
  };
  for (const Range& r : ranges) ASSERT_GE(link_->RowIndex(r.name), 0) << r.name;
  // The rows outside their bands in `s`, named with their values.
  auto outside = [&](const LinkSample& s) {
    std::string out;
    for (const Range& r : ranges) {
      const int row = link_->RowIndex(r.name);
      const double v = s.values[static_cast<std::size_t>(row)];
      if (!s.available[static_cast<std::size_t>(row)])
        out += std::string(r.name) + " unavailable: the c172p sends nothing for " +
               link_->rows()[static_cast<std::size_t>(row)]->flightgear.property + "\n";
      else if (!(v >= r.low && v <= r.high))
        out += std::string(r.name) + " = " + std::to_string(v) + " from " +
               link_->rows()[static_cast<std::size_t>(row)]->flightgear.property + "\n";
    }
    return out;
  };
  // The engine and the airspeed settle from the cruise set-up within
  // seconds of FlightGear's time, later on a loaded machine: each row
  // must reach its band within a minute of it and hold there together.
  const double until = link_->Poll().elapsed_s + 60;
  std::string off = outside(link_->sample());
  for (int i = 0; i < 6000 && !off.empty() && link_->sample().elapsed_s < until; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    off = outside(link_->Poll());
  }
  EXPECT_EQ(off, "") << "after " << link_->sample().elapsed_s << " s of FlightGear's time";
  // The radial and the bearing to the station are reciprocal.
  const double radial = Read("rad1_radial_turn65536") * 360 / 65536, bearing = Read("brg_bearing_deg");
  EXPECT_NEAR(std::fmod(radial + 180, 360), bearing, 0.5);
  EXPECT_GT(link_->sample().elapsed_s, 8);
}

TEST_F(FlightGear, SetsEachKap140ModeAndReadsItBack) {
  struct Mode {
    const char* name;
    const char* property;
  } modes[] = {
      {"ap_wing_leveler_bool", "/autopilot/KAP140/locks/roll-axis"},
      {"ap_heading_hold_bool", "/autopilot/KAP140/locks/hdg-hold"},
      {"ap_nav_hold_bool", "/autopilot/KAP140/locks/nav-hold"},
      {"ap_approach_hold_bool", "/autopilot/KAP140/locks/apr-hold"},
      {"ap_backcourse_hold_bool", "/autopilot/KAP140/locks/rev-hold"},
      {"ap_altitude_hold_bool", "/autopilot/KAP140/locks/alt-hold"},
  };
  for (const Mode& m : modes) {
    link_->Set(m.property, 1);
    EXPECT_TRUE(Reaches(m.name, 1)) << m.property;
    link_->Set(m.property, 0);
    EXPECT_TRUE(Reaches(m.name, 0)) << m.property;
  }
}

TEST_F(FlightGear, SetsTheTargetsInTheirOwnUnits) {
  link_->Set("/autopilot/settings/heading-bug-deg", 123);
  EXPECT_TRUE(Reaches("ap_heading_bug_deg", 123));
  // The altitude target is a static pressure for the altimeter's setting.
  const double setting_inhg = Read("barometer_hpa16") / 16 / kHpaPerInhg;
  link_->Set("/autopilot/KAP140/settings/target-alt-pressure",
             fg::PressureInhgFromAltitudeFt(3500, setting_inhg));
  EXPECT_TRUE(Reaches("ap_altitude_target_ft", 3500, 1));
  // The vertical-speed target is a pressure rate, -58000 ft/min per inHg/s;
  // ALT writes it itself while engaged.
  link_->Set("/autopilot/KAP140/locks/alt-hold", 0);
  link_->Set("/autopilot/KAP140/settings/target-pressure-rate", -500.0 / 58000);
  EXPECT_TRUE(Reaches("ap_vertical_speed_target_fpm", 500, 1));
  link_->Set("/autopilot/KAP140/settings/target-pressure-rate", 0);
  link_->Set("/autopilot/KAP140/settings/target-alt-pressure", 0);
}

TEST_F(FlightGear, PullingTheAutopilotBreakerTurnsTheKap140OffAndClearsItsModes) {
  link_->Set("/autopilot/KAP140/locks/roll-axis", 1);
  ASSERT_TRUE(Reaches("ap_wing_leveler_bool", 1));
  link_->Set("/controls/circuit-breakers/autopilot", 0);
  EXPECT_TRUE(Reaches("ap_master_bool", 0));
  EXPECT_TRUE(Reaches("ap_wing_leveler_bool", 0));
  link_->Set("/controls/circuit-breakers/autopilot", 1);
  EXPECT_TRUE(Reaches("ap_master_bool", 1));
  // The KAP140 notices power coming back within half a second, and clears
  // its modes again then.
  WaitSimSeconds(1);
}

// Paced at 18 polls a second for ten seconds; prints what a poll costs.
TEST_F(FlightGear, PollsEighteenTimesASecond) {
  std::vector<double> latency_ms;
  const std::clock_t cpu0 = std::clock();
  auto next = std::chrono::steady_clock::now();
  double first = -1, last = -1;
  for (int i = 0; i < 180; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const double elapsed = link_->Poll().elapsed_s;
    latency_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (first < 0) first = elapsed;
    EXPECT_GE(elapsed, last);
    last = elapsed;
    next += std::chrono::microseconds(1000000 / 18);
    std::this_thread::sleep_until(next);
  }
  const double cpu_us = 1e6 * static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC / 180;
  std::sort(latency_ms.begin(), latency_ms.end());
  std::printf(
      "%zu rows a record: a poll waits median %.1f ms, 90%% %.1f ms, worst %.1f ms; %.0f us of processor a "
      "poll\n",
      link_->rows().size(), latency_ms[90], latency_ms[162], latency_ms.back(), cpu_us);
  EXPECT_GT(last, first);  // FlightGear's time went on
}

// The ufo (Debian's other aircraft): no engine, no fuel system, no KAP140.
// What it lacks is unavailable, never 0; what it has reads; the KAP140's
// events are refused and nothing of the KAP140 appears in FlightGear's tree.
TEST(FlightGearUfo, WhatTheUfoLacksIsUnavailableAndItsAutopilotRefused) {
  if (!std::getenv("FLIGHTGEAR_PORT") || Aircraft() != "ufo")
    GTEST_SKIP() << "the ufo's test: FlightGear flies the " << Aircraft();
  FlightGearLink direct([] {
    LinkOptions o = FromEnvironment();
    if (const char* port = std::getenv("FLIGHTGEAR_CHECK_PORT")) o.port = std::atoi(port);
    return o;
  }());
  FlightGearSourceOptions options;
  options.link = FromEnvironment();
  FlightGearSource source(options);
  Variables v;
  source.Attach(v);
  InstallEventEffects(v, &source);
  // FlightGear makes some nodes of its own after its first frames: the
  // state tested is the one a few seconds of its time on.
  const double until = direct.Poll().elapsed_s + 3;
  while (direct.Poll().elapsed_s < until) source.Advance();
  source.Advance();
  auto unavailable = [&](const char* name) {
    Variables::Target t;
    EXPECT_TRUE(v.Resolve(name, &t)) << name;
    return v.Unavailable(t.value);
  };
  // Its fuel tanks and its airspeed indicator (which reads near 0 whatever
  // the ufo's speed) FlightGear makes itself: the ufo's files declare no
  // flight model that feeds them, so they are not read.
  for (const char* lacked :
       {"engine_rpm", "oil_temp_degr", "ap_master_bool", "ap_heading_hold_bool", "ap_altitude_target_ft",
        "airspeed_true_kt", "fuel_main_gal", "fuel_aux_gal", "mach_20480"})
    EXPECT_TRUE(unavailable(lacked)) << lacked << " reads " << v.Get(FindNamed(lacked)->token);
  for (const char* has : {"altitude_ft", "pitch_deg", "bank_deg", "heading_deg", "airspeed_indicated_kt"})
    EXPECT_FALSE(unavailable(has)) << has;
  // The ufo's own airspeed, the one its flight model keeps.
  EXPECT_STREQ(direct.TakenProperty(static_cast<std::size_t>(direct.RowIndex("airspeed_indicated_kt"))),
               "/velocities/airspeed-kt");
  const std::string& status = source.status().text;
  EXPECT_NE(status.find("; the ufo lacks "), std::string::npos) << status;
  // FlightGear was asked for nothing of the KAP140: it makes no node of it.
  for (std::string_view p : direct.layout().fields) EXPECT_EQ(p.find("KAP140"), std::string_view::npos) << p;
  for (std::string_view p : direct.layout().settable)
    EXPECT_EQ(p.find("KAP140"), std::string_view::npos) << p;
  // HDG, as the autopilot's button raises it, and the master.
  for (const char* name : {"MasterEngage", "HdgEngage", "AltEngage"}) {
    const CatalogueRow* event = nullptr;
    for (const CatalogueRow* row : Catalogue())
      if (row->is_event() && row->name && std::string_view(row->name) == name) event = row;
    ASSERT_NE(event, nullptr) << name;
    v.Raise(event->event, 0, -1);
    EXPECT_NE(source.status().text.find("the ufo has no KAP140: " + std::string(name) + " not available"),
              std::string::npos)
        << source.status().text;
  }
  for (int i = 0; i < 36; ++i) source.Advance();
  direct.Poll();
  for (const char* property : {"/autopilot/KAP140/locks/hdg-hold", "/autopilot/KAP140/locks/roll-axis",
                               "/controls/circuit-breakers/autopilot"})
    EXPECT_FALSE(direct.Has(property)) << property << " was written into FlightGear's tree";
  EXPECT_TRUE(unavailable("ap_heading_hold_bool"));
}

// Run last, alone: FlightGear is killed in the middle of the polls.
TEST(FlightGearLost, KilledFlightGearEndsTheLinkWithTheAddress) {
  const char* pid = std::getenv("FLIGHTGEAR_PID");
  if (!std::getenv("FLIGHTGEAR_PORT") || !pid)
    GTEST_SKIP() << "no FlightGear: run through flightgear_fixture.sh";
  // On the second channel: panelhost run holds the first meanwhile.
  LinkOptions options;
  if (const char* port = std::getenv("FLIGHTGEAR_CHECK_PORT")) options.port = std::atoi(port);
  options.key = Key();
  FlightGearLink link(options);
  link.Poll();
  // By the shell: this program stays free of the platform's headers.
  ASSERT_EQ(std::system(("kill -KILL " + std::string(pid)).c_str()), 0);
  std::string error;
  try {
    for (int i = 0; i < 100; ++i) {
      link.Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (const LinkError& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("FlightGear at " + link.address()), std::string::npos) << error;
  EXPECT_NE(error.find("sent no record within"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
