// A gauge `stray` that uses what the simulator's table does not have, built
// three times (STRAY_TOKEN, STRAY_EXPRESSION, STRAY_EVENT), once for each
// way: a readout bound to token 4242; a readout that evaluates the
// expression "(A:NO SUCH THING:1, bool)"; a click that raises event 0x1BEEF.
#include "framework/gauge_module.h"
#include "framework/posix/module_bitmaps.h"

namespace {

// called on every update
double GAUGE_CALL Show(StringElement* e) {
  double value = e->variables[0].value;
#ifdef STRAY_EXPRESSION
  gauge::Host().evaluate_expression("(A:NO SUCH THING:1, bool)", &value, 0, 0);
#endif
  gauge::WriteText(e, "%5.1f", value);
  return value;
}
std::int32_t GAUGE_CALL Press(void*, std::uint32_t) {  // on a click anywhere
#ifdef STRAY_EVENT
  gauge::RaiseEvent(0x1BEEF, 1);
#endif
  return 1;
}
void GAUGE_CALL Nothing() {}

extern GaugeHeader stray;

constexpr StringElement Readout() {
  StringElement e = gauge::TextReadout(gauge::kCourierReadout, &stray, 4, 4, Show);
#ifdef STRAY_TOKEN
  e.variables[0].token = 4242;
#else
  e.variables[0].token = 84;
#endif
  return e;
}

StringElement readout = Readout();
ElementBase* const readouts[] = {&readout.base, nullptr};
StaticImage face = {{kStaticImageKind, 100, 0, 0, {}, &stray, 0, readouts, nullptr, 0, {}}, {}};
ElementBase* const root[] = {&face.base, nullptr};

// clang-format off
const MouseArea mouse_list[] = {
  {kAreaParent,      0, 0,  0,  0, -1, 0, 0,          0, {nullptr}, 0},
  {kAreaChild,       0, 0, 60, 20,  5, 0, MouseClick, 0, {Press},   0},
  {kAreaEndOfParent, 0, 0,  0,  0, -1, 0, 0,          0, {nullptr}, 0},
  {kAreaEndOfList,   0, 0,  0,  0, -1, 0, 0,          0, {nullptr}, 0},
};
// clang-format on

GaugeHeader stray = {
    kHeaderVersion700, "stray", GAUGE_ROOT_AND_ROUTINES(root), 0, 60, {}, mouse_list, nullptr, 0, {},
};

// A 60 x 20 24-bit bitmap, dark: rows of 180 bytes.
alignas(4) const unsigned char face_dib[40 + 20 * 180] = {40, 0, 0, 0, 60, 0, 0, 0, 20, 0, 0, 0, 1, 0, 24};

}  // namespace

extern const gauge::BitmapResource kModuleBitmaps[] = {{100, face_dib, sizeof face_dib}, {0, nullptr, 0}};

extern "C" {
GAUGE_EXPORT ModuleLinkage<1> Linkage = {{kLinkageId, Nothing, Nothing, 0, 0, 0}, {&stray, nullptr}};
GAUGE_EXPORT ImportPair ImportTable[] = {{kImportServiceTable, nullptr}, {0, nullptr}};
}
