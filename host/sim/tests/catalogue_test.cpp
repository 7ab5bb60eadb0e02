#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/loading/module_platform.h"
#include "host/sim/catalogue.h"
#include "host/sim/gauge_usage.h"
#include "host/sim/module_info.h"
#include "host/sim/panel_host.h"
#include "host/sim/scenario.h"
#include "host/sim/simulation.h"

namespace host {
namespace {

// A folder of its own to work in, for what the gauges write (the recorder's
// log), left and removed at the end of the scope.
class ScratchFolder {
 public:
  ScratchFolder() : previous_(std::filesystem::current_path()) {
    std::string dir = (std::filesystem::temp_directory_path() / "catalogue-XXXXXX").string();
    if (!mkdtemp(dir.data())) throw std::runtime_error("no scratch folder");
    dir_ = dir;
    std::filesystem::current_path(dir_);
  }
  ~ScratchFolder() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path previous_, dir_;
};

// Every module of the modules folder, each gauge on one panel and worked.
GaugeUsage WhatTheModulesUse() {
  PanelHost host;
  std::vector<std::string> paths;
  for (const ModuleInfo& m : ModulesIn(TEST_MODULES_DIR, ModuleFileSuffix()))
    paths.push_back(std::string(TEST_MODULES_DIR "/") + m.module + ModuleFileSuffix());
  return WhatGaugesUse(host, paths);
}

// Which gauges use a row is not written anywhere: it is what the modules do.
// What they do must be in the simulator's table.
TEST(Catalogue, EveryIdentifierTheModulesUseIsARow) {
  ScratchFolder folder;
  const GaugeUsage uses = WhatTheModulesUse();
  std::set<std::string> rows, gauges;
  for (const CatalogueRow* r : Catalogue()) rows.insert(IdentifierKey(*r));
  for (const auto& [key, users] : uses) {
    EXPECT_TRUE(rows.contains(key)) << key << " is used by " << *users.begin() << " but has no catalogue row";
    gauges.insert(users.begin(), users.end());
  }
  for (const char* gauge : {"dial_fixture!dial", "pair_fixture!left", "pair_fixture!right"})
    EXPECT_TRUE(gauges.contains(gauge)) << gauge << " was not worked";
  EXPECT_EQ(uses.at("event 66288"), (std::set<std::string>{"pair_fixture!left"}))
      << "FdToggle, raised by a press";
  EXPECT_EQ(uses.at("token 84"), (std::set<std::string>{"pair_fixture!left", "pair_fixture!right"}))
      << "the heading, bound by the pair alone";
}

TEST(Catalogue, EachRowNamesOneIdentifierOnceWithWhatItNeeds) {
  std::set<std::string> keys, names;
  std::set<FlightInput> inputs;
  for (const CatalogueRow* r : Catalogue()) {
    const std::string key = IdentifierKey(*r);
    SCOPED_TRACE(key);
    EXPECT_EQ(r->is_variable() + r->is_expression() + r->is_event() + r->is_help(), 1);
    EXPECT_TRUE(keys.insert(key).second) << "a second row";
    if (r->is_help()) {
      EXPECT_NE(r->help, nullptr);
      continue;
    }
    ASSERT_NE(r->name, nullptr);
    EXPECT_TRUE(names.insert(r->name).second) << r->name << " names a second row";
    if (!r->is_event()) {
      EXPECT_STRNE(r->unit, "");
    }
    if (r->read_as != FlightInput::kNotRead) {
      EXPECT_TRUE(inputs.insert(r->read_as).second) << "a second input";
    }
    if (r->effect.kind != EventEffect::kRecordOnly) {
      ASSERT_TRUE(r->is_event());
      EXPECT_NE(FindNamed(r->effect.target), nullptr) << "its effect names no variable";
    }
  }
}

// The FlightGear column: the link sends these paths as they are, so a path
// must be one word; a conversion must be undoable where a set writes back;
// and an event whose host effect changes a variable FlightGear provides must
// do something in FlightGear, or the next poll silently undoes the press.
TEST(Catalogue, FlightGearColumnsArePlainPathsAndNoHostEffectIsUndoneByThePoll) {
  auto plain = [](const char* path) {
    const std::string p = path ? path : "";
    return !p.empty() && p.front() == '/' && p.find_first_of(" \t\r\n") == std::string::npos;
  };
  auto provided = [](const char* name) {
    const CatalogueRow* row = name ? FindNamed(name) : nullptr;
    return row && row->flightgear.property;
  };
  for (const CatalogueRow* r : Catalogue()) {
    SCOPED_TRACE(IdentifierKey(*r));
    const FlightGearProperty& fg = r->flightgear;
    if (fg.property) {
      EXPECT_TRUE(r->is_variable() || r->is_expression());
      EXPECT_TRUE(plain(fg.property)) << fg.property;
      EXPECT_TRUE(fg.convert ? !fg.settable : fg.factor != 0) << "a set it cannot write back";
      // A value from FlightGear is checked against the row's range: one it
      // holds itself at start, or a range that lets nothing through, is a
      // range written wrong.
      EXPECT_LT(r->range.min, r->range.max) << "no range";
      EXPECT_TRUE(r->range.Contains(0) || r->range.Contains(r->initial)) << "a range without its start";
      if (fg.reference) {
        EXPECT_TRUE(fg.convert && plain(fg.reference)) << fg.reference;
      }
    }
    if (!r->is_event()) continue;
    const FlightGearEffect& fx = r->flightgear_effect;
    if (r->effect.kind != EventEffect::kRecordOnly && provided(r->effect.target)) {
      EXPECT_TRUE(fx.any()) << r->name << " changes " << r->effect.target << ", which FlightGear overwrites";
    }
    for (const FlightGearWrite& w : fx.writes) {
      if (!w.property) break;
      EXPECT_TRUE(plain(w.property)) << w.property;
      if (w.reference) {
        EXPECT_TRUE(w.compute && plain(w.reference)) << w.reference;
      }
    }
    if (fx.needs) {
      EXPECT_TRUE(provided(fx.needs)) << fx.needs << " is not read from FlightGear";
    }
    if (fx.turns_on) {
      EXPECT_TRUE(provided(fx.turns_on) && fx.settle_s > 0) << fx.turns_on;
    }
  }
}

// An expression the table lacks has no value: not a 0 that would pass for one.
TEST(Catalogue, UnknownExpressionHasNoValue) {
  Variables v;
  EXPECT_TRUE(std::isnan(v.Evaluate("(A:NO SUCH THING:1, bool)")));
  Variables::Target t;
  ASSERT_TRUE(v.Resolve("gps_drives_nav1_bool", &t));
  *t.value = 1;
  EXPECT_EQ(v.Evaluate("(A:GPS DRIVES NAV1:1, bool)"), 1.0);
}

}  // namespace
}  // namespace host
