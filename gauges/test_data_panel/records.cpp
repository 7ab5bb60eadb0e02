// The records of `us` and `kt`: one set of element definitions, two trees
// over it, one shared mouse list, the two headers, Linkage and ImportTable.
#include <array>
#include <utility>

#include "gauges/test_data_panel/test_data_panel.h"

namespace test_data_panel {
namespace {

void GAUGE_CALL ModuleInit() {}

}  // namespace

extern GaugeHeader us;
extern GaugeHeader kt;

namespace {

constexpr StringElement800 ReadoutRecord(const ReadoutRow& row) {
  StringElement800 r{};
  // A shared element names `us`, the first gauge that holds it.
  r.element = gauge::TextReadout(gauge::kCourierReadout, row.gauges == OnGauges::kKt ? &kt : &us, row.x,
                                 row.y, row.callback);
  r.element.variables[0].token = row.token;
  r.element.variables[1].token = row.second_token;
  return r;
}

template <std::size_t... I>
constexpr std::array<StringElement800, sizeof...(I)> AllReadoutRecords(std::index_sequence<I...>) {
  return {ReadoutRecord(kReadouts[I])...};
}

constexpr IconElement Icon(std::int32_t resource_id, int x, int y, std::int32_t image_count,
                           std::int32_t token, IconCallback callback) {
  IconElement icon{};
  icon.base.kind = kIconElementKind;
  icon.base.resource_id = resource_id;
  icon.base.position_x = x;
  icon.base.position_y = y;
  icon.base.gauge = &us;
  icon.base.image_flags = kImageBlackTransparent | kImageErase;
  icon.variable.token = token;
  icon.switch_kind = 3;
  icon.image_count = image_count;
  icon.callback = callback;
  return icon;
}

}  // namespace

// One definition per readout, shared by both trees wherever both show it.
constinit std::array<StringElement800, kReadoutCount> readout_elements =
    AllReadoutRecords(std::make_index_sequence<kReadoutCount>{});

namespace {

constinit IconElement aoa_lamp = Icon(8704, 201, 70, 1, 67, AoaWarningLamp);
constinit IconElement recording_lamp = Icon(8192, 51, 4, 2, 1, RecordingLamp);
constinit IconElement logging_lamp = Icon(8448, 63, 4, 2, 1, LoggingLamp);

// An entry of the trees: an element and the gauges whose tree holds it.
struct TreeRow {
  ElementBase* element;
  OnGauges gauges;
};
constexpr TreeRow R(ReadoutIndex i) {
  return {&readout_elements.data()[i].element.base, kReadouts[i].gauges};
}
constexpr TreeRow Lamp(IconElement& lamp) { return {&lamp.base, kAll}; }

// Both trees in one: tree order is update and drawing order. The AoA lamp
// before AoA, so both show the same update; Beta, Bank, Ft, the airspeeds and
// Hdg before Roll, whose sampler writes the log row. `kt` has its own
// airspeeds, and tokens 624 and 625 drawn over ROT and CHT.
// clang-format off
constexpr TreeRow kTree[] = {
  Lamp(aoa_lamp), R(kGal), R(kRud), R(kAux), R(kMpsi), R(kElev), R(kAilrn), R(kGph), R(kBeta), R(kBank),
  R(kFt), R(kMph), R(kIas), R(kKtas), R(kKias), R(kHdg), R(kTurn), R(kRoll), R(kMach), R(kGs), R(kFpm),
  R(kPitch), R(kRpm), R(kHp), R(kThrst), R(kProp), R(kTorq), R(kWepT), R(kCounter), R(kInHg), R(kOutsideAir),
  R(kAoa), R(kOilT), R(kOilP), R(kRot), R(kCht), R(kSecondN1), R(kSecondN2), R(kHyd), R(kBat), R(kCgPercent),
  R(kCn1), R(kCn2), R(kLbT), R(kEpr), R(kEgt), Lamp(recording_lamp), Lamp(logging_lamp), R(kBadgeRow),
};
// clang-format on

constexpr bool Holds(OnGauges entry, OnGauges gauge) { return entry == kAll || entry == gauge; }

constexpr std::size_t CountOn(OnGauges gauge) {
  std::size_t n = 0;
  for (const TreeRow& e : kTree) n += Holds(e.gauges, gauge) ? 1 : 0;
  return n;
}

// The element list of one gauge's face: its entries of kTree, then null.
template <OnGauges Gauge>
constexpr std::array<ElementBase*, CountOn(Gauge) + 1> ListOn() {
  std::array<ElementBase*, CountOn(Gauge) + 1> list{};
  std::size_t n = 0;
  for (const TreeRow& e : kTree)
    if (Holds(e.gauges, Gauge)) list[n++] = e.element;
  return list;
}

constinit const auto us_list = ListOn<OnGauges::kUs>();
constinit const auto kt_list = ListOn<OnGauges::kKt>();
static_assert(us_list.size() == 45 + 1 && kt_list.size() == 47 + 1);

constinit StaticImage us_face = {
    {kStaticImageKind, 4096, 0, 0, {}, &us, 0, us_list.data(), nullptr, kImageBlackTransparent, {}}, {}};
constinit StaticImage kt_face = {
    {kStaticImageKind, 5120, 0, 0, {}, &kt, 0, kt_list.data(), nullptr, kImageBlackTransparent, {}}, {}};

ElementBase* const us_root[] = {&us_face.base, nullptr};
ElementBase* const kt_root[] = {&kt_face.base, nullptr};

// One list for both gauges: help over twelve windows, and the record toggle.
// clang-format off
const MouseArea mouse_list[] = {
  // kind            x    y   w   h  cursor help   mask        word handler          word
  {kAreaParent,       0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,       4,  17, 44, 12, -1, 43814, 0,          0, {nullptr},        0},  // Gal
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,     292,   4, 44, 12, -1, 43846, 0,          0, {nullptr},        0},  // Mpsi
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,     292,  17, 44, 12, -1, 43820, 0,          0, {nullptr},        0},  // Rud
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,      76,  56, 44, 12, -1, 43789, 0,          0, {nullptr},        0},  // Bank
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,      76,   4, 44, 12, -1, 43783, 0,          0, {nullptr},        0},  // Ft
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,      76,  17, 44, 12, -1, 43778, 0,          0, {nullptr},        0},  // MPH / Ktas
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,      76,  30, 44, 12, -1, 43828, 0,          0, {nullptr},        0},  // IAS / Kias
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,     148,   4, 44, 12, -1, 42268, 0,          0, {nullptr},        0},  // G's
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,     148,  56, 44, 12, -1, 41734, 0,          0, {nullptr},        0},  // Fpm
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,      76,  69, 44, 12, -1, 43789, 0,          0, {nullptr},        0},  // Pitch
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,     220,  43, 44, 12, -1, 43128, 0,          0, {nullptr},        0},  // Prop
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaParent,     364,  69, 44, 12, -1, 42033, 0,          0, {nullptr},        0},  // Bat
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaChild,       51,   4, 10, 12,  5, 0,     MouseClick, 0, {RecordToggle},   0},  // recording lamp
  {kAreaEndOfParent,  0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
  {kAreaEndOfList,    0,   0,  0,  0, -1, 0,     0,          0, {nullptr},        0},
};
// clang-format on

}  // namespace

GaugeHeader us = {
    kHeaderVersion800, "us", GAUGE_ROOT_AND_ROUTINES(us_root), 0, 508, {}, mouse_list, nullptr, 0, {},
};
GaugeHeader kt = {
    kHeaderVersion800, "kt", GAUGE_ROOT_AND_ROUTINES(kt_root), 0, 508, {}, mouse_list, nullptr, 0, {},
};

}  // namespace test_data_panel

extern "C" {
GAUGE_EXPORT ModuleLinkage<2> Linkage = {
    {kLinkageId, test_data_panel::ModuleInit, test_data_panel::ModuleDeinit, 0, 0, 0x900},
    {&test_data_panel::us, &test_data_panel::kt, nullptr},
};
GAUGE_EXPORT ImportPair ImportTable[] = {
    {kImportServiceTable, nullptr},
    {0, nullptr},
};
}
