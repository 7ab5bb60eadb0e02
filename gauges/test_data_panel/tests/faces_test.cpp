// The module's bitmaps as the host reads them out of the loaded module.
#include <gtest/gtest.h>

#include "host/loading/module_loader.h"

namespace {

// Built module path; each test loads it afresh.
constexpr char kModule[] = MODULES_DIR "/test_data_panel" MODULE_SUFFIX;

// 4096 and 5120 are the us and kt faces, 8192/8193 and 8448/8449 the two lamp pairs and 8704 the
// AoA disc, all expected as 8-bit bitmaps.
TEST(Bitmaps, SizesAndDepths) {
  auto m = host::LoadedModule::Load(kModule);
  const struct {
    int id, width, height;
  } cases[] = {{4096, 508, 85}, {5120, 508, 85}, {8192, 10, 12}, {8193, 10, 12},
               {8448, 10, 12},  {8449, 10, 12},  {8704, 9, 9}};
  for (const auto& c : cases) {
    host::Bitmap b;
    // ASSERT ends the test at the first missing id, as the checks after it need the bitmap.
    ASSERT_TRUE(m->FindBitmap(c.id, &b)) << c.id;
    EXPECT_EQ(b.width, c.width) << c.id;
    EXPECT_EQ(b.height, c.height) << c.id;
    EXPECT_EQ(b.bits_per_pixel, 8) << c.id;
  }
}

TEST(Bitmaps, FacesHaveTheWindowGridLabelsAndBadge) {
  auto m = host::LoadedModule::Load(kModule);
  const struct {
    int id;
    std::uint32_t line, badge, badge_ink;
  } faces[] = {{4096, 0xEFEFEF, 0x00FF00, 0x212121}, {5120, 0xFFFFFF, 0x0000FF, 0xFFFFFF}};
  for (const auto& f : faces) {
    host::Bitmap b;
    ASSERT_TRUE(m->FindBitmap(f.id, &b));
    EXPECT_EQ(b.Rgb(0, 0), f.line) << f.id << " edge frame";
    EXPECT_EQ(b.Rgb(507, 84), f.line);
    EXPECT_EQ(b.Rgb(1, 1), 0x636363u) << "ground";
    EXPECT_EQ(b.Rgb(1, 84 - 1), 0x636363u);
    // Windows sit at x = 4 + 72c, y = 4 + 13r, the readout table's positions; e.g. c = 2, r = 3
    // gives (148, 43), Turn. Each is 44 x 12, so (x+43, y+11) is its last inner pixel and (x+44,
    // y+12) already frame.
    for (int c = 0; c < 7; ++c) {
      for (int r = 0; r < 6; ++r) {
        const int x = 4 + 72 * c, y = 4 + 13 * r;
        EXPECT_EQ(b.Rgb(x, y), 0x212121u) << f.id << " window " << c << "," << r;
        EXPECT_EQ(b.Rgb(x + 43, y + 11), 0x212121u);
        EXPECT_EQ(b.Rgb(x - 1, y - 1), f.line) << "frame";
        EXPECT_EQ(b.Rgb(x + 44, y + 12), f.line) << "frame";
      }
    }
    // Lettering in the line colour beside a window, e.g. "Ft" right of (76, 4).
    int ink = 0;
    // This 26 x 12 area starts just right of the Ft window's frame at x 120, where its label is
    // lettered in the line colour.
    for (int y = 4; y < 16; ++y)
      for (int x = 121; x < 147; ++x) ink += b.Rgb(x, y) == f.line;
    EXPECT_GT(ink, 10) << f.id;
    // Nothing beside the window at (292, 69).
    for (int y = 69; y < 81; ++y)
      for (int x = 338; x < 362; ++x) ASSERT_EQ(b.Rgb(x, y), 0x636363u) << x << "," << y;
    // The badge plate with its lettering.
    int plate = 0, letters = 0;
    // All 240 pixels of this 24 x 10 area, beside the bottom-right window, must be plate or
    // lettering, and more than 20 of them lettering.
    for (int y = 70; y < 80; ++y)
      for (int x = 482; x < 506; ++x) {
        plate += b.Rgb(x, y) == f.badge;
        letters += b.Rgb(x, y) == f.badge_ink;
      }
    EXPECT_EQ(plate + letters, 240) << f.id;
    EXPECT_GT(letters, 20) << f.id;
  }
}

TEST(Bitmaps, LampPictures) {
  auto m = host::LoadedModule::Load(kModule);
  const struct {
    int id;
    std::uint32_t field, ink;
    int ink_x, ink_y;  // a pixel of the triangle or bar
  } lamps[] = {
      {8192, 0x00FF00, 0x008000, 3, 5},
      {8193, 0xFF0000, 0x800000, 3, 5},
      {8448, 0x00FF00, 0x008000, 4, 5},
      {8449, 0xFF0000, 0x800000, 7, 5},
  };
  for (const auto& l : lamps) {
    host::Bitmap b;
    ASSERT_TRUE(m->FindBitmap(l.id, &b));
    // Image 0 of a pair shows the green field and image 1 the red one, as Panel::LampsGreen and
    // LampsRed read them; (0,0) and (9,11) are opposite corners.
    EXPECT_EQ(b.Rgb(0, 0), l.field) << l.id;
    EXPECT_EQ(b.Rgb(9, 11), l.field) << l.id;
    EXPECT_EQ(b.Rgb(l.ink_x, l.ink_y), l.ink) << l.id;
  }
  host::Bitmap disc;
  ASSERT_TRUE(m->FindBitmap(8704, &disc));
  // Grey corners but a red centre and red top and left midpoints: the disc spans the whole 9 x 9
  // picture.
  for (auto [x, y] : {std::pair{0, 0}, {8, 0}, {0, 8}, {8, 8}})
    EXPECT_EQ(disc.Rgb(x, y), 0x606060u) << x << "," << y;
  EXPECT_EQ(disc.Rgb(4, 4), 0xFF0000u);
  EXPECT_EQ(disc.Rgb(4, 0), 0xFF0000u);
  EXPECT_EQ(disc.Rgb(0, 4), 0xFF0000u);
}

}  // namespace
