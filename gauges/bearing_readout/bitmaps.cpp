// The face of `nav`: 74 x 52, dark ground, light frame, three readout windows
// with their labels to the right.
#include "tools/bitmap_recipes.h"
#include "tools/pixel_font.h"

namespace tools {
namespace {

Canvas BearingReadoutFace() {
  const Rgb ground{32, 32, 32}, light{215, 215, 198}, white{255, 255, 255};
  Canvas c(74, 52, ground);
  c.Outline(0, 0, 73, 51, light);
  const struct {
    int top;
    const char* label;
  } windows[] = {{3, "RAD1"}, {19, "OBI"}, {35, "BRG"}};
  for (const auto& w : windows) {
    c.Outline(3, w.top, 48, w.top + 13, light);
    DrawText(c, 50, w.top + 3, w.label, white);
  }
  return c;
}

const RegisterBitmap face{{4096, 24, BearingReadoutFace}};

}  // namespace
}  // namespace tools
