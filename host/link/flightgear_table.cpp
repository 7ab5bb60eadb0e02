/*
 * The altimeter's pressure-altitude formula and its inverse, the KAP140 power test, the conversion
 * a row applies to a property's value, and the lookup of a row by catalogue name.
 */
#include "host/link/flightgear_table.h"

namespace host {
namespace {

// The standard atmosphere below the tropopause, in feet and any pressure unit.
constexpr double kSeaLevelK = 288.15, kLapseKPerM = 0.0065, kGravity = 9.80665, kGasConstant = 287.05307;
constexpr double kScaleFt = kSeaLevelK / kLapseKPerM / fg_units::kFtToM;  // 145442 ft
constexpr double kExponent = kGasConstant * kLapseKPerM / kGravity;       // 0.190263

}  // namespace

double AltitudeFtFromPressureInhg(double inhg, double setting_inhg) {
  // The negated comparisons also catch NaN, so any pressure or setting not above zero gives 0;
  // equal pressure and setting give a ratio of 1 and so 0 ft.
  if (!(inhg > 0) || !(setting_inhg > 0)) return 0;
  return kScaleFt * (1 - std::pow(inhg / setting_inhg, kExponent));
}

double PressureInhgFromAltitudeFt(double feet, double setting_inhg) {
  return setting_inhg * std::pow(1 - feet / kScaleFt, 1 / kExponent);
}

double Kap140Powered(double volts, double) { return volts >= 8 ? 1 : 0; }

double ToCatalogue(const PropertyConversion& c, double value, double reference) {
  // A function row ignores factor and offset; otherwise the map is linear, e.g. factor 1 and
  // offset 459.67 turn 32 °F into 491.67 °R.
  if (c.function) return c.function(value, reference);
  return value * c.factor + c.offset;
}

const PropertyRow* FindFlightGearRow(std::string_view catalogue_name, std::span<const PropertyRow> rows) {
  for (const PropertyRow& row : rows)
    if (catalogue_name == row.catalogue_name) return &row;
  return nullptr;
}

}  // namespace host
