// The face: annunciators and readouts showing the ModeMirror, the element
// chain the host draws, the mouse list as the host reads it, the bitmaps, and
// two instances of the gauge sharing one mirror.
#include <cmath>
#include <cstring>

#include "autopilot_fixture.h"
#include "framework/gauge_module.h"
#include "host/test_support/callback_result.h"

namespace autopilot_test {
namespace {

// A lamp lights (image 0) when its stored state truncates to non-zero, so 2 and -1 light while
// 0.99 and -0.5 stay dark. GPS has no token, so it is driven through its expression.
TEST_F(Autopilot, AnnunciatorLightsForAnyNonZeroState) {
  Add();
  const struct {
    const char* legend;
    std::int32_t token;  // 0: the GPS expression
  } lamps[] = {{"ON", 103}, {"HDG", 106}, {"NAV", 105}, {"APR", 112}, {"REV", 113}, {"LVL", 104},
               {"FD", 792}, {"YD", 114},  {"GPS", 0},   {"ALT", 108}, {"ATT", 110}};
  const struct {
    double value;
    int image;
  } values[] = {{0, 1}, {1, 0}, {2, 0}, {-1, 0}, {0.99, 1}, {-0.5, 1}};
  for (const auto& l : lamps)
    for (const auto& v : values) {
      l.token ? Set(l.token, v.value) : SetExpression(kGps, v.value);
      host.Update();
      EXPECT_EQ(Image(l.legend), v.image) << l.legend << " at " << v.value;
    }
}

// HLD's lamp follows the gauge's own latch, not a host variable: with every host mode set to 0,
// HLD alone is lit after the update.
TEST_F(Autopilot, HldLightsAloneWithEveryHostModeOff) {
  Add();
  Press("HLD");
  for (std::int32_t t : {103, 106, 105, 112, 113, 104, 792, 114, 108, 110}) Set(t, 0);
  host.Update();
  for (const char* legend : kLegends)
    EXPECT_EQ(Image(legend), std::string(legend) == "HLD" ? 0 : 1) << legend;
}

// Only install has run, so the callbacks see the master state install read and zeros elsewhere.
// The altitude on token 74 waits for an update, so both readouts return 0 and show padded zeros.
TEST_F(Autopilot, BeforeTheFirstUpdateNothingIsLitAndTheReadoutsShowZeros) {
  Set(103, 1);  // read at install, but the mirror keeps what it read: master 1
  Set(74, 1234);
  host::GaugeInstance& g = Add();
  // The element callbacks straight after install, without a poll.
  for (int i = 1; i <= 12; ++i) {
    // Tree entries 1 to 12 are the lamps in legend order, and each callback returns its image
    // index, 0 for lit.
    auto* icon = reinterpret_cast<IconElement*>((*g.tree)[i].element);
    EXPECT_EQ(icon->callback(icon), i == 1 ? 0.0 : 1.0) << kLegends[i - 1];
  }
  auto* alt = reinterpret_cast<StringElement*>((*g.tree)[13].element);
  auto* vs = reinterpret_cast<StringElement*>((*g.tree)[14].element);
  EXPECT_EQ(alt->callback(alt), 0.0);
  EXPECT_EQ(vs->callback(vs), 0.0);
  EXPECT_STREQ(alt->text, "ALT 00000 00000");
  EXPECT_STREQ(vs->text, "VS  00000 00000");
}

// Each readout shows the value and then the target, each truncated toward zero and held at the
// int32 ends. Each is padded to five characters, a minus sign counting as one, and NaN shows as 0;
// the callback returns the target. Token 65 holds the raw unit, so cases divide ft/min by kFpm:
// 9.1 / kFpm times kFpm gives 9.1, shown as 00009.
TEST_F(Autopilot, ReadoutsTruncatePadAndReturnTheTarget) {
  Add();
  constexpr double kFpm = 0.76894453125;  // token 65 unit to ft/min
  const struct {
    const char* name;
    double altitude, altitude_target, vs_raw, vs_target;
    const char *alt_text, *vs_text;
  } cases[] = {
      {"zeros", 0, 0, 0, 0, "ALT 00000 00000", "VS  00000 00000"},
      {"truncated, padded", 3456.9, 5000.0, 9.1 / kFpm, 7, "ALT 03456 05000", "VS  00009 00007"},
      {"negatives", -512.7, -500.0, -512.7 / kFpm, -500.0, "ALT -0512 -0500", "VS  -0512 -0500"},
      {"no negative zero", 0.99, -0.99, -0.99 / kFpm, 0.99, "ALT 00000 00000", "VS  00000 00000"},
      {"six digits", 100000, -10000, 0, 123456, "ALT 100000 -10000", "VS  00000 123456"},
      {"longest", -1e12, -3e9, -1e12, -3e9, "ALT -2147483648 -2147483648", "VS  -2147483648 -2147483648"},
      {"top end", 1e12, 2147483647, 1e12, 2147483648.0, "ALT 2147483647 2147483647",
       "VS  2147483647 2147483647"},
      {"not a number", std::nan(""), 5.5, std::nan(""), 5.5, "ALT 00000 00005", "VS  00000 00005"},
  };
  for (const auto& c : cases) {
    Set(74, c.altitude);
    Set(109, c.altitude_target);
    Set(65, c.vs_raw);
    Set(120, c.vs_target);
    host.Update();
    EXPECT_STREQ(AltText(), c.alt_text) << c.name;
    EXPECT_STREQ(VsText(), c.vs_text) << c.name;
    EXPECT_EQ(AltResult(), host::testing::AsReturned(c.altitude_target)) << c.name;
    EXPECT_EQ(VsResult(), host::testing::AsReturned(c.vs_target)) << c.name;
  }
  // The longest text, both numbers at INT32_MIN, plus its terminator must fit gauge::kScratchSize.
  EXPECT_LE(std::strlen("ALT -2147483648 -2147483648") + 1, std::size_t{gauge::kScratchSize})
      << "the longest text fits the callback's own buffer uncut";
}

// Sixteen elements, each one level below the one before, are drawn in order: face bitmap, twelve
// two-image lamps, the readouts at y 240 and 300, and the overlay last with no next list. Each
// lamp resource has a bitmap only for image 0, so an unlit lamp has no bitmap.
TEST_F(Autopilot, SixteenElementsFormOneChainDrawnInOrder) {
  host::GaugeInstance& g = Add();
  const auto& tree = *g.tree;
  ASSERT_EQ(tree.size(), 16u);
  const std::int32_t lamp_ids[12] = {5152, 5296, 5184, 5200, 5216, 5280, 5232, 5248, 5328, 5168, 5264, 5312};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const ElementBase* e = tree[i].element;
    EXPECT_EQ(tree[i].depth, static_cast<int>(i)) << "element " << i + 1 << " is the only successor";
    const void* failure_list = e->failure_list;  // copied: the record is packed
    EXPECT_EQ(failure_list, nullptr);
    if (i == 0) {
      EXPECT_EQ(e->resource_id, 5120);
      EXPECT_EQ(e->image_flags, kImageBlackTransparent | kImageBright | kImageNoStaticBlending);
    } else if (i <= 12) {
      auto* icon = reinterpret_cast<const IconElement*>(e);
      EXPECT_EQ(e->kind, kIconElementKind);
      EXPECT_EQ(e->resource_id, lamp_ids[i - 1]) << kLegends[i - 1];
      EXPECT_EQ(icon->image_count, 2);
      EXPECT_EQ(icon->switch_kind, 3);
      EXPECT_EQ(icon->variable.token, i == 1 ? 1 : 0) << "only ON names a variable";
      host::Bitmap b;
      EXPECT_TRUE(g.module->FindBitmap(e->resource_id, &b)) << kLegends[i - 1];
      EXPECT_FALSE(g.module->FindBitmap(e->resource_id + 1, &b)) << "image 1 of " << kLegends[i - 1];
    } else if (i <= 14) {
      auto* s = reinterpret_cast<const StringElement*>(e);
      EXPECT_EQ(e->kind, kStringElementKind);
      EXPECT_EQ(e->position_y, i == 13 ? 240 : 300);
      EXPECT_EQ(s->max_length, 15);
      EXPECT_STREQ(s->font_face, "Quartz");
      EXPECT_TRUE(tree[i].slots.empty()) << "no variable slots";
    } else {
      EXPECT_EQ(e->resource_id, 9824);
      EXPECT_EQ(e->image_flags, kImageBlackTransparent);
      ElementList next = e->next_list;
      EXPECT_EQ(next, nullptr);
    }
  }
}

// The twelve button zones use cursor 5 and the five display zones follow them. A hover reports the
// cursor of the zone under the point, or -1 outside every zone, as at x 441 between the altitude
// halves. Every point, inside a zone or not, gives the same tooltip.
TEST_F(Autopilot, MouseListAsTheHostReadsIt) {
  host::GaugeInstance& g = Add();
  ASSERT_EQ(g.zones.size(), 17u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(g.zones[i].cursor, 5) << kLegends[i];
  const struct {
    Point p;
    int cursor;
  } hovers[] = {{{0, 0}, -1}, {{125, 39}, 5}, {kOnZone, 1},     {kAltDown, 2},   {kAltUp, 1},
                {kVsDown, 2}, {kVsUp, 1},     {{441, 270}, -1}, {{300, 450}, -1}};
  for (const auto& h : hovers) {
    host::Hover over = host.HoverAt(g.index, h.p.x, h.p.y);
    EXPECT_EQ(over.cursor, h.cursor) << h.p.x << "," << h.p.y;
    ASSERT_NE(over.tooltip, nullptr);
    EXPECT_STREQ(over.tooltip, "Halvard Corvel Autopilot");
  }
}

// Both instances share one ModeMirror. HDG pressed on a puts out the latch set by HLD on b, and
// both trees show it after the update. The altitude entry is shared too, so up-clicks on b and
// then a send 100 and then 200.
TEST_F(Autopilot, TwoInstancesShareOneMirror) {
  host::GaugeInstance& a = Add();
  host::GaugeInstance& b = Add();
  host.Update();
  EXPECT_EQ(Image("HDG"), 1);
  Press("HDG", &b);
  Press("HLD", &b);  // HDG released again by the sweep; HLD lit
  Press("HDG", &a);
  host.Update();
  for (host::GaugeInstance* g : {&a, &b}) {
    EXPECT_EQ((*g->tree)[2].state->image, 0) << g->index << ": HDG";
    EXPECT_EQ((*g->tree)[12].state->image, 1) << g->index << ": HLD put out by HDG on the other";
  }
  At(kAltUp, MouseClick, &b);
  EXPECT_EQ(host.variables().events().back().value, 100u) << "one altitude entry";
  At(kAltUp, MouseClick, &a);
  EXPECT_EQ(host.variables().events().back().value, 200u);
}

// ---- bitmaps ------------------------------------------------------------------

class Bitmaps : public ::testing::Test {
 protected:
  // Loads the module without a panel host, only to read its bitmap resources.
  Bitmaps() : module(host::LoadedModule::Load(MODULES_DIR "/mode_controller" MODULE_SUFFIX)) {}
  host::Bitmap Get(std::int32_t id) {
    host::Bitmap b;
    EXPECT_TRUE(module->FindBitmap(id, &b)) << id;
    return b;
  }
  // A pixel is in a corner when its x and y distances from one of the four corners sum to under
  // 60. f is the last pixel index, so (10, 40) sums to 50 and is in, while (30, 30) sums to 60 and
  // is out.
  static bool Corner(int x, int y) {
    const int f = 599;
    return x + y < 60 || (f - x) + y < 60 || x + (f - y) < 60 || (f - x) + (f - y) < 60;
  }
  // Inclusive bounds, matching the two green pixels the face test checks at the display's opposite
  // ends.
  static bool Display(int x, int y) { return x >= 77 && x <= 522 && y >= 146 && y <= 456; }
  // Inside one of the twelve 50 x 50 button zones.
  static int ButtonZone(int x, int y) {
    // Six columns 70 pixels apart from x 100, the rows starting at y 14 and 537. Each zone's
    // centre, 25 pixels in, is the point Press clicks: 125 + 70 per column at y 39 or 562.
    for (int i = 0; i < 12; ++i) {
      const int zx = 100 + 70 * (i % 6), zy = i < 6 ? 14 : 537;
      if (x >= zx && x < zx + 50 && y >= zy && y < zy + 50) return i;
    }
    return -1;
  }
  std::unique_ptr<host::LoadedModule> module;
};

// Stops at the first wrong pixel so that a bad bitmap reports one failure rather than thousands.
TEST_F(Bitmaps, FaceIsBlackOnlyInItsCutOffCorners) {
  host::Bitmap face = Get(5120);
  ASSERT_EQ(face.width, 600);
  ASSERT_EQ(face.height, 600);
  EXPECT_EQ(face.bits_per_pixel, 24);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 600; ++x)
      if ((face.Rgb(x, y) == 0) != Corner(x, y)) {
        ADD_FAILURE() << "pixel " << x << "," << y << " black " << (face.Rgb(x, y) == 0);
        return;
      }
  EXPECT_EQ(face.Rgb(300, 300), 0x9AB600u) << "display green";
  EXPECT_EQ(face.Rgb(77, 146), 0x9AB600u);
  EXPECT_EQ(face.Rgb(522, 456), 0x9AB600u);
  for (int i = 0; i < 12; ++i) {
    const int cx = 125 + 70 * (i % 6), cy = i < 6 ? 39 : 562;
    EXPECT_GT(face.Rgb(cx, cy) & 0xFF, 0xC0u) << "a light button in zone " << kLegends[i];
  }
}

// The overlay must be black over every corner and display pixel, and nowhere outside those and the
// button zones. Within each 2500-pixel button zone, between 1000 and 2500 pixels are black around
// a black centre.
TEST_F(Bitmaps, OverlayIsBlackExactlyOverDisplayButtonsAndCorners) {
  host::Bitmap overlay = Get(9824);
  ASSERT_EQ(overlay.width, 600);
  ASSERT_EQ(overlay.height, 600);
  int hole_pixels[12] = {};
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 600; ++x) {
      const bool black = overlay.Rgb(x, y) == 0;
      const int button = ButtonZone(x, y);
      if (Corner(x, y) || Display(x, y)) {
        ASSERT_TRUE(black) << x << "," << y;
      } else if (button >= 0) {
        hole_pixels[button] += black;
      } else {
        ASSERT_FALSE(black) << x << "," << y;
      }
    }
  for (int i = 0; i < 12; ++i) {
    const int cx = 125 + 70 * (i % 6), cy = i < 6 ? 39 : 562;
    EXPECT_EQ(overlay.Rgb(cx, cy), 0u) << kLegends[i];
    EXPECT_GT(hole_pixels[i], 1000) << kLegends[i] << ": a round hole";
    EXPECT_LT(hole_pixels[i], 2500) << kLegends[i] << ": not the whole zone";
  }
}

// The twelve lamp ids run from 5152 to 5328 in steps of 16, the ids the chain test lists. Each
// 70-pixel lamp may use only its green and its dark colour, with more dark pixels than green.
TEST_F(Bitmaps, LitAnnunciatorsAreGreenOnDarkWithoutBlack) {
  for (int id = 5152; id <= 5328; id += 16) {
    host::Bitmap lamp = Get(id);
    ASSERT_EQ(lamp.width, 70);
    ASSERT_EQ(lamp.height, 70);
    EXPECT_EQ(lamp.bits_per_pixel, 24);
    int green = 0, dark = 0, other = 0;
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 70; ++x) {
        const std::uint32_t c = lamp.Rgb(x, y);
        green += c == 0x9AB600u;
        dark += c == 0x202020u;
        other += c != 0x9AB600u && c != 0x202020u;
      }
    EXPECT_EQ(other, 0) << id << ": nothing but the two colours, so no pure black";
    EXPECT_GT(green, 100) << id << ": a legend";
    EXPECT_GT(dark, green) << id;
  }
}

}  // namespace
}  // namespace autopilot_test
