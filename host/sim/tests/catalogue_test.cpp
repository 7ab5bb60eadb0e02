#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/sim/catalogue.h"
#include "host/sim/panel_host.h"
#include "host/sim/scenario.h"
#include "host/sim/simulation.h"

namespace host {
namespace {

TEST(Catalogue, NamesAreUniqueAndUnitsGiven) {
  std::set<std::string> names;
  for (const VariableInfo& v : CatalogueVariables()) {
    EXPECT_TRUE(names.insert(v.name).second) << v.name;
    EXPECT_STRNE(v.unit, "") << v.name;
  }
  for (const ExpressionInfo& e : CatalogueExpressions()) EXPECT_TRUE(names.insert(e.name).second) << e.name;
}

TEST(Catalogue, EveryTokenTheModulesBindIsCatalogued) {
  PanelHost host;
  for (const char* name : {"bearing_readout", "mode_controller", "test_data_panel"}) {
    LoadedModule& m = host.LoadModule(std::string(MODULES_DIR "/") + name + ".so");
    for (GaugeHeader* g : m.gauges()) {
      GaugeInstance& gi = host.AddGauge(m, g->name);
      for (const TreeEntry& e : *gi.tree)
        for (const auto& slot : e.slots)
          EXPECT_NE(FindVariable(slot.first->token), nullptr) << slot.first->token;
    }
  }
}

TEST(Catalogue, UnknownExpressionEvaluatesToZero) {
  Variables v;
  EXPECT_EQ(v.Evaluate("(A:NO SUCH THING:1, bool)"), 0.0);
  Variables::Target t;
  ASSERT_TRUE(v.Resolve("gps_drives_nav1_bool", &t));
  *t.value = 1;
  EXPECT_EQ(v.Evaluate("(A:GPS DRIVES NAV1:1, bool)"), 1.0);
}

TEST(DefaultScenario, TheAutopilotFliesWhatItsButtonsSetAndTheRecorderLogs) {
  // The flight switches the data recorder on and off: run it where its log
  // may land.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::string dir = (std::filesystem::temp_directory_path() / "default-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::filesystem::current_path(dir);
  {
    Simulation sim(ParsePanel(DefaultPanelText(), "default"), MODULES_DIR,
                   ParseScenario(DefaultScenarioText(), "default"));
    const Variables& v = sim.host().variables();
    sim.Run(199, nullptr);
    EXPECT_NEAR(v.Get(109), v.Get(74), 30) << "the stepped-up altitude target, held";
    EXPECT_GT(v.Get(109), 1900) << "HLD's altitude plus six steps of 100";
    EXPECT_EQ(v.Get(120), 500) << "the vertical-speed target, stepped up five times";
    EXPECT_NEAR(v.Get(84), 135, 2) << "HDG turned to the bug";
    sim.Run(ParseScenario(DefaultScenarioText(), "default").Length(), nullptr);
    EXPECT_GE(v.events().size(), 2u);
    EXPECT_EQ(v.Get(103), 1) << "HLD last: master, ALT and LVL on";
    EXPECT_EQ(v.Get(108), 1);
    EXPECT_EQ(v.Get(104), 1);
    EXPECT_NEAR(v.Get(74), v.Get(109), 20) << "level at HLD's altitude";
  }
  std::ifstream log("data_log.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  ASSERT_GT(lines.size(), 2u * 280) << "two rows a second from 3 s to 290 s";
  EXPECT_EQ(lines.front(), "Recording Enabled");
  EXPECT_EQ(lines.back(), "End recording");
}

}  // namespace
}  // namespace host
