// pair_fixture: two gauges, `left` and `right`, for the host's tests. Both
// show token 84 (the heading) in one readout at (4, 4) of a 100 x 40 face,
// so two gauges of one module share a variable; `left` also shows token 80 (the bank)
// at (4, 20) and raises event 66288 (FdToggle) with 1 on a click anywhere.
#include "framework/gauge_module.h"

namespace {

// called on every update
double GAUGE_CALL Show(StringElement* e) {
  gauge::WriteText(e, "%5.1f", e->variables[0].value);
  return e->variables[0].value;
}
std::int32_t GAUGE_CALL Press(void*, std::uint32_t) {  // on a click over `left`
  gauge::RaiseEvent(66288, 1);
  return 1;
}
void GAUGE_CALL Nothing() {}

extern GaugeHeader left;
extern GaugeHeader right;

constexpr StringElement Readout(GaugeHeader* owner, int y, std::int32_t token) {
  StringElement e = gauge::TextReadout(gauge::kCourierReadout, owner, 4, y, Show);
  e.variables[0].token = token;
  return e;
}

StringElement left_heading = Readout(&left, 4, 84);
StringElement left_other = Readout(&left, 20, 80);
ElementBase* const left_readouts[] = {&left_heading.base, &left_other.base, nullptr};
StaticImage left_face = {
    {kStaticImageKind, 200, 0, 0, {}, &left, 0, left_readouts, nullptr, kImageBlackTransparent, {}}, {}};
ElementBase* const left_root[] = {&left_face.base, nullptr};

StringElement right_heading = Readout(&right, 4, 84);
ElementBase* const right_readouts[] = {&right_heading.base, nullptr};
StaticImage right_face = {
    {kStaticImageKind, 201, 0, 0, {}, &right, 0, right_readouts, nullptr, kImageBlackTransparent, {}}, {}};
ElementBase* const right_root[] = {&right_face.base, nullptr};

// clang-format off
const MouseArea left_mouse[] = {
  {kAreaParent,      0, 0,   0,  0, -1, 0, 0,          0, {nullptr}, 0},
  {kAreaChild,       0, 0, 100, 40,  5, 0, MouseClick, 0, {Press},   0},
  {kAreaEndOfParent, 0, 0,   0,  0, -1, 0, 0,          0, {nullptr}, 0},
  {kAreaEndOfList,   0, 0,   0,  0, -1, 0, 0,          0, {nullptr}, 0},
};
const MouseArea right_mouse[] = {  // no zone: a face that takes no click
  {kAreaParent,      0, 0,   0,  0, -1, 0, 0,          0, {nullptr}, 0},
  {kAreaEndOfParent, 0, 0,   0,  0, -1, 0, 0,          0, {nullptr}, 0},
  {kAreaEndOfList,   0, 0,   0,  0, -1, 0, 0,          0, {nullptr}, 0},
};
// clang-format on

GaugeHeader left = {
    kHeaderVersion700, "left", GAUGE_ROOT_AND_ROUTINES(left_root), 0, 100, {}, left_mouse, nullptr, 0, {},
};
GaugeHeader right = {
    kHeaderVersion700, "right", GAUGE_ROOT_AND_ROUTINES(right_root), 0, 100, {}, right_mouse, nullptr, 0, {},
};

}  // namespace

extern "C" {
GAUGE_EXPORT ModuleLinkage<2> Linkage = {{kLinkageId, Nothing, Nothing, 0, 0, 0}, {&left, &right, nullptr}};
GAUGE_EXPORT ImportPair ImportTable[] = {{kImportServiceTable, nullptr}, {0, nullptr}};
}
