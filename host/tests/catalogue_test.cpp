/*
 * Tests the catalogue of variables and expressions. Names must be unique and every variable must
 * give a unit. Each token bound by the gauges of two built modules must be catalogued. An unknown
 * expression reads 0, while one that names a catalogued variable reads it. Running the default
 * scenario on the default panel must leave the expected targets.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/catalogue.h"
#include "host/panel_host.h"
#include "host/scenario.h"
#include "host/simulation.h"

namespace host {
namespace {

TEST(Catalogue, NamesAreUniqueAndUnitsGiven) {
  std::set<std::string> names;
  for (const VariableInfo& v : CatalogueVariables()) {
    EXPECT_TRUE(names.insert(v.name).second) << v.name;
    EXPECT_STRNE(v.unit, "") << v.name;
  }
  // Expressions share one name set with the variables, so a name used by both fails too.
  for (const ExpressionInfo& e : CatalogueExpressions()) EXPECT_TRUE(names.insert(e.name).second) << e.name;
}

TEST(Catalogue, EveryTokenTheModulesBindIsCatalogued) {
  PanelHost host;
  for (const char* name : {"bearing_readout", "mode_controller"}) {
    LoadedModule& m = host.LoadModule(std::string(MODULES_DIR "/") + name + ".so");
    for (GaugeHeader* g : m.gauges()) {
      GaugeInstance& gi = host.AddGauge(m, g->name);
      // Every gauge of each module is added, so each slot of its tree is looked up by the token it
      // binds.
      for (const TreeEntry& e : *gi.tree)
        for (const auto& slot : e.slots) EXPECT_NE(FindVariable(slot.first->token), nullptr) << slot.first->token;
    }
  }
}

TEST(Catalogue, UnknownExpressionEvaluatesToZero) {
  Variables v;
  EXPECT_EQ(v.Evaluate("(A:NO SUCH THING:1, bool)"), 0.0);
  Variables::Target t;
  // The value written through the resolved target is what the expression's name reads back, as 1.
  ASSERT_TRUE(v.Resolve("gps_drives_nav1_bool", &t));
  *t.value = 1;
  EXPECT_EQ(v.Evaluate("(A:GPS DRIVES NAV1:1, bool)"), 1.0);
}

TEST(DefaultScenario, RunsOnTheDefaultPanel) {
  Simulation sim(ParsePanel(DefaultPanelText(), "default"), MODULES_DIR,
                 ParseScenario(DefaultScenarioText(), "default"));
  // Runs for the full length of the same scenario text, so every step, including the final
  // release, has happened before the checks.
  sim.Run(ParseScenario(DefaultScenarioText(), "default").Length(), nullptr);
  EXPECT_GE(sim.host().variables().events().size(), 2u);
  EXPECT_EQ(sim.host().variables().Get(109), 4650) << "the altitude target HLD took from the altitude last";
  EXPECT_EQ(sim.host().variables().Get(120), -200) << "the vertical-speed target, stepped twice";
  EXPECT_EQ(sim.host().variables().Get(103), 0) << "everything released at the end";
}

}  // namespace
}  // namespace host
