// What the host's flight model gives and takes, by name. A catalogue row that
// the model drives names the FlightOutput written into it; a row the model
// reads names its FlightInput. Each output comes in the unit of the rows it
// drives (the catalogue's unit column).
#pragma once

#include <cstdint>

namespace host {

enum class FlightOutput : std::uint8_t {
  kNotDriven,
  kGround,         // ground elevation, 1/256 m
  kRadial,         // radial from the VOR, 1/65536 turn
  kBearing,        // bearing to the VOR, degrees
  kTasMph,         // true airspeed
  kIasMph,         // indicated airspeed
  kTasKt,          // true airspeed
  kIasKt,          // indicated airspeed
  kMach,           // 1/20480 Mach
  kVerticalSpeed,  // 1/256 m/s
  kStall,          // 0 or 1
  kBattery,        // volts
  kAltitudeM,      // above mean sea level
  kAltitudeFt,     // above mean sea level
  kPitch,          // degrees, nose down positive
  kBank,           // degrees, right wing down positive
  kHeading,        // degrees
  kOat,            // degrees C
  kLoad,           // 1/629.37 g
  kFuelAux,        // gallons
  kFuelMain,       // gallons
  kRpm,            // engine speed
  kManifold,       // lbf/ft2
  kPower,          // ft.lbf/s
  kTorque,         // ft.lbf
  kWep,            // seconds above 95 % throttle
  kCht,            // degrees Rankine
  kOilTemp,        // degrees Rankine
  kRotTemp,        // degrees Rankine
  kOilPressure,    // lbf/ft2
  kFuelFlow,       // lb/h
  kEgt,            // degrees Rankine
  kN1,             // %
  kN2,             // %
  kN1Second,       // %
  kN2Second,       // %
  kEpr,            // ratio
  kThrust,         // lbf
  kBlade,          // radians
  kHydraulic,      // lbf/ft2
  kElevator,       // radians
  kAileron,        // radians
  kRudder,         // radians
  kAlpha,          // radians
  kBeta,           // radians
  kCg,             // fraction of the mean aerodynamic chord
  kLatitude,       // degrees, WGS 84, north positive
  kLongitude,      // degrees, WGS 84, east positive, -180 .. 180
  kGroundSpeedKt,  // speed over the ground
  kTrack,          // degrees true, the path over the ground
  kOutputCount
};

enum class FlightInput : std::uint8_t {
  kNotRead,
  kThrottle,    // 0 .. 1
  kPilotPitch,  // degrees, nose up positive, autopilot off
  kPilotBank,   // degrees, right wing down positive, autopilot off
  kCourse,      // the OBI course NAV, APR and REV follow, degrees
  kApMaster,    // the autopilot's switches, from here to the yaw damper: non-zero on
  kApWingLeveler,
  kApNav,
  kApHeading,
  kApAltitudeHold,
  kApAttitude,
  kApApproach,
  kApBackcourse,
  kApYawDamper,
  kApHeadingBug,      // degrees
  kApAltitudeTarget,  // ft
  kApVsTarget,        // ft/min; 0: 700
  kInputCount
};

}  // namespace host
