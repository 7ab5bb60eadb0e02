// bearing_readout: the gauge `nav`, three radio-angle readouts (RAD1, OBI,
// BRG) and two click zones that raise event 0x1009F with +1000 or -1000.
#include "framework/gauge_module.h"

namespace {

constexpr std::uint32_t kBearingEvent = 0x1009F;
constexpr double kTurn65536ToDegrees = 0.0054931640625;  // 360 / 65536

// called on every update, after slot 1 is refreshed
double ShowAngle(StringElement* element, double factor) {
  double shown = element->variables[0].value * factor;
  gauge::WriteFixed(element, shown, 5, 2);
  return shown;
}
double GAUGE_CALL Rad1Readout(StringElement* e) { return ShowAngle(e, kTurn65536ToDegrees); }
double GAUGE_CALL ObiReadout(StringElement* e) { return ShowAngle(e, 1.0); }
double GAUGE_CALL BrgReadout(StringElement* e) { return ShowAngle(e, 1.0); }

// on a click over the left or right half of the face
std::int32_t GAUGE_CALL PlusZone(void*, std::uint32_t) {
  gauge::RaiseEvent(kBearingEvent, 1000);
  return 1;
}
std::int32_t GAUGE_CALL MinusZone(void*, std::uint32_t) {
  gauge::RaiseEvent(kBearingEvent, -1000);
  return 1;
}

void GAUGE_CALL ModuleInit() {}
void GAUGE_CALL ModuleDeinit() {}

extern GaugeHeader nav;

// The three readouts differ only in position, token and callback.
constexpr StringElement Readout(int y, std::int32_t token, StringCallback callback) {
  StringElement e = gauge::TextReadout(gauge::kCourierReadout, &nav, 4, y, callback);
  e.variables[0].token = token;
  return e;
}

StringElement rad1 = Readout(4, 25, Rad1Readout);
StringElement obi = Readout(20, 45, ObiReadout);
StringElement brg = Readout(36, 550, BrgReadout);

ElementBase* const readouts[] = {&rad1.base, &obi.base, &brg.base, nullptr};

StaticImage face = {
    {kStaticImageKind, 4096, 0, 0, {}, &nav, 0, readouts, nullptr, kImageBlackTransparent, {}}, {}};

ElementBase* const root[] = {&face.base, nullptr};

// clang-format off
const MouseArea mouse_list[] = {
  // kind           x   y   w   h  cursor help   mask        word handler
  {kAreaParent,      0,  0,  0,  0, -1, 43874, 0,          0, {nullptr},   0},
  {kAreaChild,       1,  1, 36, 49,  5, 0,     MouseClick, 0, {PlusZone},  0},
  {kAreaChild,      36,  1, 72, 49,  5, 0,     MouseClick, 0, {MinusZone}, 0},
  {kAreaEndOfParent, 0,  0,  0,  0, -1, 0,     0,          0, {nullptr},   0},
  {kAreaEndOfList,   0,  0,  0,  0, -1, 0,     0,          0, {nullptr},   0},
};
// clang-format on

GaugeHeader nav = {
    kHeaderVersion700, "nav", GAUGE_ROOT_AND_ROUTINES(root), 0, 100, {}, mouse_list, nullptr, 0, {},
};

}  // namespace

extern "C" {
GAUGE_EXPORT ModuleLinkage<1> Linkage = {{kLinkageId, ModuleInit, ModuleDeinit, 0, 0, 0}, {&nav, nullptr}};
GAUGE_EXPORT ImportPair ImportTable[] = {
    {kImportServiceTable, nullptr},
    {kImportUnused02, nullptr},
    {0, nullptr},
};
}
