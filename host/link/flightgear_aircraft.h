// What a FlightGear aircraft declares in its own files: its flight model,
// the instruments of its instrumentation file and its autopilots. FlightGear
// makes some nodes itself whatever the aircraft (an airspeed indicator fed
// by a flight model that computes no air, fuel tanks of an aircraft without
// fuel, an empty node for every property a protocol file names), so a node's
// existence does not prove the aircraft has the thing; its files do.
//
// Read from $FG_ROOT/Aircraft/<folder>/<name>-set.xml and what it includes,
// with Boost.PropertyTree's XML parser; the files are outside input, refused
// with a message naming the file (and the line where the parser has one).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// Where Debian installs FlightGear's data (FG_ROOT).
inline constexpr const char* kDebianFlightGearRoot = "/usr/share/games/flightgear";

struct FlightGearAircraft {
  std::string name;  // as --aircraft names it, "ufo"
  // "flight-model/jsb"; "flight-model/aero" for a flight model that computes
  // the air, engines and fuel (JSBSim, YASim); "instrument/airspeed-indicator";
  // "autopilot/KAP140" (its autopilot file's name).
  std::vector<std::string> declares;

  bool Declares(std::string_view what) const;
};

// A declaration in words: "KAP140", "nav instrument", "flight model that
// computes the air".
std::string DeclarationText(std::string_view declaration);

// Reads aircraft `name` under `fg_root`. Throws std::runtime_error naming the
// file at fault: no such aircraft, XML that does not parse, an include or
// instrumentation file not found, includes nested too deep.
FlightGearAircraft ReadFlightGearAircraft(const std::string& fg_root, const std::string& name);

// The aircraft's name and declarations as a file of their own, and back
// (throws std::runtime_error naming `path` for a file that is none).
std::string AircraftFileText(const FlightGearAircraft& aircraft);
FlightGearAircraft ParseAircraftFile(const std::string& path);

}  // namespace host
