/*
 * Pure conversions with no state: barometric altitude and pressure by the standard troposphere, a
 * compass track from east and north speeds, a course stepped in thousandths of a degree, and
 * one-liners that return a value they were given or a threshold.
 */
#include "host/sim/flightgear_conversions.h"

#include <cmath>

namespace host::fg {
namespace {

// The standard atmosphere below the tropopause, in feet and any pressure unit.
constexpr double kSeaLevelK = 288.15, kLapseKPerM = 0.0065, kGravity = 9.80665, kGasConstant = 287.05307;
constexpr double kScaleFt = kSeaLevelK / kLapseKPerM / kFtToM;       // 145442 ft
constexpr double kExponent = kGasConstant * kLapseKPerM / kGravity;  // 0.190263

}  // namespace

// A pressure or setting that is zero, negative or NaN gives 0 ft; a pressure equal to the setting
// also gives 0.
double AltitudeFtFromPressureInhg(double inhg, double setting_inhg) {
  if (!(inhg > 0) || !(setting_inhg > 0)) return 0;
  return kScaleFt * (1 - std::pow(inhg / setting_inhg, kExponent));
}

double PressureInhgFromAltitudeFt(double feet, double setting_inhg) {
  return setting_inhg * std::pow(1 - feet / kScaleFt, 1 / kExponent);
}

// Clockwise from north: east 1, north 0 gives 90; due west gives -90, returned as 270.
double TrackFromSpeeds(double east, double north) {
  const double deg = std::atan2(east, north) * 180 / 3.14159265358979323846;
  return deg < 0 ? deg + 360 : deg;
}

// On at 8 V and above; the second argument is ignored.
double Kap140Powered(double volts, double) { return volts >= 8 ? 1 : 0; }

double TargetPressureForFeet(double feet, double setting_inhg) {
  return PressureInhgFromAltitudeFt(feet, setting_inhg);
}

double PressureRateForFpm(double fpm, double) { return fpm / kFpmPerInhgPerS; }

double Present(double, double present) { return present; }

// 5000 adds 5 degrees, so 358 becomes 3; -10000 from 5 gives -5, returned as 355.
double CourseStepped(double thousandths, double present) {
  const double course = std::fmod(present + thousandths / 1000, 360.0);
  return course < 0 ? course + 360 : course;
}

}  // namespace host::fg
