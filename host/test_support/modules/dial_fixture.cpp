// dial_fixture: the gauge `dial`, for the host's tests. Its face is 74 x 52
// with three readouts (tokens 25, 45 and 550, each printed "%5.2f", token 25
// turned from 65536ths of a turn into degrees) and two click zones, the left
// half raising event 0x1009F with +1000, the right half with -1000; the face
// carries help text 43874.
#include "framework/gauge_module.h"

namespace {

constexpr std::uint32_t kStepEvent = 0x1009F;

// The same module rebuilt (DIAL_REBUILT: a decimal fewer) and rebuilt
// wrong (DIAL_REFUSED: a token the simulator's table lacks), for live reload.
#if defined(DIAL_REBUILT)
constexpr const char* kFormat = "%5.1f";
#else
constexpr const char* kFormat = "%5.2f";
#endif
#if defined(DIAL_REFUSED)
constexpr std::int32_t kThirdToken = 4242;
#else
constexpr std::int32_t kThirdToken = 550;
#endif

// called on every update
double ShowAngle(StringElement* element, double factor) {
  const double shown = element->variables[0].value * factor;
  gauge::WriteText(element, kFormat, shown);
  return shown;
}
double GAUGE_CALL Turns(StringElement* e) { return ShowAngle(e, 360.0 / 65536); }
double GAUGE_CALL Degrees(StringElement* e) { return ShowAngle(e, 1.0); }

// on a click over the left or right half of the face
std::int32_t GAUGE_CALL Plus(void*, std::uint32_t) {
  gauge::RaiseEvent(kStepEvent, 1000);
  return 1;
}
std::int32_t GAUGE_CALL Minus(void*, std::uint32_t) {
  gauge::RaiseEvent(kStepEvent, -1000);
  return 1;
}

void GAUGE_CALL Nothing() {}

extern GaugeHeader dial;

constexpr StringElement Readout(int y, std::int32_t token, StringCallback callback) {
  StringElement e = gauge::TextReadout(gauge::kCourierReadout, &dial, 4, y, callback);
  e.variables[0].token = token;
  return e;
}

StringElement first = Readout(4, 25, Turns);
StringElement second = Readout(20, 45, Degrees);
StringElement third = Readout(36, kThirdToken, Degrees);
ElementBase* const readouts[] = {&first.base, &second.base, &third.base, nullptr};
StaticImage face = {
    {kStaticImageKind, 100, 0, 0, {}, &dial, 0, readouts, nullptr, kImageBlackTransparent, {}}, {}};
ElementBase* const root[] = {&face.base, nullptr};

// clang-format off
const MouseArea mouse_list[] = {
  {kAreaParent,      0,  0,  0,  0, -1, 43874, 0,          0, {nullptr}, 0},
  {kAreaChild,       1,  1, 36, 49,  5, 0,     MouseClick, 0, {Plus},    0},
  {kAreaChild,      36,  1, 72, 49,  5, 0,     MouseClick, 0, {Minus},   0},
  {kAreaEndOfParent, 0,  0,  0,  0, -1, 0,     0,          0, {nullptr}, 0},
  {kAreaEndOfList,   0,  0,  0,  0, -1, 0,     0,          0, {nullptr}, 0},
};
// clang-format on

GaugeHeader dial = {
    kHeaderVersion700, "dial", GAUGE_ROOT_AND_ROUTINES(root), 0, 100, {}, mouse_list, nullptr, 0, {},
};

}  // namespace

extern "C" {
GAUGE_EXPORT ModuleLinkage<1> Linkage = {{kLinkageId, Nothing, Nothing, 0, 0, 0}, {&dial, nullptr}};
GAUGE_EXPORT ImportPair ImportTable[] = {{kImportServiceTable, nullptr}, {0, nullptr}};
}
