// Each module's bitmaps are drawn by recipes that register themselves from
// the module's own drawing file (gauges/<module>/bitmaps.cpp, its DRAWING).
// The build compiles each drawing file with GAUGE_DRAWING_MODULE set to the
// module whose folder names it, so a recipe cannot land in another module's
// bitmaps by a name copied with the file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/bitmap_canvas.h"

namespace tools {

struct BitmapRecipe {
  int resource_id;
  int bits_per_pixel;
  std::function<Canvas()> draw;
};

struct RegisteredRecipe {
  std::string module;  // the module whose build compiled the recipe
  BitmapRecipe recipe;
};

inline std::vector<RegisteredRecipe>& Recipes() {
  static std::vector<RegisteredRecipe> recipes;
  return recipes;
}

}  // namespace tools

#ifdef GAUGE_DRAWING_MODULE
namespace tools {
namespace {  // one per drawing file: its module is the file's own

struct RegisterBitmap {
  explicit RegisterBitmap(BitmapRecipe r) { Recipes().push_back({GAUGE_DRAWING_MODULE, std::move(r)}); }
};

}  // namespace
}  // namespace tools
#endif
