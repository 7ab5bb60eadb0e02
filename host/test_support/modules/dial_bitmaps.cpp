// dial's face: 74 x 52, dark, with a light frame and three readout windows.
#include "tools/bitmap_recipes.h"

namespace tools {
namespace {

Canvas Face() {
  Canvas c(74, 52, {32, 32, 32});
  c.Outline(0, 0, 73, 51, {215, 215, 198});
  for (int top : {3, 19, 35}) c.Outline(3, top, 48, top + 13, {215, 215, 198});
  return c;
}

const RegisterBitmap face{{100, 24, Face}};

}  // namespace
}  // namespace tools
