// The faces of `us` and `kt` (508 x 85) and the five lamp pictures of
// test_data_panel, all 8 bits per pixel. Each window's label is the label of
// its row in the module's readout table.
#include <algorithm>
#include <array>
#include <string>

#include "gauges/test_data_panel/test_data_panel.h"
#include "tools/bitmap_recipes.h"
#include "tools/pixel_font.h"

namespace tools {
namespace {

using test_data_panel::OnGauges;

constexpr Rgb kGround{99, 99, 99}, kWindow{33, 33, 33};
constexpr int kColumns = 7, kRows = 6;
constexpr int kWindowWidth = 44, kWindowHeight = 12, kWindowPitch = 72;

// Interior top-left of window (column, row), both from 0: where the readout
// of that window stands.
int WindowX(int column) { return 4 + kWindowPitch * column; }
int WindowY(int row) { return 4 + 13 * row; }

struct Label {
  int x, y;  // the window's, as its readout row gives it
  const char* text;
};

// The labels one gauge shows, read from the readout table when the tool is
// compiled (the table's callbacks live in the module, not here).
consteval std::array<Label, test_data_panel::kReadoutCount> LabelsOn(OnGauges gauge) {
  std::array<Label, test_data_panel::kReadoutCount> labels{};
  std::size_t n = 0;
  for (const test_data_panel::ReadoutRow& row : test_data_panel::kReadouts)
    if ((row.gauges == OnGauges::kBoth || row.gauges == gauge) && row.label[0] != '\0')
      labels[n++] = {row.x, row.y, row.label};
  return labels;
}

struct FaceStyle {
  std::array<Label, test_data_panel::kReadoutCount> labels;
  Rgb line;
  Rgb badge, badge_ink;
  const char* badge_text;
};

Canvas Face(const FaceStyle& style) {
  Canvas c(508, 85, kGround);
  c.Outline(0, 0, c.width() - 1, c.height() - 1, style.line);
  for (int col = 0; col < kColumns; ++col)
    for (int row = 0; row < kRows; ++row) {
      const int x = WindowX(col), y = WindowY(row);
      c.Outline(x - 1, y - 1, x + kWindowWidth, y + kWindowHeight, style.line);
      c.Fill(x, y, x + kWindowWidth - 1, y + kWindowHeight - 1, kWindow);
    }
  for (const Label& label : style.labels) {
    if (!label.text) continue;
    const int label_x = label.x + kWindowWidth + 2;  // two pixels right of the frame line
    // Lettering may use the columns between this window's frame and the next
    // frame line (or the face's own frame).
    const int room_end = std::min(label.x + kWindowPitch - 2, c.width() - 2);
    if (label_x + TextWidth(label.text) - 1 > room_end)
      throw std::runtime_error("label '" + std::string(label.text) + "' reaches past its room");
    DrawText(c, label_x, label.y + 2, label.text, style.line);
  }
  // The unit badge: 24 x 10 at (482, 70), lettering centred.
  c.Fill(482, 70, 482 + 23, 70 + 9, style.badge);
  DrawText(c, 482 + (24 - TextWidth(style.badge_text)) / 2, 71, style.badge_text, style.badge_ink);
  return c;
}

Canvas UsFace() { return Face({LabelsOn(OnGauges::kUs), {239, 239, 239}, {0, 255, 0}, kWindow, "USA"}); }
Canvas KtFace() {
  return Face({LabelsOn(OnGauges::kKt), {255, 255, 255}, {0, 0, 255}, {255, 255, 255}, "USN"});
}

// 10 x 12 lamps: a right-pointing triangle (recording) or two bars (logging)
// in a darker shade of the field.
Canvas Triangle(Rgb field, Rgb ink) {
  Canvas c(10, 12, field);
  for (int i = 0; i < 4; ++i) c.Fill(3 + i, 2 + i, 3 + i, 9 - i, ink);
  return c;
}
Canvas Bars(Rgb field, Rgb ink) {
  Canvas c(10, 12, field);
  c.Fill(3, 2, 4, 9, ink);
  c.Fill(6, 2, 7, 9, ink);
  return c;
}
constexpr Rgb kGreen{0, 255, 0}, kDarkGreen{0, 128, 0}, kRed{255, 0, 0}, kDarkRed{128, 0, 0};

// 9 x 9 red disc; the pixels outside the circle are grey.
Canvas AoaDisc() {
  Canvas c(9, 9, kRed);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x)
      if ((x - 4) * (x - 4) + (y - 4) * (y - 4) > 20) c.Set(x, y, {96, 96, 96});
  return c;
}

const RegisterBitmap us_face{{4096, 8, UsFace}};
const RegisterBitmap kt_face{{5120, 8, KtFace}};
const RegisterBitmap recording_on{{8192, 8, [] { return Triangle(kGreen, kDarkGreen); }}};
const RegisterBitmap recording_off{{8193, 8, [] { return Triangle(kRed, kDarkRed); }}};
const RegisterBitmap logging_on{{8448, 8, [] { return Bars(kGreen, kDarkGreen); }}};
const RegisterBitmap logging_off{{8449, 8, [] { return Bars(kRed, kDarkRed); }}};
const RegisterBitmap aoa_disc{{8704, 8, AoaDisc}};

}  // namespace
}  // namespace tools
