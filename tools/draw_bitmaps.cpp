// Draws the bitmaps of one gauge module from their written description and
// writes each as <resource number>.bmp into a folder, for the build to embed.
//
//   draw_bitmaps MODULE OUTDIR
#include <cstdio>
#include <string>

#include "tools/bitmap_recipes.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: draw_bitmaps MODULE OUTDIR\n");
    return 2;
  }
  const std::string module = argv[1], outdir = argv[2];
  int written = 0;
  try {
    for (const tools::BitmapRecipe& r : tools::Recipes()) {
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
