// The bitmaps of `autopilot`: the 600 x 600 face (dark octagonal bezel, twelve
// round push buttons, the yellow-green display with the twelve unlit legends),
// the bezel overlay drawn above everything, and the twelve lit annunciators.
// Pure black is transparent where the host draws with kImageBlackTransparent: it appears in
// the face only in its four cut-off corners, in the overlay exactly over the
// corners, the display window and the button holes, and never in a lamp.
#include <string>

#include "gauges/mode_controller/face_layout.h"
#include "tools/bitmap_recipes.h"
#include "tools/pixel_font.h"

namespace tools {
namespace {

using mode_controller::kAnnunciators;
using mode_controller::kButtonRadius;
using mode_controller::kButtons;
using mode_controller::kCornerCut;
using mode_controller::kDisplay;
using mode_controller::kFaceSize;
using mode_controller::kLampSize;

constexpr Rgb kTransparent{0, 0, 0};
constexpr Rgb kBezel{58, 60, 64}, kBezelEdge{96, 98, 104}, kBezelShade{40, 41, 44};
constexpr Rgb kDisplayGreen{154, 182, 0}, kDark{32, 32, 32};
constexpr Rgb kButtonFace{214, 214, 206}, kButtonRim{150, 150, 146};
constexpr Rgb kLettering{200, 200, 190};

constexpr int kLegendScale = 3;

// Inside one of the four triangles that `cut` pixels along each edge cut off.
bool InCorner(int x, int y, int cut = kCornerCut) {
  const int far = kFaceSize - 1;
  return x + y < cut || (far - x) + y < cut || x + (far - y) < cut || (far - x) + (far - y) < cut;
}

bool InButton(int i, int x, int y) {
  const int cx = kButtons[i].x + kButtons[i].width / 2, cy = kButtons[i].y + kButtons[i].height / 2;
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kButtonRadius * kButtonRadius;
}

bool InDisplay(int x, int y) {
  return x >= kDisplay.x && x < kDisplay.x + kDisplay.width && y >= kDisplay.y &&
         y < kDisplay.y + kDisplay.height;
}

// A few lower-case letters for the maker's word on the bezel.
struct SmallGlyph {
  char c;
  const char* rows[8];
};
constexpr SmallGlyph kLowerCase[] = {
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'t', {".#...", ".#...", "####.", ".#...", ".#...", ".#...", ".#..#", "..##."}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'p', {".....", ".....", "####.", "#...#", "#...#", "####.", "#....", "#...."}},
    {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
};

void DrawWord(Canvas& c, int x, int y, const std::string& word, Rgb ink, int scale) {
  for (char ch : word) {
    const char* const* rows = nullptr;
    for (const SmallGlyph& g : kLowerCase)
      if (g.c == ch) rows = g.rows;
    if (!rows) rows = FindGlyph(ch).rows;
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 5; ++col)
        if (rows[row][col] == '#')
          c.Fill(x + col * scale, y + row * scale, x + col * scale + scale - 1, y + row * scale + scale - 1,
                 ink);
    x += 6 * scale;
  }
}

// A legend centred in a lamp-sized box whose top-left is (x, y).
void DrawLegend(Canvas& c, int x, int y, const std::string& legend, Rgb ink) {
  const int width = static_cast<int>(legend.size()) * 6 * kLegendScale - kLegendScale;
  const int height = 8 * kLegendScale;
  DrawText(c, x + (kLampSize - width) / 2, y + (kLampSize - height) / 2, legend, ink, kLegendScale);
}

// The bezel as both the face and the overlay show it: a frame with a light
// edge along its octagon and a shaded lip round the display, the maker's
// word at the lower right, pure black in the cut-off corners.
Canvas Bezel() {
  Canvas c(kFaceSize, kFaceSize, kBezel);
  for (int y = 0; y < kFaceSize; ++y)
    for (int x = 0; x < kFaceSize; ++x) {
      if (InCorner(x, y)) {
        c.Set(x, y, kTransparent);
      } else if (InCorner(x, y, kCornerCut + 4) || x < 3 || y < 3 || x >= kFaceSize - 3 ||
                 y >= kFaceSize - 3) {
        c.Set(x, y, kBezelEdge);
      }
    }
  c.Fill(kDisplay.x - 4, kDisplay.y - 4, kDisplay.x + kDisplay.width + 3, kDisplay.y + kDisplay.height + 3,
         kBezelShade);
  DrawWord(c, 414, 490, "Autopilot", kLettering, 2);
  return c;
}

Canvas Face() {
  Canvas c = Bezel();
  c.Fill(kDisplay.x, kDisplay.y, kDisplay.x + kDisplay.width - 1, kDisplay.y + kDisplay.height - 1,
         kDisplayGreen);
  for (const auto& a : kAnnunciators) {
    c.Outline(a.x + 2, a.y + 2, a.x + kLampSize - 3, a.y + kLampSize - 3, kDark);
    DrawLegend(c, a.x, a.y, a.legend, kDark);
  }
  for (int i = 0; i < 12; ++i)
    for (int y = kButtons[i].y; y < kButtons[i].y + kButtons[i].height; ++y)
      for (int x = kButtons[i].x; x < kButtons[i].x + kButtons[i].width; ++x) {
        if (!InButton(i, x, y)) continue;
        // A rim two pixels wide round a light cap.
        const int cx = kButtons[i].x + kButtons[i].width / 2, cy = kButtons[i].y + kButtons[i].height / 2;
        const int r = kButtonRadius - 2;
        c.Set(x, y, (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r ? kButtonRim : kButtonFace);
      }
  return c;
}

Canvas Overlay() {
  Canvas c = Bezel();
  for (int y = 0; y < kFaceSize; ++y)
    for (int x = 0; x < kFaceSize; ++x) {
      bool hole = InDisplay(x, y);
      for (int i = 0; i < 12 && !hole; ++i) hole = InButton(i, x, y);
      if (hole) c.Set(x, y, kTransparent);
    }
  return c;
}

// Lit: the legend in display green on the dark field, no pure black.
Canvas Lamp(const char* legend) {
  Canvas c(kLampSize, kLampSize, kDark);
  DrawLegend(c, 0, 0, legend, kDisplayGreen);
  return c;
}

const RegisterBitmap face{{mode_controller::kFaceBitmap, 24, Face}};
const RegisterBitmap overlay{{mode_controller::kOverlayBitmap, 24, Overlay}};

struct Lamps {
  Lamps() {
    for (const auto& a : kAnnunciators) {
      const char* legend = a.legend;
      RegisterBitmap({a.resource_id, 24, [legend] { return Lamp(legend); }});
    }
  }
} const lamps;

}  // namespace
}  // namespace tools
