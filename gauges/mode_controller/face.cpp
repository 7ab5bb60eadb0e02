// The records of the gauge `autopilot`: a chain of sixteen elements (face,
// twelve annunciators, two readouts, bezel overlay), the mouse list of the
// twelve buttons and five display zones, the header, and the module's two
// exported records. The annunciators and readouts only read the ModeMirror.
#include "face_layout.h"
#include "mode_controller.h"

namespace mode_controller {
namespace {

// called on every update: image 0 (lit) when the field is non-zero, else
// image 1, which has no bitmap, so the printed legend shows
template <std::int32_t ModeMirror::*Field>
double GAUGE_CALL Lamp(IconElement*) {
  return mirror.*Field != 0 ? 0.0 : 1.0;
}

// called on every update: both numbers truncated toward zero, five wide with
// leading zeros; returns the target. The longest text ("ALT -2147483648
// -2147483648", 27 characters) fits the formatting buffer.
double GAUGE_CALL AltReadout(StringElement* e) {
  gauge::WriteText(e, "ALT %05d %05d", gauge::TruncateToInt32(mirror.altitude_now),
                   gauge::TruncateToInt32(mirror.altitude_target));
  return mirror.altitude_target;
}
double GAUGE_CALL VsReadout(StringElement* e) {
  gauge::WriteText(e, "VS  %05d %05d", gauge::TruncateToInt32(mirror.vs_now),
                   gauge::TruncateToInt32(mirror.vs_target));
  return mirror.vs_target;
}

void GAUGE_CALL ModuleNothing() {}

extern GaugeHeader autopilot;

// Each element's next_list holds exactly the next element of the chain.
extern ElementBase* const chain[15][2];

constexpr std::uint32_t kFaceFlags = kImageBlackTransparent | kImageBright | kImageNoStaticBlending;
constexpr std::uint32_t kLampFlags = kImageBlackTransparent | kImageErase | kImageBright;
constexpr std::uint32_t kOverlayFlags = kImageBlackTransparent;

constexpr StaticImage Image(std::int32_t id, std::uint32_t flags, ElementList next) {
  StaticImage s{};
  s.base.kind = kStaticImageKind;
  s.base.resource_id = id;
  s.base.gauge = &autopilot;
  s.base.next_list = next;
  s.base.image_flags = flags;
  return s;
}

// Row `i` of the annunciator table; only ON names a variable (the tick
// count, which nothing reads).
constexpr IconElement Annunciator(int i, IconCallback callback) {
  const AnnunciatorPlace& at = kAnnunciators[i];
  IconElement e{};
  e.base.kind = kIconElementKind;
  e.base.resource_id = at.resource_id;
  e.base.position_x = at.x;
  e.base.position_y = at.y;
  e.base.gauge = &autopilot;
  e.base.next_list = chain[i + 1];
  e.base.image_flags = kLampFlags;
  e.variable.token = i == 0 ? 1 : 0;
  e.switch_kind = 3;
  e.image_count = 2;
  e.callback = callback;
  return e;
}

// The two readouts differ only in position, callback and successor.
constexpr StringElement800 Readout(int y, StringCallback callback, ElementList next) {
  StringElement800 r{};
  r.element = gauge::TextReadout(gauge::kQuartzReadout, &autopilot, 90, y, callback);
  r.element.base.next_list = next;
  return r;
}

StaticImage face = Image(kFaceBitmap, kFaceFlags, chain[0]);

// In chain order; the legend row of kAnnunciators gives id and position.
IconElement lamps[12] = {
    Annunciator(0, Lamp<&ModeMirror::master_state>),  // ON
    Annunciator(1, Lamp<&ModeMirror::hdg_state>),     // HDG
    Annunciator(2, Lamp<&ModeMirror::nav_state>),     // NAV
    Annunciator(3, Lamp<&ModeMirror::apr_state>),     // APR
    Annunciator(4, Lamp<&ModeMirror::rev_state>),     // REV
    Annunciator(5, Lamp<&ModeMirror::lvl_state>),     // LVL
    Annunciator(6, Lamp<&ModeMirror::fd_state>),      // FD
    Annunciator(7, Lamp<&ModeMirror::yd_state>),      // YD
    Annunciator(8, Lamp<&ModeMirror::gps_state>),     // GPS
    Annunciator(9, Lamp<&ModeMirror::alt_state>),     // ALT
    Annunciator(10, Lamp<&ModeMirror::att_state>),    // ATT
    Annunciator(11, Lamp<&ModeMirror::hold_latch>),   // HLD
};

StringElement800 alt_readout = Readout(240, AltReadout, chain[13]);
StringElement800 vs_readout = Readout(300, VsReadout, chain[14]);
StaticImage overlay = Image(kOverlayBitmap, kOverlayFlags, nullptr);

ElementBase* const chain[15][2] = {
    {&lamps[0].base, nullptr},
    {&lamps[1].base, nullptr},
    {&lamps[2].base, nullptr},
    {&lamps[3].base, nullptr},
    {&lamps[4].base, nullptr},
    {&lamps[5].base, nullptr},
    {&lamps[6].base, nullptr},
    {&lamps[7].base, nullptr},
    {&lamps[8].base, nullptr},
    {&lamps[9].base, nullptr},
    {&lamps[10].base, nullptr},
    {&lamps[11].base, nullptr},
    {&alt_readout.element.base, nullptr},
    {&vs_readout.element.base, nullptr},
    {&overlay.base, nullptr},
};

ElementBase* const root[] = {&face.base, nullptr};

constexpr std::uint32_t kTargetEvents = MouseClick | MouseStepUp | MouseStepDown;

// The zone of push button `i`: its box of face_layout.h, the hand cursor.
constexpr MouseArea Button(int i, MouseCallback press) {
  const FaceBox& b = kButtons[i];
  return {kAreaChild, b.x, b.y, b.width, b.height, 5, 0, MouseClick, 0, {press}, 0};
}

// clang-format off
const MouseArea mouse_list[] = {
  // kind             x    y    w    h  cursor help mask           word handler
  {kAreaParent,       0,   0,   0,   0, -1,    0,   0,             0, {nullptr}, 0},
  {kAreaParent,       0,   0, kFaceSize, kFaceSize, -1, 0, 0,     0, {nullptr}, 0},
  {kAreaTooltip,      0,   0,   0,   0, -1,    0,   0,             0, {.tooltip = "Halvard Corvel Autopilot"}, 0},
  {kAreaEndOfParent,  0,   0,   0,   0, -1,    0,   0,             0, {nullptr}, 0},
  Button(0, OnButton),
  Button(1, HdgButton),
  Button(2, NavButton),
  Button(3, AprButton),
  Button(4, RevButton),
  Button(5, LvlButton),
  Button(6, FdButton),
  Button(7, YdButton),
  Button(8, GpsButton),
  Button(9, AltButton),
  Button(10, AttButton),
  Button(11, HldButton),
  {kAreaChild,       86, 158,  70,  70,  1,    0,   MouseClick,    0, {OnZone},      0},
  {kAreaChild,      371, 240,  70,  60,  2,    0,   kTargetEvents, 0, {AltDownZone}, 0},
  {kAreaChild,      442, 240,  70,  60,  1,    0,   kTargetEvents, 0, {AltUpZone},   0},
  {kAreaChild,      371, 300,  70,  60,  2,    0,   kTargetEvents, 0, {VsDownZone},  0},
  {kAreaChild,      442, 300,  70,  60,  1,    0,   kTargetEvents, 0, {VsUpZone},    0},
  {kAreaEndOfParent,  0,   0,   0,   0, -1,    0,   0,             0, {nullptr}, 0},
  {kAreaEndOfList,    0,   0,   0,   0, -1,    0,   0,             0, {nullptr}, 0},
};
// clang-format on
static_assert(sizeof mouse_list / sizeof mouse_list[0] == 23);

GaugeHeader autopilot = {
    kHeaderVersion800,
    "autopilot",
    GAUGE_ROOT_AND_ROUTINES(root),
    0,
    kFaceSize,
    {},
    mouse_list,
    Supervisor,
    0,
    {},
};

}  // namespace
}  // namespace mode_controller

extern "C" {
GAUGE_EXPORT ModuleLinkage<1> Linkage = {
    {kLinkageId, mode_controller::ModuleNothing, mode_controller::ModuleNothing, 0, 0, 0x900},
    {&mode_controller::autopilot, nullptr}};
GAUGE_EXPORT ImportPair ImportTable[] = {
    {kImportServiceTable, nullptr},
    {0, nullptr},
};
}
