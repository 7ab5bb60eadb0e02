// test_data_panel: the gauges `us` and `kt`, a 7 x 6 strip of flight-test
// readouts in two unit variants, and the flight data recorder behind it.
//
// Internal to the module: the module-wide state records, the readout table
// that the element records are built from, and the callbacks the records
// name. Nothing here is exported.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "framework/gauge_module.h"

namespace test_data_panel {

// ---- module-wide state (zero at load, shared by every gauge instance) -------

// What the readouts leave for the data log; each field is named after the log
// column it feeds.
struct LatestValues {
  double TAS;                // true airspeed as shown, mph (us) or knots (kt)
  double IAS;                // indicated airspeed as shown, mph or knots
  double mach;               // Mach number as shown
  double alt;                // feet, before truncation
  double pitch;              // degrees, positive nose up (the negated token)
  double AoA;                // degrees
  double Beta;               // degrees
  double climb;              // feet per minute
  double gforc;              // g
  double hp;                 // horsepower, before truncation
  double thrst;              // lbf
  double cn1;                // %
  double cn2;                // %
  double jetlb;              // lb/h
  double torque;             // ft.lbf
  std::int32_t aoa_warning;  // token 67 truncated
};

struct RateSampler {
  std::int32_t last_tick;  // tick count at the last sample
  double previous_angle;   // whole degrees at the last sample
  double rate;             // whole degrees per second from the last sample
};

struct RecorderState {
  std::int32_t recording;  // 0 or 1, always equal to logging
  std::int32_t logging;
  std::FILE* log_file;          // open while recording
  std::int32_t sample_counter;  // index of the next roll sample
};

extern LatestValues latest;
extern RecorderState recorder;
extern RateSampler roll_sampler;
extern RateSampler turn_sampler;
extern ModuleVariable tick_variable;  // token 1, refreshed by both samplers

// ---- callbacks (called by the host on its panel thread) ---------------------

// every update: the readouts driven by the table below
double GAUGE_CALL ValueReadout(StringElement* element);
// every update: the recorder's three readouts
double GAUGE_CALL CounterReadout(StringElement* element);
double GAUGE_CALL RollReadout(StringElement* element);
double GAUGE_CALL TurnReadout(StringElement* element);
// every update: the three icons
double GAUGE_CALL AoaWarningLamp(IconElement* element);
double GAUGE_CALL RecordingLamp(IconElement* element);
double GAUGE_CALL LoggingLamp(IconElement* element);
// on a click over the recording lamp
std::int32_t GAUGE_CALL RecordToggle(void* host_ref, std::uint32_t event);
// before the module is unloaded
void GAUGE_CALL ModuleDeinit();

// ---- the readout table -------------------------------------------------------

// Text formats; a switch over these keeps every format a literal that the
// compiler checks against its argument.
enum class Format { k5d, k5_1f, k5_2f, k5_3f, k4dF, k4dC, k4_1fF };

// Colour rules; a readout without one stays green.
enum class Colour {
  kGreen,
  kHeightAboveGround,  // rule 1: Ft against the ground level of token 2
  kAirspeed,           // rule 2: both airspeeds on both gauges
  kLoad,               // rule 3: G's
  kAoaWarning,         // rule 4: AoA
};

enum class Returns { kValue, kConverted };  // v, or the converted value x
enum class OnGauges { kBoth, kUs, kKt };

// x = (v - minus) * times + plus, each step taken only where the row has it,
// so that a row without one computes exactly what its formula says.
struct Conversion {
  double minus = 0.0;
  double times = 1.0;
  double plus = 0.0;
};
constexpr Conversion kAsIs{};
constexpr Conversion Times(double f) { return {0.0, f, 0.0}; }

struct ReadoutRow {
  int index;          // position in the table, checked at compile time
  int x, y;           // window, face pixels
  const char* label;  // printed right of the window on the face (bitmaps.cpp)
  OnGauges gauges;
  std::int32_t token;
  std::int32_t second_token;  // Ft only: the ground level
  const char* expression;     // airspeeds: evaluated, its result taken as v
  Conversion conversion;
  Format format;  // integer formats show trunc(x)
  Colour colour;
  Returns returns;
  double LatestValues::*store;  // receives x, or null
  StringCallback callback;
};

// Rows by window, one line per column of the face.
// clang-format off
enum ReadoutIndex {
  kCounter, kGal, kAux, kGph, kWepT, kCgPercent,
  kFt, kMph, kIas, kHdg, kBank, kPitch,
  kGs, kMach, kRoll, kTurn, kFpm, kAoa,
  kRpm, kHp, kTorq, kProp, kThrst, kBeta,
  kMpsi, kRud, kElev, kAilrn, kInHg, kOutsideAir,
  kRot, kCht, kOilT, kOilP, kHyd, kBat,
  kCn1, kCn2, kLbT, kEpr, kEgt, kBadgeRow,
  kKtas, kKias, kSecondN1, kSecondN2,  // kt alone
  kReadoutCount
};
// clang-format on

constexpr double kRadToDeg = 57.29579143313326;  // 180 / 3.141592 in float64
constexpr double kMetresToFeet = 3.28084;

using LV = LatestValues;
constexpr Format F5d = Format::k5d, F51 = Format::k5_1f, F52 = Format::k5_2f, F53 = Format::k5_3f,
                 F4dF = Format::k4dF, F4dC = Format::k4dC, F41F = Format::k4_1fF;
constexpr Colour kNo = Colour::kGreen;
constexpr Returns kV = Returns::kValue, kX = Returns::kConverted;
constexpr OnGauges kAll = OnGauges::kBoth;

// The readouts, in face order (columns left to right, rows top to bottom),
// then the four of `kt` alone.
// clang-format off
inline constexpr ReadoutRow kReadouts[] = {
  // idx        x    y   label    gauges        token 2nd expression                          conversion                      fmt   colour                      ret store          callback
  {kCounter,    4,   4, "",      kAll,          1,  0, nullptr,                            kAsIs,                          F5d,  kNo,                        kV, nullptr,       CounterReadout},
  {kGal,        4,  17, "Gal",   kAll,        386,  0, nullptr,                            kAsIs,                          F51,  kNo,                        kV, nullptr,       ValueReadout},
  {kAux,        4,  30, "Aux",   kAll,        385,  0, nullptr,                            kAsIs,                          F51,  kNo,                        kV, nullptr,       ValueReadout},
  {kGph,        4,  43, "Gph",   kAll,        421,  0, nullptr,                            Times(0.1666667),               F52,  kNo,                        kX, nullptr,       ValueReadout},
  {kWepT,       4,  56, "WepT",  kAll,        409,  0, nullptr,                            kAsIs,                          F5d,  kNo,                        kV, nullptr,       ValueReadout},
  {kCgPercent,  4,  69, "Cg%",   kAll,        795,  0, nullptr,                            Times(100),                     F51,  kNo,                        kX, nullptr,       ValueReadout},
  {kFt,        76,   4, "Ft",    kAll,         73,  2, nullptr,                            Times(kMetresToFeet),           F5d,  Colour::kHeightAboveGround, kX, &LV::alt,      ValueReadout},
  {kMph,       76,  17, "MPH",   OnGauges::kUs, 61, 0, "(A:AIRSPEED TRUE:1, mph)",         kAsIs,                          F51,  Colour::kAirspeed,          kX, &LV::TAS,      ValueReadout},
  {kIas,       76,  30, "IAS",   OnGauges::kUs, 61, 0, "(A:AIRSPEED INDICATED:1, mph)",    kAsIs,                          F51,  Colour::kAirspeed,          kX, &LV::IAS,      ValueReadout},
  {kHdg,       76,  43, "Hdg",   kAll,         84,  0, nullptr,                            kAsIs,                          F5d,  kNo,                        kV, nullptr,       ValueReadout},
  {kBank,      76,  56, "Bank",  kAll,         80,  0, nullptr,                            kAsIs,                          F51,  kNo,                        kV, nullptr,       ValueReadout},
  {kPitch,     76,  69, "Pitch", kAll,         78,  0, nullptr,                            Times(-1),                      F51,  kNo,                        kX, &LV::pitch,    ValueReadout},
  {kGs,       148,   4, "G's",   kAll,        351,  0, nullptr,                            Times(0.0015889),               F52,  Colour::kLoad,              kX, &LV::gforc,    ValueReadout},
  {kMach,     148,  17, "Mach",  kAll,         64,  0, nullptr,                            Times(0.00004883),              F53,  kNo,                        kX, &LV::mach,     ValueReadout},
  {kRoll,     148,  30, "Roll",  kAll,         80,  0, nullptr,                            kAsIs,                          F5d,  kNo,                        kV, nullptr,       RollReadout},
  {kTurn,     148,  43, "Turn",  kAll,         84,  0, nullptr,                            kAsIs,                          F5d,  kNo,                        kV, nullptr,       TurnReadout},
  {kFpm,      148,  56, "Fpm",   kAll,         65,  0, nullptr,                            Times(0.76894453125),           F51,  kNo,                        kX, &LV::climb,    ValueReadout},
  {kAoa,      148,  69, "AoA",   kAll,        789,  0, nullptr,                            Times(kRadToDeg),               F51,  Colour::kAoaWarning,        kV, &LV::AoA,      ValueReadout},
  {kRpm,      220,   4, "Rpm",   kAll,        390,  0, nullptr,                            kAsIs,                          F5d,  kNo,                        kV, nullptr,       ValueReadout},
  {kHp,       220,  17, "Hp",    kAll,        402,  0, nullptr,                            Times(0.0018182),               F5d,  kNo,                        kX, &LV::hp,       ValueReadout},
  {kTorq,     220,  30, "Torq",  kAll,        404,  0, nullptr,                            kAsIs,                          F5d,  kNo,                        kV, &LV::torque,   ValueReadout},
  {kProp,     220,  43, "Prop",  kAll,        703,  0, nullptr,                            Times(57.2519),                 F51,  kNo,                        kV, nullptr,       ValueReadout},
  {kThrst,    220,  56, "Thrst", kAll,        702,  0, nullptr,                            kAsIs,                          F5d,  kNo,                        kV, &LV::thrst,    ValueReadout},
  {kBeta,     220,  69, "Beta",  kAll,        790,  0, nullptr,                            Times(kRadToDeg),               F51,  kNo,                        kV, &LV::Beta,     ValueReadout},
  {kMpsi,     292,   4, "Mpsi",  kAll,        391,  0, nullptr,                            Times(0.014139),                F51,  kNo,                        kX, nullptr,       ValueReadout},
  {kRud,      292,  17, "Rud",   kAll,        786,  0, nullptr,                            Times(kRadToDeg),               F51,  kNo,                        kX, nullptr,       ValueReadout},
  {kElev,     292,  30, "Elev",  kAll,        782,  0, nullptr,                            Times(57.29578),                F51,  kNo,                        kX, nullptr,       ValueReadout},
  {kAilrn,    292,  43, "Ailrn", kAll,        784,  0, nullptr,                            Times(57.29578),                F51,  kNo,                        kX, nullptr,       ValueReadout},
  {kInHg,     292,  56, "inHg",  kAll,        342,  0, nullptr,                            Times(0.001845624375),          F51,  kNo,                        kX, nullptr,       ValueReadout},
  {kOutsideAir,292, 69, "",      kAll,        341,  0, nullptr,                            {0.0, 1.8, 32.0},               F41F, kNo,                        kV, nullptr,       ValueReadout},
  {kRot,      364,   4, "ROT",   kAll,        417,  0, nullptr,                            {459.7, 1.0, 0.0},              F4dF, kNo,                        kX, nullptr,       ValueReadout},
  {kCht,      364,  17, "CHT",   kAll,        415,  0, nullptr,                            {459.7, 1.0, 0.0},              F4dF, kNo,                        kX, nullptr,       ValueReadout},
  {kOilT,     364,  30, "Oil T", kAll,        416,  0, nullptr,                            {459.7, 1.0, 0.0},              F4dF, kNo,                        kX, nullptr,       ValueReadout},
  {kOilP,     364,  43, "Oil P", kAll,        418,  0, nullptr,                            Times(0.006944444),             F5d,  kNo,                        kX, nullptr,       ValueReadout},
  {kHyd,      364,  56, "Hyd",   kAll,        732,  0, nullptr,                            Times(0.006944444),             F5d,  kNo,                        kX, nullptr,       ValueReadout},
  {kBat,      364,  69, "Bat",   kAll,         69,  0, nullptr,                            kAsIs,                          F51,  kNo,                        kV, nullptr,       ValueReadout},
  {kCn1,      436,   4, "CN1",   kAll,        626,  0, nullptr,                            kAsIs,                          F51,  kNo,                        kV, &LV::cn1,      ValueReadout},
  {kCn2,      436,  17, "CN2",   kAll,        627,  0, nullptr,                            kAsIs,                          F51,  kNo,                        kV, &LV::cn2,      ValueReadout},
  {kLbT,      436,  30, "LbT",   kAll,        633,  0, nullptr,                            kAsIs,                          F5d,  kNo,                        kV, &LV::jetlb,    ValueReadout},
  {kEpr,      436,  43, "EPR",   kAll,        630,  0, nullptr,                            kAsIs,                          F52,  kNo,                        kV, nullptr,       ValueReadout},
  {kEgt,      436,  56, "EGT",   kAll,        567,  0, nullptr,                            {492.0, 0.5555555555555556, 0}, F4dC, kNo,                        kV, nullptr,       ValueReadout},
  {kBadgeRow, 436,  69, "",      kAll,        700,  0, nullptr,                            kAsIs,                          F5d,  kNo,                        kV, nullptr,       ValueReadout},
  {kKtas,      76,  17, "Ktas",  OnGauges::kKt, 61, 0, "(A:AIRSPEED TRUE:1, knots)",       kAsIs,                          F51,  Colour::kAirspeed,          kX, &LV::TAS,      ValueReadout},
  {kKias,      76,  30, "Kias",  OnGauges::kKt, 61, 0, "(A:AIRSPEED INDICATED:1, knots)",  kAsIs,                          F51,  Colour::kAirspeed,          kX, &LV::IAS,      ValueReadout},
  {kSecondN1, 364,   4, "",      OnGauges::kKt,624, 0, nullptr,                            kAsIs,                          F51,  kNo,                        kV, &LV::cn1,      ValueReadout},
  {kSecondN2, 364,  17, "",      OnGauges::kKt,625, 0, nullptr,                            kAsIs,                          F51,  kNo,                        kV, &LV::cn2,      ValueReadout},
};
// clang-format on

constexpr bool RowsInIndexOrder() {
  for (int i = 0; i < kReadoutCount; ++i)
    if (kReadouts[i].index != i) return false;
  return sizeof kReadouts / sizeof kReadouts[0] == kReadoutCount;
}
static_assert(RowsInIndexOrder(), "kReadouts rows must follow ReadoutIndex");

// The element records built from the rows, one per row, in row order.
extern std::array<StringElement800, kReadoutCount> readout_elements;

// The row of a readout's element: its place in readout_elements.
inline const ReadoutRow& RowOf(const StringElement* element) {
  auto* record = reinterpret_cast<const StringElement800*>(element);
  return kReadouts[record - readout_elements.data()];
}

// Writes x into the element's text with the format; integer formats show
// trunc(x).
void Show(StringElement* element, Format format, double x);

}  // namespace test_data_panel
