// Draws the bitmaps of one gauge module from their written description and
// writes each as <resource number>.bmp into a folder, for the build to embed.
//
//   draw_bitmaps MODULE OUTDIR
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/bitmap_canvas.h"
#include "tools/pixel_font.h"

namespace {

using tools::Canvas;
using tools::Rgb;

struct BitmapRecipe {
  const char* module;
  int resource_id;
  int bits_per_pixel;
  std::function<Canvas()> draw;
};

// nav: 74 x 52, dark ground, light frame, three readout windows with their
// labels to the right.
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
    tools::DrawText(c, 50, w.top + 3, w.label, white);
  }
  return c;
}

const std::vector<BitmapRecipe>& Recipes() {
  static const std::vector<BitmapRecipe> recipes = {
      {"bearing_readout", 4096, 24, BearingReadoutFace},
  };
  return recipes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: draw_bitmaps MODULE OUTDIR\n");
    return 2;
  }
  const std::string module = argv[1], outdir = argv[2];
  int written = 0;
  try {
    for (const BitmapRecipe& r : Recipes()) {
      if (module != r.module) continue;
      r.draw().Write(outdir + "/" + std::to_string(r.resource_id) + ".bmp", r.bits_per_pixel);
      ++written;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "draw_bitmaps: %s\n", e.what());
    return 1;
  }
  if (written == 0) {
    std::fprintf(stderr, "draw_bitmaps: no bitmaps for module '%s'\n", module.c_str());
    return 1;
  }
  return 0;
}
