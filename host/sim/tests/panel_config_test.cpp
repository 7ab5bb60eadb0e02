/*
 * Tests ParsePanel, which reads panel.cfg-style text into windows of placed gauges and rejects bad
 * text with errors naming the file and line. It also tests DefaultPanelText, which writes such
 * text from a folder of modules, to show the gauges the modules place within a single window.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "host/sim/panel_config.h"

namespace host {
namespace {

TEST(PanelConfig, ReadsThePanelCfgConvention) {
  // Section and key names match without regard to case ([WINDOW TITLES], Gauge00, SIZE_MM). Spaces
  // around '=' and after commas are accepted, and a trailing '//' comment is dropped. The
  // [Vcockpit01] section does not become a window.
  PanelConfig p = ParsePanel(
      "; a comment\n"
      "[WINDOW TITLES]\n"
      "window00=Main panel\n"
      "[window00]\n"
      "SIZE_MM=640,480   // trailing comment\n"
      "Gauge00=dial_fixture!dial, 10,20,100,52\n"
      "gauge01 = dial_fixture!dial, 0,0,148\n"
      "[Vcockpit01]\n"
      "gauge00=ignored!x, 1,2,3\n",
      "p.cfg");
  ASSERT_EQ(p.windows.size(), 1u);
  const PanelWindow& w = p.windows[0];
  EXPECT_EQ(w.title, "Main panel");
  EXPECT_EQ(w.width, 640);
  EXPECT_EQ(w.height, 480);
  ASSERT_EQ(w.gauges.size(), 2u);
  EXPECT_EQ(w.gauges[0].module, "dial_fixture");
  EXPECT_EQ(w.gauges[0].gauge, "dial");
  EXPECT_EQ(w.gauges[0].x, 10);
  EXPECT_EQ(w.gauges[0].height, 52);
  EXPECT_EQ(w.gauges[1].height, 0) << "no height: from the face";
  // The gauge records its 1-based source line: gauge01 is the seventh line of the text.
  EXPECT_EQ(w.gauges[1].line, 7);
}

TEST(PanelConfig, ErrorsNameFileAndLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[Window00\n", "p.cfg:1: section header without ']'"},
      {"gauge00=a!b,0,0,1\n", "p.cfg:1: 'gauge00' before any section"},
      {"[Window00]\nnonsense\n", "p.cfg:2: expected key=value"},
      {"[Window00]\ngauge00=nav,0,0,10\n", "p.cfg:2: a gauge is named module!gauge"},
      {"[Window00]\ngauge00=../evil!nav,0,0,10\n", "p.cfg:2: a module is named by its file name alone"},
      {"[Window00]\ngauge00=m!g,0,0\n", "p.cfg:2: a gauge's box is x,y,width[,height]"},
      {"[Window00]\ngauge00=m!g,0,0,-5\n", "p.cfg:2: a gauge's box"},
      {"[Window00]\nsize_mm=wide\n", "p.cfg:2: size_mm wants two positive numbers"},
      {"[Window00]\nsize_mm=1,1\n", "p.cfg:2: the panel shows no gauge"},
  };
  for (const auto& c : cases) {
    try {
      ParsePanel(c.text, "p.cfg");
      ADD_FAILURE() << c.text;
    } catch (const PanelError& e) {
      // rfind(c.error, 0) == 0 tests for a prefix, so a case may give only the start of the
      // message, such as "a gauge's box".
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << c.text << "\n  got: " << e.what();
    }
  }
}

// The built-in panel holds what the folder's modules place, in the order of
// its list (pair_fixture before dial_fixture), in a window around them all.
TEST(PanelConfig, DefaultPanelFollowsTheListAndHoldsEveryPlace) {
  const PanelConfig p = ParsePanel(DefaultPanelText(TEST_MODULES_DIR), "default");
  ASSERT_EQ(p.windows.size(), 1u);
  std::vector<std::string> gauges;
  for (const PanelGauge& g : p.windows[0].gauges) gauges.push_back(g.module + "!" + g.gauge);
  EXPECT_EQ(gauges,
            (std::vector<std::string>{"pair_fixture!left", "pair_fixture!right", "dial_fixture!dial"}));
  EXPECT_EQ(p.windows[0].width, 270 + 10) << "the right edge of left and right, and the margin at the left";
  EXPECT_EQ(p.windows[0].height, 160 + 10) << "the bottom of left, and the margin at the top";
  // A fresh empty folder checks that, with no modules to place, the text holds no gauge line.
  const std::string empty = testing::TempDir() + "/no_modules";
  std::filesystem::create_directories(empty);
  EXPECT_EQ(DefaultPanelText(empty).find("\ngauge"), std::string::npos) << "a folder without modules";
}

}  // namespace
}  // namespace host
