// A small module for the contract tests. Everything it does is visible
// through the host: each callback raises an event that names it, so a test
// reads the order of calls from the host's event record.
#include "framework/gauge_module.h"
#include "framework/posix/module_bitmaps.h"

namespace {

// The image_flags of each kind of element, as the modules set them.
constexpr std::uint32_t kFace = kImageBlackTransparent, kText = kImageErase | kImageBright,
                        kIcon = kImageBlackTransparent | kImageErase;

enum : std::uint32_t {
  kElementCalled = 0x11000,  // + element letter
  kSlotUntouched = 0x11100,  // value 1 when the empty slot was left alone
  kServiceCalled = 0x12000,  // + service id
  kZoneClicked = 0x13000,
};

extern GaugeHeader tree;
extern GaugeHeader serviced;

double GAUGE_CALL TextCallback(StringElement* e) {
  gauge::CopyText(e, "x");
  gauge::RaiseEvent(kElementCalled + static_cast<std::uint32_t>(e->font_face[0]), 0);
  if (e->font_face[0] == 'A') {
    const ModuleVariable& empty = e->variables[1];
    gauge::RaiseEvent(kSlotUntouched, empty.value == 12345.0 && empty.raw == nullptr);
  }
  return e->variables[0].value;
}

double GAUGE_CALL IconCallback(IconElement* icon) {
  gauge::RaiseEvent(kElementCalled + 'C', 0);
  return icon->variable.value;  // the image follows token 45
}

void GAUGE_CALL Service(GaugeHeader*, std::int32_t id, std::uint32_t datum) {
  gauge::RaiseEvent(kServiceCalled + static_cast<std::uint32_t>(id), static_cast<std::int32_t>(datum));
}

std::int32_t GAUGE_CALL Zone(void*, std::uint32_t event) {
  gauge::RaiseEvent(kZoneClicked, static_cast<std::int32_t>(event));
  return 1;
}

void GAUGE_CALL Nothing() {}

// The letter in font_face names the element in the events it raises.
constexpr StringElement Text(char letter, GaugeHeader* owner, ElementList next) {
  StringElement e{};
  e.base = {kStringElementKind, -1, 0, 0, {}, owner, 0, next, nullptr, kText, {}};
  e.variables[0].token = 25;
  e.variables[1].value = 12345.0;  // an empty slot: nobody may touch it
  e.box_width = 4;
  e.box_height = 2;
  e.font_face[0] = letter;
  e.max_length = 1;
  e.callback = TextCallback;
  return e;
}

IconElement c_icon = {{kIconElementKind, 200, 0, 0, {}, &tree, 0, nullptr, nullptr, kIcon, {}},
                      {45, nullptr, 0, 0.0, {}},
                      0,
                      3,
                      {},
                      2,
                      {},
                      IconCallback,
                      0};
ElementBase* const after_a[] = {&c_icon.base, nullptr};
StringElement800 a_text = {Text('A', &tree, after_a), {}};
StringElement800 b_text = {Text('B', &tree, nullptr), {}};
ElementBase* const face_children[] = {&a_text.element.base, &b_text.element.base, nullptr};
StaticImage tree_face = {{kStaticImageKind, 100, 0, 0, {}, &tree, 0, face_children, nullptr, kFace, {}}, {}};
ElementBase* const tree_root[] = {&tree_face.base, nullptr};

StringElement800 s_text = {Text('S', &serviced, nullptr), {}};
ElementBase* const serviced_children[] = {&s_text.element.base, nullptr};
StaticImage serviced_face = {
    {kStaticImageKind, 100, 0, 0, {}, &serviced, 0, serviced_children, nullptr, kFace, {}}, {}};
ElementBase* const serviced_root[] = {&serviced_face.base, nullptr};

// clang-format off
const MouseArea mouse_list[] = {
  {kAreaParent,      0, 0, 0, 0, -1, 11, 0,          0, {nullptr}, 0},
  {kAreaParent,      0, 0, 2, 1, -1, 22, 0,          0, {nullptr}, 0},
  {kAreaEndOfParent, 0, 0, 0, 0, -1, 0,  0,          0, {nullptr}, 0},
  {kAreaParent,      2, 0, 2, 2, -1, 0,  0,          0, {nullptr}, 0},
  {kAreaTooltip,     0, 0, 0, 0, -1, 0,  0,          0, {.tooltip = "right half"}, 0},
  {kAreaEndOfParent, 0, 0, 0, 0, -1, 0,  0,          0, {nullptr}, 0},
  {kAreaChild,       1, 0, 2, 2,  5, 0,  MouseClick, 0, {Zone}, 0},
  {kAreaEndOfParent, 0, 0, 0, 0, -1, 0,  0,          0, {nullptr}, 0},
  {kAreaEndOfList,   0, 0, 0, 0, -1, 0,  0,          0, {nullptr}, 0},
};
// clang-format on

GaugeHeader tree = {
    kHeaderVersion800, "tree", GAUGE_ROOT_AND_ROUTINES(tree_root), 0, 4, {}, mouse_list, nullptr, 0, {}};
GaugeHeader serviced = {kHeaderVersion800,
                        "serviced",
                        GAUGE_ROOT_AND_ROUTINES(serviced_root),
                        0,
                        4,
                        {},
                        mouse_list,
                        Service,
                        0,
                        {}};

// A 4 x 2 24-bit bitmap, rows padded to 12 bytes.
alignas(4) const unsigned char tiny_dib[40 + 2 * 12] = {40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24};

}  // namespace

extern const gauge::BitmapResource kModuleBitmaps[] = {
    {100, tiny_dib, sizeof tiny_dib}, {200, tiny_dib, sizeof tiny_dib}, {0, nullptr, 0}};

extern "C" {
GAUGE_EXPORT ModuleLinkage<2> Linkage = {{kLinkageId, Nothing, Nothing, 0, 0, 0x900},
                                         {&tree, &serviced, nullptr}};
GAUGE_EXPORT ImportPair ImportTable[] = {{kImportServiceTable, nullptr}, {0, nullptr}};
}
