// The units and named conversions that the catalogue's FlightGear columns
// use: how a property of FlightGear's Cessna 172P (JSBSim, KAP140 autopilot,
// FlightGear 2020.3) becomes a catalogue value, and how an event's value
// becomes a property's.
#pragma once

#include <numbers>

namespace host::fg {

inline constexpr double kFtToM = 0.3048;
inline constexpr double kKtToMph = 1.150779448;
inline constexpr double kInhgToPsf = 70.726206;  // 3386.389 Pa / 47.880259 Pa
inline constexpr double kPsiToPsf = 144;
inline constexpr double kFahrenheitToRankine = 459.67;
inline constexpr double kHpToFtLbfPerS = 550;
inline constexpr double kDegToRad = std::numbers::pi / 180;
// The KAP140 keeps a vertical speed as a rate of static pressure: -58000
// ft/min per inHg/s (its own conversion).
inline constexpr double kFpmPerInhgPerS = -58000;

// Indicated altitude, in feet, at which the static pressure is `inhg` with
// the altimeter set to `setting_inhg`: the standard atmosphere's formula, as
// the KAP140 itself converts (0 for no pressure: the KAP140 clears its target
// so).
double AltitudeFtFromPressureInhg(double inhg, double setting_inhg);
// The inverse: the static pressure, in inHg, that reads `feet` on the altimeter.
double PressureInhgFromAltitudeFt(double feet, double setting_inhg);
// The KAP140 works, and keeps its modes, from 8 V on its supply up.
double Kap140Powered(double volts, double unused);

// The track over the ground, degrees true in [0, 360), from the speeds
// east and north (any one unit); 0 when the aircraft stands still.
double TrackFromSpeeds(double east, double north);

// Event values (the event's 32-bit word read as a signed integer) into
// property values; `present` is the value of the write's reference.
// The KAP140's altitude target: the static pressure of `feet` for the
// altimeter setting `present` (inHg).
double TargetPressureForFeet(double feet, double setting_inhg);
// The KAP140's vertical-speed target: the pressure rate of `fpm`.
double PressureRateForFpm(double fpm, double unused);
// What the write's reference reads now, whatever the event's value.
double Present(double unused, double present);
// A course stepped by `thousandths` of a degree from `present`, within
// 0 .. 360.
double CourseStepped(double thousandths, double present);

}  // namespace host::fg
