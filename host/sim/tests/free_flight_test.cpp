// The free flight `panelhost serve` flies: what the pilot finds when the
// autopilot takes over.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/sim/catalogue.h"
#include "host/sim/simulation.h"
#include "host/sim/free_flight.h"

namespace host {
namespace {

std::uint32_t Event(const char* name) {
  for (const CatalogueRow* e : Catalogue())
    if (e->is_event() && std::string_view(e->name) == name) return e->event;
  throw std::runtime_error(std::string("no event ") + name);
}

double Value(Simulation& sim, const char* name) {
  Variables::Target t;
  if (!sim.host().variables().Resolve(name, &t)) throw std::runtime_error(std::string("no variable ") + name);
  return *t.value;
}

// AP then ALT, as the autopilot's buttons raise them: ALT holds where the
// aircraft is, not the target a fresh autopilot would start from (0 ft).
TEST(FreeFlight, AltitudeHoldHoldsWhereThePilotIs) {
  const PanelConfig panel = ParsePanel("[Window00]\ngauge00=dial_fixture!dial,0,0,100\n", "p.cfg");
  Simulation sim(panel, TEST_MODULES_DIR, ParseScenario(FreeFlightScenarioText(), "free flight"));
  sim.Run(2, nullptr);
  EXPECT_EQ(Value(sim, "ap_altitude_target_ft"), 5000);
  EXPECT_EQ(Value(sim, "ap_vertical_speed_target_fpm"), 0);
  Variables& v = sim.host().variables();
  v.Raise(Event("MasterEngage"), 0, -1);
  v.Raise(Event("AltEngage"), 0, -1);
  const double engaged_at = Value(sim, "altitude_ft");
  double low = engaged_at, high = engaged_at;
  for (int i = 0; i < 60 * kUpdatesPerSecond; ++i) {
    sim.Step();
    low = std::min(low, Value(sim, "altitude_ft"));
    high = std::max(high, Value(sim, "altitude_ft"));
  }
  EXPECT_GT(low, 5000 - 50) << "for a minute";
  EXPECT_LT(high, 5000 + 50);
}

}  // namespace
}  // namespace host
