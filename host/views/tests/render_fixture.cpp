// A small module for the renderer's tests, its bitmaps made as data here.
//
// `layers` (40 x 20), drawn in this order, each above the one before:
//   face 100     24-bit: left half red, right half blue; no image_flags
//   icon 200     8-bit green 4 x 4 at (2, 2); image_count 2, no bitmap 201;
//                the image is token 45's value
//   icon 300     24-bit 4 x 4 at (24, 2): 300 yellow, 301 cyan; token 792 (the flight director)
//   text         box (2, 8, 36, 10), "MW" in blue (0x00FF0000) on yellow
//                (0x0000FFFF), Courier New
//   overlay 101  24-bit: pure black but for a white square over the text box
//                (17..22, 10..15) and a grey one at (30..33, 2..5);
//                kImageBlackTransparent, so its black lets everything beneath show
// `opaque`: the same face and overlay, the overlay without image_flags.
#include <array>

#include "framework/gauge_module.h"
#include "framework/posix/module_bitmaps.h"

namespace {

// The image_flags of each kind of element, as the modules set them.
constexpr std::uint32_t kText = kImageErase | kImageBright, kIcon = kImageBlackTransparent | kImageErase;

struct Rgb {
  unsigned char r, g, b;
};

template <std::size_t N>
constexpr void Put32(std::array<unsigned char, N>& d, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr int Stride(int width, int bytes_per_pixel) { return (width * bytes_per_pixel + 3) & ~3; }

// A bottom-up 24-bit DIB whose pixel (x, y) from the top-left is colour(x, y).
template <int W, int H, typename F>
constexpr auto Dib24(F colour) {
  std::array<unsigned char, 40 + Stride(W, 3) * H> d{};
  Put32(d, 0, 40);
  Put32(d, 4, W);
  Put32(d, 8, H);
  d[12] = 1;
  d[14] = 24;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Rgb c = colour(x, y);
      const std::size_t at = 40 + static_cast<std::size_t>((H - 1 - y) * Stride(W, 3) + 3 * x);
      d[at] = c.b, d[at + 1] = c.g, d[at + 2] = c.r;
    }
  return d;
}

// A 4 x 4 8-bit DIB of one colour, through a two-entry palette.
constexpr auto Dib8(Rgb c) {
  std::array<unsigned char, 40 + 8 + 4 * 4> d{};
  Put32(d, 0, 40);
  Put32(d, 4, 4);
  Put32(d, 8, 4);
  d[12] = 1;
  d[14] = 8;
  Put32(d, 32, 2);
  d[44] = c.b, d[45] = c.g, d[46] = c.r;  // entry 1; entry 0 stays black
  for (int i = 0; i < 16; ++i) d[48 + i] = 1;
  return d;
}

alignas(4) constexpr auto kFace = Dib24<40, 20>([](int x, int) {
  return x < 20 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
});
alignas(4) constexpr auto kOverlay = Dib24<40, 20>([](int x, int y) {
  if (x >= 17 && x <= 22 && y >= 10 && y <= 15) return Rgb{255, 255, 255};
  if (x >= 30 && x <= 33 && y >= 2 && y <= 5) return Rgb{128, 128, 128};
  return Rgb{0, 0, 0};
});
alignas(4) constexpr auto kGreen = Dib8({0, 255, 0});
alignas(4) constexpr auto kYellow = Dib24<4, 4>([](int, int) { return Rgb{255, 255, 0}; });
alignas(4) constexpr auto kCyan = Dib24<4, 4>([](int, int) { return Rgb{0, 255, 255}; });

extern GaugeHeader layers;
extern GaugeHeader opaque;

double GAUGE_CALL Text(StringElement* e) {
  gauge::CopyText(e, "MW");
  return 0;
}
double GAUGE_CALL Icon(IconElement* icon) { return icon->variable.value; }
std::int32_t GAUGE_CALL Zone(void*, std::uint32_t) { return 1; }
void GAUGE_CALL Nothing() {}

StaticImage overlay = {
    {kStaticImageKind, 101, 0, 0, {}, &layers, 0, nullptr, nullptr, kImageBlackTransparent, {}}, {}};
ElementBase* const after_text[] = {&overlay.base, nullptr};
constexpr StringElement TextBox() {
  StringElement e{};
  e.base = {kStringElementKind, -1, 2, 8, {}, &layers, 0, after_text, nullptr, kText, {}};
  e.box_width = 36;
  e.box_height = 10;
  e.fore_colour = 0x00FF0000;  // blue
  e.back_colour = 0x0000FFFF;  // yellow
  e.highlight_colour = 0x005C5C5C;
  const char name[] = "Courier New";
  for (std::size_t i = 0; i < sizeof name; ++i) e.font_face[i] = name[i];
  e.font_weight = 400;
  e.font_charset = 1;
  e.text_format = 0x25;
  e.max_length = 2;
  e.callback = Text;
  return e;
}
StringElement800 text = {TextBox(), {}};
ElementBase* const after_yellow[] = {&text.element.base, nullptr};
IconElement yellow = {{kIconElementKind, 300, 24, 2, {}, &layers, 0, after_yellow, nullptr, kIcon, {}},
                      {792, nullptr, 0, 0.0, {}},
                      0,
                      3,
                      {},
                      2,
                      {},
                      Icon,
                      0};
ElementBase* const after_green[] = {&yellow.base, nullptr};
IconElement green = {{kIconElementKind, 200, 2, 2, {}, &layers, 0, after_green, nullptr, kIcon, {}},
                     {45, nullptr, 0, 0.0, {}},
                     0,
                     3,
                     {},
                     2,
                     {},
                     Icon,
                     0};
ElementBase* const after_face[] = {&green.base, nullptr};
StaticImage face = {{kStaticImageKind, 100, 0, 0, {}, &layers, 0, after_face, nullptr, 0, {}}, {}};
ElementBase* const layers_root[] = {&face.base, nullptr};

StaticImage opaque_overlay = {{kStaticImageKind, 101, 0, 0, {}, &opaque, 0, nullptr, nullptr, 0, {}}, {}};
ElementBase* const after_opaque_face[] = {&opaque_overlay.base, nullptr};
StaticImage opaque_face = {{kStaticImageKind, 100, 0, 0, {}, &opaque, 0, after_opaque_face, nullptr, 0, {}},
                           {}};
ElementBase* const opaque_root[] = {&opaque_face.base, nullptr};

// clang-format off
const MouseArea mouse_list[] = {
  {kAreaParent,      0, 0, 0, 0, -1, 0, 0,          0, {nullptr}, 0},
  {kAreaChild,       0, 0, 4, 4,  5, 0, MouseClick, 0, {Zone}, 0},
  {kAreaEndOfParent, 0, 0, 0, 0, -1, 0, 0,          0, {nullptr}, 0},
  {kAreaEndOfList,   0, 0, 0, 0, -1, 0, 0,          0, {nullptr}, 0},
};
// clang-format on

GaugeHeader layers = {
    kHeaderVersion800, "layers", GAUGE_ROOT_AND_ROUTINES(layers_root), 0, 40, {}, mouse_list, nullptr, 0, {}};
GaugeHeader opaque = {
    kHeaderVersion800, "opaque", GAUGE_ROOT_AND_ROUTINES(opaque_root), 0, 40, {}, mouse_list, nullptr, 0, {}};

}  // namespace

extern const gauge::BitmapResource kModuleBitmaps[] = {
    {100, kFace.data(), kFace.size()},   {101, kOverlay.data(), kOverlay.size()},
    {200, kGreen.data(), kGreen.size()}, {300, kYellow.data(), kYellow.size()},
    {301, kCyan.data(), kCyan.size()},   {0, nullptr, 0}};

extern "C" {
GAUGE_EXPORT ModuleLinkage<2> Linkage = {{kLinkageId, Nothing, Nothing, 0, 0, 0x900},
                                         {&layers, &opaque, nullptr}};
GAUGE_EXPORT ImportPair ImportTable[] = {{kImportServiceTable, nullptr}, {0, nullptr}};
}
