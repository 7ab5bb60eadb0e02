// Draws the bitmaps of one gauge module from their written description and
// writes each as <resource number>.bmp into a folder, for the build to embed,
// with the list of what it wrote: bitmaps.txt ("<number> <file>" a line) and
// bitmaps.rc (the same as Windows resources). The numbers are the recipes'
// own, so the build never lists them a second time.
//
//   draw_bitmaps MODULE OUTDIR
//
// Two recipes of one module under one number are refused, whichever module
// is drawn: the build stops at the first module it draws.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "tools/bitmap_recipes.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: draw_bitmaps MODULE OUTDIR\n");
    return 2;
  }
  const std::string module = argv[1], outdir = argv[2];
  std::map<std::pair<std::string, int>, int> seen;
  for (const tools::RegisteredRecipe& r : tools::Recipes())
    if (++seen[{r.module, r.recipe.resource_id}] == 2) {
      std::fprintf(stderr, "draw_bitmaps: module '%s' has two recipes for bitmap %d\n", r.module.c_str(),
                   r.recipe.resource_id);
      return 1;
    }
  std::string list, rc;
  try {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(outdir, error))
      if (entry.path().extension() == ".bmp") std::filesystem::remove(entry.path());
    for (const tools::RegisteredRecipe& r : tools::Recipes()) {
      if (module != r.module) continue;
      const std::string name = std::to_string(r.recipe.resource_id) + ".bmp";
      r.recipe.draw().Write(outdir + "/" + name, r.recipe.bits_per_pixel);
      list += std::to_string(r.recipe.resource_id) + " " + outdir + "/" + name + "\n";
      rc += std::to_string(r.recipe.resource_id) + " BITMAP \"" + name + "\"\n";
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "draw_bitmaps: %s\n", e.what());
    return 1;
  }
  if (list.empty()) {
    std::fprintf(stderr, "draw_bitmaps: no bitmaps for module '%s'\n", module.c_str());
    return 1;
  }
  for (const auto& [file, text] : {std::pair{"bitmaps.txt", &list}, std::pair{"bitmaps.rc", &rc}}) {
    std::ofstream out(outdir + "/" + file, std::ios::binary);
    out << *text;
    if (!out.good()) {
      std::fprintf(stderr, "draw_bitmaps: cannot write %s/%s\n", outdir.c_str(), file);
      return 1;
    }
  }
  return 0;
}
