#include "host/sim/module_info.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(ModuleInfo, ReadsTitlesPlacesAndZonesByGauge) {
  const ModuleInfo info = ParseModuleInfo(
      "; a comment\n[a]\ntitle=First  \nplace=1,2,30,40\nzone1=engage it\nzone1.mode=ap_master_bool\n"
      "zone0.subject=Lamp\nzone0=look\n\n[b]\nairspeed_unit=kt\n",
      "m.cfg", "m");
  ASSERT_EQ(info.gauges.size(), 2u);
  const GaugeInfo& a = *info.Gauge("a");
  EXPECT_EQ(a.title, "First");
  EXPECT_TRUE(a.placed);
  EXPECT_EQ(std::vector<int>({a.x, a.y, a.width, a.height}), std::vector<int>({1, 2, 30, 40}));
  ASSERT_NE(a.Zone(1), nullptr);
  EXPECT_EQ(a.Zone(1)->mode, "ap_master_bool");
  EXPECT_EQ(a.Zone(0)->subject, "Lamp");
  EXPECT_EQ(a.Zone(0)->what, "look");
  EXPECT_EQ(a.Zone(2), nullptr);
  EXPECT_FALSE(info.Gauge("b")->placed) << "a gauge without a place stays off the built-in panel";
  EXPECT_EQ(info.Gauge("b")->airspeed_unit, "kt");
}

TEST(ModuleInfo, RefusesWhatItCannotReadNamingFileAndLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"title=x\n", "m.cfg:1: 'title' before any [gauge] section"},
      {"[a]\n[]\n", "m.cfg:2: expected [gauge name]"},
      {"[a\n", "m.cfg:1: expected [gauge name]"},
      {"[a]\n[a]\n", "m.cfg:2: a second section for a"},
      {"[a]\ntitle\n", "m.cfg:2: expected key=value"},
      {"[a]\nplace=1,2,3\n", "m.cfg:2: place is x,y,width,height, got '1,2,3'"},
      {"[a]\nplace=1,2,0,4\n", "m.cfg:2: place is x,y,width,height, got '1,2,0,4'"},
      {"[a]\nplace=1,2,x,4\n", "m.cfg:2: place is x,y,width,height, got '1,2,x,4'"},
      {"[a]\nzone-1=x\n", "m.cfg:2: unknown key 'zone-1'"},
      {"[a]\nzone1.colour=x\n", "m.cfg:2: unknown key 'zone1.colour'"},
      {"[a]\ncolour=red\n", "m.cfg:2: unknown key 'colour'"},
  };
  for (const auto& c : cases) {
    try {
      ParseModuleInfo(c.text, "m.cfg", "m");
      ADD_FAILURE() << c.text << " was taken";
    } catch (const ModuleInfoError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace host
