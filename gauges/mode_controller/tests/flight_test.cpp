// The autopilot through the built-in flight: its presses (flight.txt of this
// folder) on the aircraft the host flies, the other modules' presses left
// out with their gauges.
#include <gtest/gtest.h>

#include "host/sim/simulation.h"

namespace host {
namespace {

TEST(BuiltInFlight, TheAutopilotFliesWhatItsButtonsSet) {
  const PanelConfig panel =
      ParsePanel("[Window00]\ngauge00=mode_controller!autopilot, 0,0,400,400\n", "panel.cfg");
  std::vector<std::string> notes;
  const Scenario flight = WithoutMissingGauges(BuiltInFlight(MODULES_DIR), panel, &notes);
  Simulation sim(panel, MODULES_DIR, flight);
  Variables& v = sim.host().variables();
  auto value = [&v](const char* name) {
    Variables::Target t;
    return v.Resolve(name, &t) ? *t.value : -1e9;
  };
  sim.Run(199, nullptr);
  EXPECT_NEAR(value("ap_altitude_target_ft"), value("altitude_ft"), 30)
      << "the stepped-up altitude target, held";
  EXPECT_GT(value("ap_altitude_target_ft"), 1900) << "HLD's altitude plus six steps of 100";
  EXPECT_EQ(value("ap_vertical_speed_target_fpm"), 500) << "the vertical-speed target, stepped up five times";
  EXPECT_NEAR(value("heading_deg"), 135, 2) << "HDG turned to the bug";
  sim.Run(flight.Length(), nullptr);
  EXPECT_GE(v.events().size(), 2u);
  EXPECT_EQ(value("ap_master_bool"), 1) << "HLD last: master, ALT and LVL on";
  EXPECT_EQ(value("ap_altitude_hold_bool"), 1);
  EXPECT_EQ(value("ap_wing_leveler_bool"), 1);
  EXPECT_NEAR(value("altitude_ft"), value("ap_altitude_target_ft"), 20) << "level at HLD's altitude";
}

}  // namespace
}  // namespace host
