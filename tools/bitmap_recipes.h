// Each module's bitmaps are drawn by recipes that register themselves from
// the module's own drawing file (gauges/<module>/bitmaps.cpp, its DRAWING).
#pragma once

#include <functional>
#include <vector>

#include "tools/bitmap_canvas.h"

namespace tools {

struct BitmapRecipe {
  const char* module;
  int resource_id;
  int bits_per_pixel;
  std::function<Canvas()> draw;
};

inline std::vector<BitmapRecipe>& Recipes() {
  static std::vector<BitmapRecipe> recipes;
  return recipes;
}

struct RegisterBitmap {
  explicit RegisterBitmap(BitmapRecipe r) { Recipes().push_back(std::move(r)); }
};

}  // namespace tools
