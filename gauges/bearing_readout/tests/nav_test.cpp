// The gauge `nav` driven through the host: values set on the host's tokens,
// clicks at points of the face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/sim/panel_host.h"
#include "host/test_support/callback_result.h"

namespace {

// host is declared before nav, so it is constructed first; nav's initialiser needs it to load the
// module and add the gauge.
class Nav : public ::testing::Test {
 protected:
  Nav() : nav(host.AddGauge(host.LoadModule(MODULES_DIR "/bearing_readout" MODULE_SUFFIX), "nav")) {}
  // Tree entry 0 is the face, and entries 1–3 are the readouts: 0 is RAD1, 1 is OBI and 2 is BRG.
  const StringElement& Readout(int i) const {
    return *reinterpret_cast<const StringElement*>((*nav.tree)[1 + i].element);
  }
  host::PanelHost host;
  host::GaugeInstance& nav;
};

// Each case sets one token, updates, and checks both the text and the callback's stored result.
// For example, token 25 = 16384 gives 16384 × 360 / 65536 = 90, shown as "90.00". Width 5 is only
// a minimum, so "180.00" keeps all six characters.
TEST_F(Nav, ReadoutsFormatTheirTokens) {
  const struct {
    int readout;  // 0 RAD1, 1 OBI, 2 BRG
    int token;
    double value;
    const char* text;
    double returned;
  } cases[] = {
      {0, 25, 0, " 0.00", 0},
      {0, 25, 16384, "90.00", 90},
      {0, 25, 32768, "180.00", 180},
      {0, 25, 65535, "359.99", 65535 * 0.0054931640625},
      {1, 45, 45.5, "45.50", 45.5},
      {1, 45, 100, "100.00", 100},
      {1, 45, -5.25, "-5.25", -5.25},
      {2, 550, 45.5, "45.50", 45.5},
      {2, 550, -5.25, "-5.25", -5.25},
      {2, 550, 0.125, " 0.12", 0.125},  // an exact tie rounds to even, on every build
  };
  for (const auto& c : cases) {
    host.variables().Set(c.token, c.value);
    host.Update();
    EXPECT_STREQ(Readout(c.readout).text, c.text) << "token " << c.token << " = " << c.value;
    EXPECT_EQ((*nav.tree)[1 + c.readout].state->result, host::testing::AsReturned(c.returned));
  }
}

// 1e40 printed in fixed form is longer than the text buffer, so it is cut to 31 characters. A NaN
// is right-aligned to width 5.
TEST_F(Nav, HugeValuesAreCutToTheFormattingBuffer) {
  host.variables().Set(45, 1e40);
  host.variables().Set(550, std::nan(""));
  host.Update();
  EXPECT_EQ(std::strlen(Readout(1).text), 31u);
  EXPECT_STREQ(Readout(2).text, "  nan");
}

// A value of -1 means no event is expected. 4294966296 is 2^32 − 1000, which is −1000 read back as
// a uint32.
TEST_F(Nav, ClickZonesRaiseTheBearingEvent) {
  const struct {
    int x, y;
    std::int64_t value;  // -1: nothing raised
  } cases[] = {
      {0, 25, -1},
      {1, 25, 1000},
      {20, 1, 1000},
      {20, 49, 1000},
      {36, 25, 1000},  // the shared column goes to the first zone in the list
      {37, 25, 4294966296},
      {73, 49, 4294966296},
      {74, 25, -1},  // the right zone reaches past the face:
                     // events only on it
      {20, 0, -1},
      {20, 50, -1},
      {20, 51, -1},
      {-1, 25, -1},
  };
  for (const auto& c : cases) {
    // Counting first means each case checks only the event its own click raised.
    std::size_t before = host.variables().events().size();
    host.Mouse(nav.index, c.x, c.y, MouseClick);
    const auto& ev = host.variables().events();
    if (c.value < 0) {
      EXPECT_EQ(ev.size(), before) << c.x << "," << c.y;
    } else {
      ASSERT_EQ(ev.size(), before + 1) << c.x << "," << c.y;
      EXPECT_EQ(ev.back().id, 0x1009Fu);
      EXPECT_EQ(ev.back().value, static_cast<std::uint32_t>(c.value)) << c.x << "," << c.y;
    }
  }
}

// Step up and step down are not in the zones' MouseClick mask, so nothing is raised. Inside a zone
// the cursor is 5, and at the corner the parent's -1 cursor and help id apply.
TEST_F(Nav, ZonesTakeClicksOnlyAndShowHelp) {
  host.Mouse(nav.index, 20, 20, MouseStepUp);
  host.Mouse(nav.index, 20, 20, MouseStepDown);
  EXPECT_TRUE(host.variables().events().empty());
  EXPECT_EQ(host.HoverAt(nav.index, 20, 20).cursor, 5);
  EXPECT_EQ(host.HoverAt(nav.index, 0, 0).cursor, -1);
  EXPECT_EQ(host.HoverAt(nav.index, 0, 0).help_id, 43874u);
}

// The version-700 module's 0x02 pair stays null after loading. An update with token 25 unset, and
// so 0, still gives " 0.00".
TEST_F(Nav, WorksWithItsUnusedImportPairLeftNull) {
  const ImportPair* pairs = nav.module->imports();
  EXPECT_EQ(pairs[1].import_id, 0x02u);
  EXPECT_EQ(pairs[1].table, nullptr);
  host.Update();
  EXPECT_STREQ(Readout(0).text, " 0.00");
}

// Colours are 0xRRGGBB: the frame's (215, 215, 198) is 0xD7D7C6 and the ground's (32, 32, 32) is
// 0x202020. The first window's outline runs from (3, 3) to (48, 16), so its interior ends at (47,
// 15). Its label is drawn from y = 6, inside the rows scanned for white. Only 4096 is registered,
// so 4097 must be absent.
TEST(NavFace, IsTheDescribedBitmap) {
  host::PanelHost host;
  const host::LoadedModule* m = &host.LoadModule(MODULES_DIR "/bearing_readout" MODULE_SUFFIX);
  host::Bitmap face;
  ASSERT_TRUE(m->FindBitmap(4096, &face));
  EXPECT_EQ(face.width, 74);
  EXPECT_EQ(face.height, 52);
  EXPECT_EQ(face.bits_per_pixel, 24);
  EXPECT_EQ(face.Rgb(0, 0), 0xD7D7C6u) << "frame";
  EXPECT_EQ(face.Rgb(1, 1), 0x202020u) << "ground";
  EXPECT_EQ(face.Rgb(3, 3), 0xD7D7C6u) << "window outline";
  EXPECT_EQ(face.Rgb(4, 4), 0x202020u) << "window interior";
  EXPECT_EQ(face.Rgb(47, 15), 0x202020u) << "interior's last pixel";
  bool white = false;
  for (int y = 6; y <= 13; ++y)
    for (int x = 50; x < 73; ++x) white |= face.Rgb(x, y) == 0xFFFFFFu;
  EXPECT_TRUE(white) << "RAD1 lettering";
  EXPECT_FALSE(m->FindBitmap(4097, &face));
}

}  // namespace
