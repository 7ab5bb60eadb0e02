// The faces of left and right: 100 x 40, one dark blue, one dark green.
#include "tools/bitmap_recipes.h"

namespace tools {
namespace {

const RegisterBitmap left{{200, 24, [] { return Canvas(100, 40, {0, 0, 96}); }}};
const RegisterBitmap right{{201, 24, [] { return Canvas(100, 40, {0, 96, 0}); }}};

}  // namespace
}  // namespace tools
