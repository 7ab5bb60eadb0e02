// Two recipes of one module under one number, as a copied line would leave
// them: draw_bitmaps must refuse them, whichever module it is asked for.
#include "tools/bitmap_recipes.h"

namespace tools {
namespace {

const RegisterBitmap first{{7, 24, [] { return Canvas(4, 4, {255, 0, 0}); }}};
const RegisterBitmap second{{7, 24, [] { return Canvas(4, 4, {0, 0, 255}); }}};

}  // namespace
}  // namespace tools
