// --sim: the outside simulator a flight may fly against instead of the
// host's flight. FlightGear's link runs on Linux (sim_option.cpp); the
// Windows build names the option and refuses it (win32/sim_option.cpp).
#pragma once

#include <memory>
#include <string>

#include "host/sim/outside_simulator.h"

namespace host::cli {

// The option's help text.
extern const char* const kSimOptionHelp;
// Whether this build flies against FlightGear at all.
extern const bool kFlightGearLinkBuilt;

// Empty when `text` is a --sim value this build takes, else why not.
std::string CheckSimOption(const std::string& text);

// The run's key in the protocol files of `data_folder` (panelhost
// flightgear-options writes them), into `key`; "" or why there is none.
std::string ReadSimulatorKey(const std::string& data_folder, std::string* key);

// The outside simulator that a checked `text` names, connected, taking only
// records with the run's `key`. With `reconnect`, a lost simulator is
// waited for; otherwise losing it throws.
std::unique_ptr<OutsideSimulator> MakeOutsideSimulator(const std::string& text, bool reconnect,
                                                       const std::string& key);

}  // namespace host::cli
